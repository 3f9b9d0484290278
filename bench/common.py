"""What every family of figures shares: the paths and limits, the record of
figures printed (for the side-by-side table and --json), and the ways a
figure is printed: with its target and whether it was met, a ratio with its
median, quartiles, minimum, maximum and every run's value."""
import hashlib
import os
import sys
import statistics
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
# The accuracy countdowns run beside the other families with a folder of
# their own (run.py), so that no build or copy touches what they run.
BUILD = Path(os.environ.get("ORVANE_BENCH_BUILD") or REPO / "build" / "bench")
WIN_DIR = Path(os.environ.get("ORVANE_WIN_DIR") or REPO / "build" / "win")
MINGW = "i686-w64-mingw32-"

RATIO_LIMIT = 1.2
MEMORY_LIMIT = 1.1

missed = []
# Every figure as printed, in order: key, what, figure, target and whether it
# was met (None: no target).
FIGURES = []


def figure(key, what, text, target, ok=None):
    FIGURES.append({"key": key, "what": what, "text": text, "target": target, "ok": ok})
    if ok is None:
        print("  %-58s %s  (%s)" % (what, text, target), flush=True)
    else:
        verdict(what, ok, text)


def verdict(name, ok, detail):
    print("  %-58s %s  [%s]" % (name, detail, "ok" if ok else "MISSED"), flush=True)
    if not ok:
        missed.append(name)


def step(title):
    print("\n== %s ==" % title, flush=True)


def sh(args, **kw):
    return subprocess.run([str(a) for a in args], check=True, **kw)


def quartiles(values):
    """(25th, 75th percentile) of the values; both the value itself when
    there is one."""
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def every(values, form="%.3f"):
    """Minimum, maximum and every value in the order measured: a spread of
    quartiles alone hides the run that stood out."""
    return "min %s, max %s; runs %s" % (form % min(values), form % max(values),
                                       " ".join(form % v for v in values))


def ratio_figure(key, what, ratios, limit, detail=""):
    """A median ratio against its limit, with its spread (the quartiles of
    the per-run ratios), minimum, maximum and every run's ratio; said when
    the spread reaches past the target."""
    median = statistics.median(ratios)
    low, high = quartiles(ratios)
    text = "%.3f (spread %.3f to %.3f over %d runs; %s)%s" % (
        median, low, high, len(ratios), every(ratios), detail)
    if (median <= limit) != (high <= limit if median <= limit else low <= limit):
        text += "; spread reaches the target"
    figure(key, what, text, "at most %.2f" % limit, median <= limit)
    return median


def median_range(values, unit="KB", form="%d"):
    """The median of readings of fresh processes, with their range."""
    return ("%s %s (%s to %s over %d processes)" % (form % statistics.median(values), unit,
                                                    form % min(values), form % max(values),
                                                    len(values)))


def spread_ms(values):
    values = sorted(values)
    return "%.0f to %.0f ms, median %.0f ms" % (values[0], values[-1], statistics.median(values))


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def loadavg():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def tree_state():
    """The commit measured, and the files changed since it: a figure of a
    tree with uncommitted changes measures no commit."""
    def git(*args):
        p = subprocess.run(["git", "-C", str(REPO)] + list(args), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        return p.stdout.decode() if p.returncode == 0 else None
    head = git("rev-parse", "--short=12", "HEAD")
    changed = git("status", "--porcelain", "--untracked-files=no")
    if head is None or changed is None:
        return None, []
    return head.strip(), [line[3:] for line in changed.splitlines() if line.strip()]


def ensure_pillow():
    """The Wine part reads the screen through Pillow (Debian's python3-pil),
    which the first python3 on the PATH need not have: start again with the
    first one that has it, as the test command does."""
    try:
        import PIL.ImageGrab  # noqa: F401
        return
    except ImportError:
        pass
    seen = {os.path.realpath(sys.executable)}
    for folder in os.environ.get("PATH", "").split(os.pathsep) + ["/usr/bin"]:
        candidate = os.path.join(folder, "python3")
        real = os.path.realpath(candidate)
        if real in seen or not os.access(candidate, os.X_OK):
            continue
        seen.add(real)
        if subprocess.run([candidate, "-c", "import PIL.ImageGrab"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            os.execv(candidate, [candidate] + sys.argv)
    sys.exit("bench: no python3 on the PATH has Pillow: install Debian's python3-pil "
             "(scripts/deps.sh does)")


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True).stdout.decode().strip()
    except (OSError, subprocess.CalledProcessError):
        return "no Wine"


def system_name():
    for line in Path("/etc/os-release").read_text().splitlines():
        if line.startswith("PRETTY_NAME="):
            return line.split("=", 1)[1].strip('"')
    return "unknown system"


def cpu_model():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown CPU"


def table(columns):
    """The figure tables, one column per system: (heading, figures)."""
    rows = {}
    for _, figures in columns:
        for f in figures:
            rows.setdefault(f["key"], f)
    lines = ["| What | " + " | ".join(h for h, _ in columns) + " | Target |",
             "|---|" + "---|" * len(columns) + "---|"]
    for key, first in rows.items():
        cells = []
        for _, figures in columns:
            f = next((g for g in figures if g["key"] == key), None)
            cells.append("not measured" if f is None else f["text"] + (
                "" if f["ok"] is None else " (%s)" % ("met" if f["ok"] else "MISSED")))
        lines.append("| %s | %s | %s |" % (first["what"], " | ".join(cells), first["target"]))
    return "\n".join(lines)
