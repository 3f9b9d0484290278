#!/usr/bin/env python3
"""Builds what the benchmarks need and prints their figures, each with its
target and, where there is one, the ratio to it.

    python3 bench/run.py [--launches N] [--cpu-runs N] [--cpu-seconds S] [--no-wine]

1. Size of orvane.exe: bytes, imported DLLs, code and resource shares.
2. Work per tick on the Win32 stand-in over a simulated hour (native build
   of its own in build/bench, no sanitizers): build/bench/tick_bench.
3. Under Wine, side by side with two yardsticks, bench/minimal.cpp (a
   modeless dialog with a 100-ms timer and nothing else) and
   bench/facework.cpp (the same plus the drawing the face must do once a
   second): launch to visible window, and CPU time over a minute, idle
   against the bare dialog and counting down against the face yardstick;
   medians of several runs.
4. Under Wine, the alarm's lateness: from the press of Start to the first
   samples of the alarm in the sound capture, against preset + 500 ms, in
   two parts: the player's own start, measured on bench/playstart.cpp (the
   built-in sound played the moment a button is released over it, in as
   many fresh processes as the alarm runs in, as a first play costs more),
   and the program's lateness beyond that.

The exit code is 0 when every target is met, 1 when one is missed.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path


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


HERE = Path(__file__).resolve().parent
REPO = HERE.parent
BUILD = REPO / "build" / "bench"
WIN_DIR = Path(os.environ.get("ORVANE_WIN_DIR") or REPO / "build" / "win")
MINGW = "i686-w64-mingw32-"

SIZE_LIMIT = 64 * 1024
RATIO_LIMIT = 1.2
# DLLs that every 32-bit Windows installation carries in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "shlwapi.dll",
               "advapi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
               "msvcrt.dll", "ntdll.dll"}

missed = []


def step(title):
    print("\n== %s ==" % title, flush=True)


def verdict(name, ok, detail):
    print("  %-58s %s  [%s]" % (name, detail, "ok" if ok else "MISSED"), flush=True)
    if not ok:
        missed.append(name)


def sh(args, **kw):
    return subprocess.run([str(a) for a in args], check=True, **kw)


# ---- builds --------------------------------------------------------------

def build():
    step("Building")
    sh([REPO / "scripts" / "build.sh"], stdout=subprocess.DEVNULL)
    sh(["cmake", "-S", HERE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
       stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2)], stdout=subprocess.DEVNULL)
    # The yardsticks are built the way orvane.exe is: -Os, static runtime,
    # stripped; the face yardstick with the program's own glyph icons.
    for name in ("facework", "playstart"):
        sh([MINGW + "windres", "-I", REPO / "res" / "generated", "-O", "coff",
            HERE / (name + ".rc"), BUILD / (name + ".res.o")])
    for name, extra in (("minimal", []), ("facework", [BUILD / "facework.res.o"]),
                        ("playstart", [BUILD / "playstart.res.o", "-lwinmm"])):
        sh([MINGW + "g++", "-std=c++17", "-Os", "-Wall", "-Wextra", "-Werror", "-fno-exceptions",
            "-fno-rtti", "-static", "-s", "-mwindows", "-o", BUILD / (name + ".exe"),
            HERE / (name + ".cpp")] + extra)
    print("  %s, %s, %s, %s, %s" % (WIN_DIR / "orvane.exe", BUILD / "tick_bench",
                                    BUILD / "minimal.exe", BUILD / "facework.exe",
                                    BUILD / "playstart.exe"))


# ---- size ----------------------------------------------------------------

def pe_sections(blob):
    """(name, virtual size, raw size) of each section of a PE file."""
    pe = struct.unpack_from("<I", blob, 0x3C)[0]
    if blob[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count = struct.unpack_from("<H", blob, pe + 6)[0]
    optional_size = struct.unpack_from("<H", blob, pe + 20)[0]
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        entry = table + 40 * i
        name = blob[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        vsize, _, raw = struct.unpack_from("<III", blob, entry + 8)
        sections.append((name, vsize, raw))
    return sections


def imported_dlls(exe):
    out = subprocess.run([MINGW + "objdump", "-p", str(exe)], check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    return [line.split(":", 1)[1].strip() for line in out.splitlines()
            if line.strip().startswith("DLL Name:")]


def size_report():
    step("Size of orvane.exe (target: at most 64 KB, imports only Windows system DLLs)")
    exe = WIN_DIR / "orvane.exe"
    blob = exe.read_bytes()
    size = len(blob)
    verdict("file size", size <= SIZE_LIMIT, "%d bytes = %.1f KB, %.2f of 64 KB"
            % (size, size / 1024, size / SIZE_LIMIT))
    dlls = imported_dlls(exe)
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    verdict("imported DLLs", not foreign and bool(dlls), ", ".join(dlls)
            + ("; not system DLLs: " + ", ".join(foreign) if foreign else ""))
    sections = pe_sections(blob)
    print("  sections (raw bytes in the file / size in memory):")
    for name, vsize, raw in sections:
        print("    %-8s %6d / %6d  %5.1f%% of the file" % (name, raw, vsize, 100.0 * raw / size))
    code = sum(raw for name, _, raw in sections if name == ".text")
    rsrc = sum(raw for name, _, raw in sections if name == ".rsrc")
    data = sum(raw for name, _, raw in sections if name not in (".text", ".rsrc"))
    headers = size - sum(raw for _, _, raw in sections)
    print("  code (.text) %d bytes = %.1f%%; resources (.rsrc) %d bytes = %.1f%%; other sections"
          " %d bytes = %.1f%%; headers %d bytes" % (code, 100.0 * code / size, rsrc,
                                                   100.0 * rsrc / size, data,
                                                   100.0 * data / size, headers))


# ---- work per tick ---------------------------------------------------------

def tick_report():
    step("Work per tick (native, on the Win32 stand-in)")
    # The working directory must hold no reminder.wav: the alarm looks there.
    p = subprocess.run([str(BUILD / "tick_bench")], cwd=BUILD, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    print(p.stdout.decode(), end="")
    verdict("work per tick: every target above", p.returncode == 0,
            "tick_bench exit code %d" % p.returncode)


# ---- Wine ------------------------------------------------------------------

def wine_report(launches, cpu_runs, cpu_seconds, alarm_runs):
    os.environ.setdefault("ORVANE_E2E_WORK", str(BUILD / "wine"))
    os.environ["ORVANE_WIN_DIR"] = str(WIN_DIR)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    import rig

    step("Under Wine: orvane.exe against bench/minimal.cpp and bench/facework.cpp "
         "(target: ratios at most %.1f)" % RATIO_LIMIT)
    rig.require()
    x = rig.Xvfb()
    rig.ensure_template(x.display)
    # The idle copy of orvane.exe and the face yardstick run beside the
    # other two for the CPU figures only.
    programs = {"orvane": Program(rig, x, rig.WIN_DIR / rig.EXE_NAME, "", (200, 700)),
                "orvane idle": Program(rig, x, rig.WIN_DIR / rig.EXE_NAME, "-idle", (1400, 700)),
                "minimal": Program(rig, x, BUILD / "minimal.exe"),
                "facework": Program(rig, x, BUILD / "facework.exe")}
    try:
        times = {"orvane": [], "minimal": []}
        for i in range(launches):
            for name in sorted(times, reverse=i % 2 == 1):
                times[name].append(programs[name].launch_time())
        for name, values in times.items():
            print("  launch to visible window, %-8s %s s" % (name, " ".join("%.3f" % v for v in values)))
        a, b = statistics.median(times["orvane"]), statistics.median(times["minimal"])
        verdict("launch to visible window, median ratio", a / b <= RATIO_LIMIT,
                "%.3f s / %.3f s = %.2f" % (a, b, a / b))

        own = {name: [] for name in programs}
        tree = {name: [] for name in programs}
        for run in range(cpu_runs):
            usage = cpu_run(programs, cpu_seconds)
            for name, (exe_s, all_s) in usage.items():
                own[name].append(exe_s)
                tree[name].append(all_s)
            print("  CPU run %d, %d s, own process (whole prefix): " % (run + 1, cpu_seconds)
                  + ", ".join("%s %.2f s (%.2f s)" % (name, exe_s, all_s)
                              for name, (exe_s, all_s) in usage.items()), flush=True)
        def ratio(a, b):
            return a / b if b > 0 else float("inf")

        for label, values in (("own process", own),
                              ("whole prefix: wineserver and every Wine process", tree)):
            medians = {name: statistics.median(v) for name, v in values.items()}
            print("  medians of %d runs, %s: %s" % (cpu_runs, label, ", ".join(
                "%s %.2f s" % (name, m) for name, m in medians.items())))
            idle = ratio(medians["orvane idle"], medians["minimal"])
            verdict("CPU %d s, idle against bare dialog, %s" % (cpu_seconds, label[:12]),
                    idle <= RATIO_LIMIT, "%.2f" % idle)
            counting = ratio(medians["orvane"], medians["facework"])
            verdict("CPU %d s, countdown against face yardstick, %s" % (cpu_seconds, label[:12]),
                    counting <= RATIO_LIMIT, "%.2f" % counting)
            print("  %-58s %.2f  (no target: the bare dialog draws nothing)" % (
                "  countdown against bare dialog", ratio(medians["orvane"], medians["minimal"])))
    finally:
        for p in programs.values():
            p.session.kill()
    try:
        alarm_report(rig, x, alarm_runs)
    finally:
        rig.reap()
        x.stop()


ALARM_PRESETS = (1, 2, 5)  # seconds
ALARM_LIMIT = 100  # ms after preset + 500 ms, beyond the player's own start


def release_to_sound(rig, x, session, point, wait):
    """Releases the left button at `point` after a person's press and waits
    for the first samples in the sound capture; returns (ms from the release
    to them, the error). The release is sent by an xdotool call of a few ms;
    its midpoint counts, and half its length is the error."""
    session.clear_sound()
    x.xdotool("mousemove", point[0], point[1], "sleep", "0.05", "mousedown", 1, "sleep", 0.15)
    before = time.monotonic()
    x.xdotool("mouseup", 1)
    after = time.monotonic()
    deadline = after + wait
    while time.monotonic() < deadline:
        try:
            if session.sound_file.stat().st_size > 44:
                break
        except FileNotFoundError:
            pass
        time.sleep(0.002)
    else:
        raise AssertionError("no sound within %.0f s of the release" % wait)
    heard = time.monotonic()
    # Let the tone end (it plays once) before the next run.
    rig.wait_until(lambda: (lambda s: s is not None and s.ended)(session.sound()), 10,
                   "the sound to end")
    return (heard - (before + after) / 2) * 1000, (after - before) * 500


def player_start(rig, x, sessions, runs):
    """The player's own start: bench/playstart.cpp plays the built-in sound
    the moment the button is released over it. Run as the alarm is, `runs`
    plays in each of `sessions` fresh processes, as a process's first play
    costs the player more than the later ones (it opens the sound device);
    returns a list of (ms, error) per session."""
    exe = BUILD / "playstart.exe"
    found = []
    for k in range(sessions):
        session = rig.Session("bench-playstart-%d" % k, x)
        try:
            session.wine("reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver" % exe.name,
                         "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
            foreign = set(x.visible_windows(exe.name))
            session.start(exe=exe)

            def window():
                for w in x.visible_windows(exe.name):
                    g = x.geometry(w) if w not in foreign else None
                    if g and g[2:] == rig.WINDOW_SIZE:
                        return g
                return None
            g = rig.wait_until(window, 30, "the player yardstick's window")
            point = (g[0] + g[2] // 2, g[1] + g[3] // 2)
            found.append([release_to_sound(rig, x, session, point, 5) for _ in range(runs)])
        finally:
            session.kill()
    return found


def spread(values):
    values = sorted(values)
    return "%.0f to %.0f ms, median %.0f ms" % (values[0], values[-1], statistics.median(values))


def alarm_report(rig, x, runs):
    """Two parts: the player's start (release to first samples, on the
    yardstick) and the program's lateness beyond it: from the release of
    the Start button (the moment the button acts) to the first samples of
    the alarm, for a few presets, less preset + 500 ms and less the
    player's median start at the same place in a process (its first play or
    a later one). Only the second part is the program's: its tick alone
    spans 0 to 100 ms."""
    step("Under Wine: alarm lateness, from the press of Start to the first sound "
         "(target: at most %d ms after preset + 500 ms, beyond the player's start)" % ALARM_LIMIT)
    started = player_start(rig, x, len(ALARM_PRESETS), runs)
    for rows in started:
        print("  player's start (bench/playstart.cpp), release to first sound: %s ms" % (
            ", ".join("%.0f (+-%.0f)" % r for r in rows)), flush=True)
    # A process's first play and its later ones, each with its own median.
    first = [rows[0][0] for rows in started]
    later = [r[0] for rows in started for r in rows[1:]]
    print("  %-58s %s" % ("player's start, first play of a process (%d)" % len(first), spread(first)))
    first_ms = later_ms = statistics.median(first)
    if later:
        print("  %-58s %s" % ("player's start, later plays (%d)" % len(later), spread(later)))
        later_ms = statistics.median(later)
    late, own = [], []
    for preset in ALARM_PRESETS:
        session = rig.Session("bench-alarm-%d" % preset, x)
        try:
            session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                                rig.stored_value("ResetValue", preset * 1000),
                                rig.stored_value("LoopSound", 0)])
            app = rig.Orvane(session).launch()
            rows = []
            for _ in range(runs):
                app.press("Reset")
                rig.wait_until(lambda: app.read() == "00:00:%02d" % preset, 3, "the preset")
                left, top = rig.BUTTONS["Start"]
                point = app.screen_point(rig.MAIN_CLIENT, left + rig.BUTTON_SIZE[0] // 2,
                                         top + rig.BUTTON_SIZE[1] // 2)
                rows.append(release_to_sound(rig, x, session, point, preset + 5))
            expected = preset * 1000 + 500
            print("  preset %d s: expected %d ms; first sound after %s ms" % (
                preset, expected, ", ".join("%.0f (+-%.0f)" % r for r in rows)), flush=True)
            late += [r[0] - expected for r in rows]
            own += [r[0] - expected - (first_ms if i == 0 else later_ms) for i, r in enumerate(rows)]
        finally:
            session.kill()
    print("  %-58s %s" % ("alarm lateness, whole, over %d runs" % len(late), spread(late)))
    # Never before the deadline; at most the limit beyond the player's start.
    verdict("alarm lateness beyond the player's start", min(late) >= -10 and max(own) <= ALARM_LIMIT,
            spread(own))


class Program:
    """One program in its own copy of the prefix, launched again and again;
    each launch ends with `wineserver -k`, so each starts from the same
    state (no wineserver, no explorer)."""

    def __init__(self, rig, x, exe, tag="", position=(200, 700)):
        self.rig, self.x, self.exe = rig, x, Path(exe)
        self.session = rig.Session("bench-" + self.exe.stem + tag, x)
        self.proc = None
        rig.run(["wine", "reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver" % self.exe.name,
                 "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"], env=self.session.env,
                timeout=60, check=True)
        # A preset of 00:25:00 for the countdown, and a place away from the
        # yardstick's centred window, so that no window covers another (the
        # yardstick ignores these).
        self.session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                                 rig.stored_value("ResetValue", 25 * 60 * 1000),
                                 rig.stored_value("xpos", position[0]),
                                 rig.stored_value("ypos", position[1])])
        self.stop()

    def window(self, foreign):
        for w in self.x.visible_windows(self.exe.name):
            g = self.x.geometry(w) if w not in foreign else None
            if g and g[2:] == self.rig.WINDOW_SIZE:
                return w
        return None

    def start(self):
        """Starts the program; returns (window, seconds from launch to the
        window being visible)."""
        foreign = set(self.x.visible_windows(self.exe.name))
        started = time.monotonic()
        self.proc = subprocess.Popen(["wine", str(self.exe)], env=self.session.env,
                                     cwd=self.session.cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = None
        while window is None:
            window = self.window(foreign)
            if window is None and self.proc.poll() is not None:
                raise AssertionError("%s (%s) ended at start with %d" % (
                    self.exe.name, self.session.dir.name, self.proc.returncode))
            if time.monotonic() - started > 30:
                raise AssertionError("%s (%s) showed no window within 30 s" % (self.exe.name, self.session.dir.name))
        return window, time.monotonic() - started

    def stop(self):
        self.rig.run(["wineserver", "-k"], env=self.session.env, timeout=30)
        if self.proc is not None:
            self.proc.wait(10)
            self.proc = None
        self.rig.run(["wineserver", "-w"], env=self.session.env, timeout=30)

    def start_again_if_hung(self):
        """start(), once more if the first start hangs: now and then a Wine
        start on this machine hangs for half a minute. Said in the output."""
        try:
            return self.start()
        except AssertionError as e:
            print("  note: %s; started again" % e, flush=True)
            self.stop()
            return self.start()

    def launch_time(self):
        _, seconds = self.start_again_if_hung()
        self.stop()
        return seconds

    def processes(self):
        """pid -> comm of every process that runs in this program's prefix."""
        mark = ("WINEPREFIX=%s" % self.session.prefix).encode()
        found = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if mark in Path("/proc", pid, "environ").read_bytes().split(b"\0"):
                    found[int(pid)] = Path("/proc", pid, "comm").read_text().strip()
            except OSError:
                pass
        return found


def cpu_ticks(pid):
    """utime + stime of a process in clock ticks, None when it is gone."""
    try:
        stat = Path("/proc", str(pid), "stat").read_text()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def counting_down(rig, reading):
    return rig.face.is_clean(reading) and rig.face.seconds_of(reading) < 25 * 60


def cpu_run(programs, seconds):
    """Runs the programs at once for `seconds`, "orvane" counting down from
    00:25:00; returns name -> (CPU seconds of the exe's own process, CPU
    seconds of every process of its prefix)."""
    rig = programs["orvane"].rig
    hz = os.sysconf("SC_CLK_TCK")
    for name, p in programs.items():
        window, _ = p.start_again_if_hung()
        if name == "orvane":
            app = rig.Orvane(p.session)
            app.window, app.proc = window, p.proc
            rig.wait_until(lambda: app.read() == "00:25:00", 5, "the face to show the preset")
            app.press("Start")
            rig.wait_until(lambda: counting_down(rig, app.read()), 3, "the countdown to start")
            counting = app
    time.sleep(1.0)
    before = {name: {pid: cpu_ticks(pid) for pid in p.processes()} for name, p in programs.items()}
    time.sleep(seconds)
    after = {name: {pid: cpu_ticks(pid) for pid in p.processes()} for name, p in programs.items()}
    shown = counting.read()
    if not counting_down(rig, shown) or rig.face.seconds_of(shown) > 25 * 60 - seconds:
        raise AssertionError("the countdown did not run through the measurement: it shows %r" % shown)
    usage = {}
    for name, p in programs.items():
        names = p.processes()
        exe_pids = [pid for pid, comm in names.items() if comm == p.exe.name]
        if len(exe_pids) != 1:
            raise AssertionError("expected one %s process, found %r" % (p.exe.name, names))

        def delta(pid):
            a, b = before[name].get(pid), after[name].get(pid)
            return (b - a) if a is not None and b is not None else 0

        usage[name] = (delta(exe_pids[0]) / hz, sum(delta(pid) for pid in after[name]) / hz)
        p.stop()
    return usage


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launches", type=int, default=5)
    parser.add_argument("--cpu-runs", type=int, default=5)
    parser.add_argument("--cpu-seconds", type=int, default=60)
    parser.add_argument("--alarm-runs", type=int, default=4)
    parser.add_argument("--no-wine", action="store_true", help="skip the Wine measurements")
    args = parser.parse_args()
    if not args.no_wine:
        ensure_pillow()
    started = time.monotonic()
    print("machine: %d CPUs shown (nproc), %s" % (os.cpu_count() or 0, cpu_model()))
    build()
    size_report()
    tick_report()
    if not args.no_wine:
        wine_report(args.launches, args.cpu_runs, args.cpu_seconds, args.alarm_runs)
    print("\nbench took %.0f s; %s" % (time.monotonic() - started,
                                        "every target met" if not missed
                                        else "targets missed: " + "; ".join(missed)))
    return 0 if not missed else 1


def cpu_model():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown CPU"


if __name__ == "__main__":
    sys.exit(main())
