#!/usr/bin/env python3
"""Builds what the benchmarks need and prints their figures, each with its
target and spread, then the figure tables (one column per Wine).

    python3 bench/run.py [--debian13] [--launches N] [--cpu-runs N] [--cpu-seconds S]
                         [--alarm-runs N] [--alarm-cycles N] [--menu-cycles N] [--no-wine]

1. Size of orvane.exe: bytes, imported DLLs, code and resource shares.
2. Work per tick on the Win32 stand-in over a simulated hour (native build
   of its own in build/bench, no sanitizers): build/bench/tick_bench.
3. Under Wine, side by side with two yardsticks, bench/minimal.cpp (a
   modeless dialog with a 100-ms timer and nothing else) and
   bench/facework.cpp (the same plus the drawing the face must do once a
   second): launch to visible window, and CPU time in nanoseconds (each
   thread's schedstat), idle against the bare dialog and counting down
   against the face yardstick, for the program's own process and for its
   whole Wine session; each ratio taken within a run, then its median and
   spread (quartiles) over the runs.
4. Under Wine, memory (private and resident, from smaps_rollup) and system
   objects (probe.exe objects: GetGuiResources, GetProcessHandleCount and
   the process's GDI handle table) of orvane.exe and the bare dialog, at
   start, after a first alarm, menu and about box, after the alarm cycles
   and after the openings of the menu and the about box.
5. Under Wine, the alarm's lateness after preset + 500 ms, from the release
   of Start to the first samples in the sound capture, against
   bench/sametick.cpp (the same 100-ms tick, deadline and player) in as many
   fresh processes; beside them the floor: the tick's 0 to 100 ms plus the
   player's own start, measured on bench/playstart.cpp.

With --debian13 the same runs at the same time in a Debian 13 chroot
unpacked from the pristine system that scripts/test-debian13.sh keeps (its
own Wine), and both columns are printed; the chroot is removed afterwards
unless --debian13-root names a folder to keep and use again.

The exit code is 0 when every target is met, 1 when one is missed.
"""
import argparse
import json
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
MEMORY_LIMIT = 1.1
LATENESS_LIMIT = 1.1
# DLLs that every 32-bit Windows installation carries in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "shlwapi.dll",
               "advapi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
               "msvcrt.dll", "ntdll.dll"}

missed = []
# Every figure as printed, in order, for the side-by-side table and --json:
# key, what, figure, target and whether it was met (None: no target).
FIGURES = []


def figure(key, what, text, target, ok=None):
    FIGURES.append({"key": key, "what": what, "text": text, "target": target, "ok": ok})
    if ok is None:
        print("  %-58s %s  (%s)" % (what, text, target), flush=True)
    else:
        verdict(what, ok, text)


def quartiles(values):
    """(25th, 75th percentile) of the values, the spread printed with each
    median; both the value itself when there is one."""
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def ratio_figure(key, what, ratios, limit, detail=""):
    """A median ratio against its limit, with its spread (the quartiles of
    the per-run ratios); said when the spread reaches past the target."""
    median = statistics.median(ratios)
    low, high = quartiles(ratios)
    text = "%.3f (spread %.3f to %.3f over %d runs)%s" % (median, low, high, len(ratios), detail)
    if (median <= limit) != (high <= limit if median <= limit else low <= limit):
        text += "; spread reaches the target"
    figure(key, what, text, "at most %.2f" % limit, median <= limit)
    return median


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
    for name in ("facework", "playstart", "sametick"):
        sh([MINGW + "windres", "-I", REPO / "res" / "generated", "-O", "coff",
            HERE / (name + ".rc"), BUILD / (name + ".res.o")])
    for name, extra in (("minimal", []), ("facework", [BUILD / "facework.res.o"]),
                        ("playstart", [BUILD / "playstart.res.o", "-lwinmm"]),
                        ("sametick", [BUILD / "sametick.res.o", "-lwinmm"])):
        sh([MINGW + "g++", "-std=c++17", "-Os", "-Wall", "-Wextra", "-Werror", "-fno-exceptions",
            "-fno-rtti", "-static", "-s", "-mwindows", "-o", BUILD / (name + ".exe"),
            HERE / (name + ".cpp")] + extra)
    print("  %s, %s, %s, %s, %s, %s" % (WIN_DIR / "orvane.exe", BUILD / "tick_bench",
                                        BUILD / "minimal.exe", BUILD / "facework.exe",
                                        BUILD / "playstart.exe", BUILD / "sametick.exe"))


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
    figure("size", "Size of orvane.exe", "%d bytes = %.1f KB" % (size, size / 1024),
           "at most 64 KB", size <= SIZE_LIMIT)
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
    figure("tick", "Work per tick on the stand-in: every target above",
           "tick_bench exit code %d" % p.returncode, "exit code 0", p.returncode == 0)


# ---- Wine ------------------------------------------------------------------

def wine_report(args):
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
        for i in range(args.launches):
            for name in sorted(times, reverse=i % 2 == 1):
                times[name].append(programs[name].launch_time())
        for name, values in times.items():
            print("  launch to visible window, %-8s %s s" % (name, " ".join("%.3f" % v for v in values)))
        a, b = statistics.median(times["orvane"]), statistics.median(times["minimal"])
        ratio_figure("launch", "Launch to visible window, against the bare dialog",
                     [p / q for p, q in zip(times["orvane"], times["minimal"])], RATIO_LIMIT,
                     "; medians %.3f s / %.3f s" % (a, b))
        cpu_report(programs, args.cpu_runs, args.cpu_seconds)
    finally:
        for p in programs.values():
            p.session.kill()
    try:
        objects_report(rig, x, args.alarm_cycles, args.menu_cycles)
        alarm_report(rig, x, args.alarm_runs)
    finally:
        rig.reap()
        x.stop()


def cpu_report(programs, runs, seconds):
    """CPU in nanoseconds, own process and whole Wine session, over `runs`
    runs of `seconds`; each ratio taken within a run (the four programs run
    at once), then its median and spread over the runs."""
    own = {name: [] for name in programs}
    tree = {name: [] for name in programs}
    for run in range(runs):
        usage, ended, check = cpu_run(programs, seconds)
        for name, (exe_s, all_s) in usage.items():
            own[name].append(exe_s)
            tree[name].append(all_s)
        print("  CPU run %d, %d s, own process (whole Wine session): " % (run + 1, seconds)
              + ", ".join("%s %.4f s (%.4f s)" % (name, exe_s, all_s)
                          for name, (exe_s, all_s) in usage.items())
              + "; %d threads ended meanwhile, each counted to its last reading; the processes there "
              "throughout, %.4f s in nanoseconds against %.2f s in clock ticks" % ((ended,) + check),
              flush=True)

    def ratios(values, a, b):
        return [p / q if q > 0 else float("inf") for p, q in zip(values[a], values[b])]

    for key, label, values in (("own", "own process", own), ("session", "whole Wine session", tree)):
        medians = {name: statistics.median(v) for name, v in values.items()}
        print("  medians of %d runs, %s: %s" % (runs, label, ", ".join(
            "%s %.4f s" % (name, m) for name, m in medians.items())))
        ratio_figure("cpu idle " + key, "CPU idle against the bare dialog, %s" % label,
                     ratios(values, "orvane idle", "minimal"), RATIO_LIMIT,
                     "; medians %.4f s / %.4f s in %d s" % (medians["orvane idle"],
                                                           medians["minimal"], seconds))
        ratio_figure("cpu countdown " + key,
                     "CPU counting down against the face yardstick, %s" % label,
                     ratios(values, "orvane", "facework"), RATIO_LIMIT,
                     "; medians %.4f s / %.4f s in %d s" % (medians["orvane"],
                                                           medians["facework"], seconds))
        r = ratios(values, "orvane", "minimal")
        low, high = quartiles(r)
        figure("cpu countdown bare " + key, "CPU counting down against the bare dialog, %s" % label,
               "%.3f (spread %.3f to %.3f)" % (statistics.median(r), low, high),
               "none: the bare dialog draws nothing")


# ---- memory and system objects ---------------------------------------------

def memory_kb(pid):
    """(private, resident) memory of a process in KB, from smaps_rollup."""
    fields = {}
    for line in Path("/proc", str(pid), "smaps_rollup").read_text().splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[-1] == "kB":
            fields[parts[0].rstrip(":")] = int(parts[1])
    return fields["Private_Clean"] + fields["Private_Dirty"], fields["Rss"]


def private_by_mapping(pid, exe_name):
    """Private memory in KB of a process by what holds it: each file it maps
    (by name; its own .exe as "the .exe"), "anonymous" for the rest."""
    held = {}
    name = None
    for line in Path("/proc", str(pid), "smaps").read_text().splitlines():
        parts = line.split()
        if parts and "-" in parts[0] and not parts[0].endswith(":"):
            path = parts[5] if len(parts) > 5 else ""
            base = os.path.basename(path) if path.startswith("/") else ""
            name = "the .exe" if base == exe_name else base or "anonymous"
        elif parts and parts[0] in ("Private_Clean:", "Private_Dirty:") and name is not None:
            held[name] = held.get(name, 0) + int(parts[1])
    return held


def breakdown(ours, theirs, least=32):
    """What one process's private memory holds beyond another's, largest
    first; differences under `least` KB together as "the rest"."""
    diff = {k: ours.get(k, 0) - theirs.get(k, 0) for k in set(ours) | set(theirs)}
    shown = sorted((k for k in diff if abs(diff[k]) >= least), key=lambda k: -diff[k])
    rest = sum(v for k, v in diff.items() if k not in shown)
    return "; ".join(["%s %+d KB" % (k, diff[k]) for k in shown] + ["the rest %+d KB" % rest])


def session_processes(session):
    """pid -> comm of every process that runs in a session's prefix."""
    mark = ("WINEPREFIX=%s" % session.prefix).encode()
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


def exe_pid(session, exe_name):
    pids = [pid for pid, comm in session_processes(session).items() if comm == exe_name]
    if len(pids) != 1:
        raise AssertionError("expected one %s process, found %r" % (exe_name, pids))
    return pids[0]


OBJECT_KINDS = (("gditable", "GDI objects (the process's GDI handle table)"),
                ("gdi", "GDI objects (GetGuiResources)"),
                ("user", "USER objects (GetGuiResources)"),
                ("handles", "kernel handles (GetProcessHandleCount)"))


def readings(session, exe_name):
    """Memory and objects of a running program: {name: value}; an object
    count is None where the system does not tell (Wine's GetGuiResources
    fails, and its GetProcessHandleCount gives 0, which no process has)."""
    pid = exe_pid(session, exe_name)
    private, resident = memory_kb(pid)
    rc, records = session.probe("objects", exe_name)
    found = [r for r in records if r["kind"] == "objects"]
    if rc != 0 or not found:
        raise AssertionError("probe objects %s: %r" % (exe_name, records))
    values = {"private": private, "resident": resident}
    for key, _ in OBJECT_KINDS:
        n = int(found[0][key])
        values[key] = n if n > 0 else None
    return values


def alarm_cycle(rig, session, app):
    """Reset (which stops the alarm still sounding, as every command does,
    and brings back the preset of 100 ms) and Start, then wait for the
    alarm's first samples."""
    session.clear_sound()
    app.press("Reset")
    app.press("Start")
    rig.wait_until(lambda: session.sound_file.exists() and session.sound_file.stat().st_size > 44,
                   5, "the alarm")


def menu_and_about_cycle(rig, session, app):
    """The popup menu opened on the display and closed with Escape, then the
    about box opened (its command, as Alt+R gives it) and closed with Return."""
    app.open_menu(at=(100, 50))
    app.keys("Escape")
    rig.wait_until(lambda: app.menu_window() is None, 3, "the menu to close")
    rc, records = session.probe("command", 110)
    if rc != 0:
        raise AssertionError("probe command 110: %r" % records)

    def box():
        return any(r["kind"] == "msgbox" for r in session.probe("msgbox", "Orvane")[1])
    rig.wait_until(box, 5, "the about box")
    app.keys("Return")
    rig.wait_until(lambda: not box(), 5, "the about box to close")


def objects_report(rig, x, alarm_cycles, menu_cycles):
    step("Under Wine: memory and system objects, orvane.exe and bench/minimal.cpp, at start and "
         "after %d alarm cycles and %d openings of the menu and the about box "
         "(targets: memory at most %.1f of the bare dialog; no growth of objects)"
         % (alarm_cycles, menu_cycles, MEMORY_LIMIT))
    ours = rig.Session("bench-objects-orvane", x)
    bare = rig.Session("bench-objects-minimal", x)
    played = rig.Session("bench-objects-sametick", x)
    try:
        ours.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                         rig.stored_value("ResetValue", 100), rig.stored_value("LoopSound", 0),
                         # Away from the bare dialog's centred window.
                         rig.stored_value("xpos", 200), rig.stored_value("ypos", 700)])
        # The bare dialog first, so that the program's window is the active one.
        bare.start(exe=BUILD / "minimal.exe", log="minimal")
        # Its window must show before the program starts: the program's is
        # the new one of the same size.
        rig.wait_until(lambda: x.visible_windows("minimal.exe"), 30, "the bare dialog's window")
        # The same-tick yardstick with a preset of 0, clicked once, is the
        # bare dialog that has played the program's sound: the player's own
        # memory is in it.
        played.start(0, exe=BUILD / "sametick.exe", log="sametick")
        window = rig.wait_until(lambda: x.visible_windows("sametick.exe"), 30,
                                "the same-tick yardstick's window")[0]
        g = x.geometry(window)
        x.click(g[0] + g[2] // 2, g[1] + g[3] // 2)
        rig.wait_until(lambda: played.sound_file.exists() and played.sound_file.stat().st_size > 44,
                       5, "the same-tick yardstick's sound")
        app = rig.Orvane(ours).launch()
        time.sleep(2.0)
        start = {"orvane": readings(ours, rig.EXE_NAME), "minimal": readings(bare, "minimal.exe")}
        held_start = (private_by_mapping(exe_pid(ours, rig.EXE_NAME), rig.EXE_NAME),
                      private_by_mapping(exe_pid(bare, "minimal.exe"), "minimal.exe"))
        # A first alarm, menu and about box may set up what stays for the
        # whole run (the player, the menu's and the box's resources): the
        # growth that counts is from after them.
        alarm_cycle(rig, ours, app)
        menu_and_about_cycle(rig, ours, app)
        time.sleep(1.0)
        warm = readings(ours, rig.EXE_NAME)
        started = time.monotonic()
        for i in range(alarm_cycles):
            alarm_cycle(rig, ours, app)
        countdowns = time.monotonic() - started
        time.sleep(1.0)
        after_alarms = readings(ours, rig.EXE_NAME)
        for i in range(menu_cycles):
            menu_and_about_cycle(rig, ours, app)
        time.sleep(2.0)
        end = {"orvane": readings(ours, rig.EXE_NAME), "minimal": readings(bare, "minimal.exe"),
               "sametick": readings(played, "sametick.exe")}
        held_end = (private_by_mapping(exe_pid(ours, rig.EXE_NAME), rig.EXE_NAME),
                    private_by_mapping(exe_pid(played, "sametick.exe"), "sametick.exe"))
    finally:
        ours.kill()
        bare.kill()
        played.kill()
    print("  %d alarm cycles took %.0f s (%.1f minutes of countdowns with alarms)"
          % (alarm_cycles, countdowns, countdowns / 60), flush=True)
    for key in ("private", "resident"):
        figure("memory %s" % key, "%s memory, orvane / bare dialog, at start" % key.capitalize(),
               "%d KB / %d KB = %.3f" % (start["orvane"][key], start["minimal"][key],
                                         start["orvane"][key] / start["minimal"][key]),
               "at most %.1f" % MEMORY_LIMIT, start["orvane"][key] <= MEMORY_LIMIT * start["minimal"][key])
        figure("memory %s end" % key, "%s memory, orvane / bare dialog, after the cycles" % key.capitalize(),
               "%d KB / %d KB = %.3f" % (end["orvane"][key], end["minimal"][key],
                                         end["orvane"][key] / end["minimal"][key]),
               "at most %.1f" % MEMORY_LIMIT, end["orvane"][key] <= MEMORY_LIMIT * end["minimal"][key])
        figure("memory %s played" % key,
               "%s memory, orvane / bare dialog that has played the sound, after the cycles"
               % key.capitalize(),
               "%d KB / %d KB = %.3f" % (end["orvane"][key], end["sametick"][key],
                                         end["orvane"][key] / end["sametick"][key]),
               "at most %.1f" % MEMORY_LIMIT, end["orvane"][key] <= MEMORY_LIMIT * end["sametick"][key])
        figure("memory %s growth" % key, "%s memory of orvane: start, after the first cycles, "
               "after the alarms, after the menus" % key.capitalize(),
               "%d, %d, %d, %d KB" % (start["orvane"][key], warm[key], after_alarms[key],
                                      end["orvane"][key]),
               "none: the growth after the first cycles is the leak to look for")
    figure("memory held start", "Private memory at start, orvane beyond the bare dialog, by what "
           "holds it", breakdown(*held_start), "none: where the difference above is")
    figure("memory held end", "Private memory after the cycles, orvane beyond the bare dialog that "
           "has played the sound, by what holds it", breakdown(*held_end),
           "none: where the difference above is")
    for key, what in OBJECT_KINDS:
        values = (start["orvane"][key], warm[key], after_alarms[key], end["orvane"][key])
        bare_a, bare_b = start["minimal"][key], end["minimal"][key]
        if None in values:
            figure("objects " + key, what, "not told by this system (orvane %s, bare dialog %s)"
                   % (values[-1], bare_b), "no growth")
            continue
        figure("objects " + key,
               what + ": start, after the first cycles, after the alarms, after the menus",
               "orvane %d, %d, %d, %d; bare dialog %s, %s" % (values + (bare_a, bare_b)),
               "no growth after the first cycles", values[2] <= values[1] and values[3] <= values[1])


ALARM_PRESETS = (1, 2, 5)  # seconds
# The time from the first sound of one alarm to the release of the next,
# before its offset in the tick: the tone's end, the program's Reset and the
# wait for its preset fit in it. A whole number of ticks, so that the offset
# alone decides where in the tick the next release falls.
REARM_SECONDS = 2.0
TICK_MS = 100


def release_to_sound(rig, x, session, point, wait, at=None):
    """Releases the left button at `point` after a person's press (at the
    monotonic time `at` when given) and waits for the first samples in the
    sound capture; returns (ms from the release to them, the error, the
    monotonic time they came). The release is sent by an xdotool call of a
    few ms; its midpoint counts, and half its length is the error."""
    session.clear_sound()
    x.xdotool("mousemove", point[0], point[1], "sleep", "0.05", "mousedown", 1, "sleep", 0.15)
    if at is not None:
        late = time.monotonic() - at
        if late > 0:
            raise AssertionError("the release came %.0f ms after its place in the tick: "
                                 "REARM_SECONDS is too short" % (late * 1000))
        time.sleep(-late)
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
    return (heard - (before + after) / 2) * 1000, (after - before) * 500, heard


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
            point = start_yardstick(rig, x, session, exe, "the player yardstick's window")
            found.append([release_to_sound(rig, x, session, point, 5)[:2] for _ in range(runs)])
        finally:
            session.kill()
    return found


def start_yardstick(rig, x, session, exe, what, *args, **kwargs):
    """Starts a sound yardstick unmanaged in `session` and returns the centre
    of its window, told from windows of the same name already shown."""
    session.wine("reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver" % exe.name,
                 "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
    foreign = set(x.visible_windows(exe.name))
    session.start(*args, exe=exe, **kwargs)

    def window():
        for w in x.visible_windows(exe.name):
            g = x.geometry(w) if w not in foreign else None
            if g and g[2:] == rig.WINDOW_SIZE:
                return g
        return None
    g = rig.wait_until(window, 30, what)
    return (g[0] + g[2] // 2, g[1] + g[3] // 2)


def spread(values):
    values = sorted(values)
    return "%.0f to %.0f ms, median %.0f ms" % (values[0], values[-1], statistics.median(values))


def swept_alarms(rig, x, session, preset, offsets, prepare):
    """A fresh process's first alarm, then one alarm for each offset (ms),
    each released REARM_SECONDS + offset after the first sound of the one
    before. That sound comes a player's start after a tick, so the offset
    sets where in the tick the release falls; offsets spread over the tick
    make every place in it count alike, for the program and the yardstick.
    Left to chance, each release would fall where the one before fell, as
    the steps between them take the same time every run, and a dozen alarms
    would measure a handful of places. `prepare()` returns the point to
    release over once the process is ready for the next alarm. Returns
    (the first alarm's lateness, the lateness for each offset), in ms after
    preset + 500 ms."""
    due = preset * 1000 + 500
    wait = preset + 5
    late, _, heard = release_to_sound(rig, x, session, prepare(), wait)
    first = late - due
    swept = []
    for offset in offsets:
        late, _, heard = release_to_sound(rig, x, session, prepare(), wait,
                                          at=heard + REARM_SECONDS + offset / 1000.0)
        swept.append(late - due)
    return first, swept


def sametick_lateness(rig, x, preset, offsets):
    """bench/sametick.cpp with `preset` in a fresh process (see swept_alarms)."""
    exe = BUILD / "sametick.exe"
    session = rig.Session("bench-sametick-%d" % preset, x)
    try:
        point = start_yardstick(rig, x, session, exe, "the same-tick yardstick's window",
                                preset * 1000, log="sametick")
        return swept_alarms(rig, x, session, preset, offsets, lambda: point)
    finally:
        session.kill()


def orvane_lateness(rig, x, preset, offsets):
    """orvane.exe with `preset` in a fresh process, each alarm from Reset and
    a release of Start (see swept_alarms)."""
    session = rig.Session("bench-alarm-%d" % preset, x)
    try:
        session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                            rig.stored_value("ResetValue", preset * 1000),
                            rig.stored_value("LoopSound", 0)])
        app = rig.Orvane(session).launch()

        def prepare():
            app.press("Reset")
            rig.wait_until(lambda: app.read() == "00:00:%02d" % preset, 3, "the preset")
            left, top = rig.BUTTONS["Start"]
            return app.screen_point(rig.MAIN_CLIENT, left + rig.BUTTON_SIZE[0] // 2,
                                    top + rig.BUTTON_SIZE[1] // 2)
        return swept_alarms(rig, x, session, preset, offsets, prepare)
    finally:
        session.kill()


def tick_offsets(runs):
    """Per preset, `runs` offsets in ms spread evenly over the 100-ms tick,
    those of the presets interleaved, so that together they cover it
    evenly too; the same for the program and the yardstick."""
    n = len(ALARM_PRESETS)
    return [[(j + i / n) * TICK_MS / runs for j in range(runs)] for i in range(n)]


def alarm_report(rig, x, runs):
    """The alarm's lateness after preset + 500 ms, from the release of Start
    (the moment the button acts) to the first samples in the capture, set
    against bench/sametick.cpp: the same tick, the same deadline from
    GetTickCount, the same player and sound, in as many fresh processes,
    the same places in each and the same presets; in each process a first
    alarm, then `runs` with their releases swept over the tick. Beside them
    the floor: the tick's 0 to 100 ms plus the player's own start
    (bench/playstart.cpp, a process's first play and the later ones apart)."""
    step("Under Wine: alarm lateness after preset + 500 ms, against the same-tick yardstick "
         "bench/sametick.cpp (target: at most %.1f of it)" % LATENESS_LIMIT)
    started = player_start(rig, x, len(ALARM_PRESETS), 4)
    for rows in started:
        print("  player's start (bench/playstart.cpp), release to first sound: %s ms" % (
            ", ".join("%.0f (+-%.0f)" % r for r in rows)), flush=True)
    first = [rows[0][0] for rows in started]
    later = [r[0] for rows in started for r in rows[1:]]
    offsets = tick_offsets(runs)
    ours, yard, ours_first, yard_first = {}, {}, {}, {}
    for i, preset in enumerate(ALARM_PRESETS):
        # Which of the two goes first alternates with the preset.
        order = ((orvane_lateness, ours, ours_first), (sametick_lateness, yard, yard_first))
        for measure, into, into_first in (order if i % 2 == 0 else order[::-1]):
            into_first[preset], into[preset] = measure(rig, x, preset, offsets[i])
        print("  preset %d s, first alarm: orvane %.0f ms, same-tick yardstick %.0f ms" % (
            preset, ours_first[preset], yard_first[preset]), flush=True)
        print("  preset %d s, offset in the tick -> lateness in ms, orvane / same-tick yardstick: %s"
              % (preset, ", ".join("%.0f -> %.0f / %.0f" % row for row in
                                   zip(offsets[i], ours[preset], yard[preset]))), flush=True)
    all_ours = [v for p in ALARM_PRESETS for v in ours[p]]
    all_yard = [v for p in ALARM_PRESETS for v in yard[p]]
    floor = "floor: the tick's 0 to 100 ms + the player's start, %.0f ms on a first play, %.0f ms later" % (
        statistics.median(first), statistics.median(later))
    figure("player first", "Player's start, a process's first play (%d)" % len(first), spread(first),
           "none: it is Wine's")
    figure("player later", "Player's start, later plays (%d)" % len(later), spread(later),
           "none: it is Wine's")
    figure("alarm orvane", "Alarm lateness, orvane.exe, releases swept over the tick (%d runs)"
           % len(all_ours), spread(all_ours), floor)
    figure("alarm sametick", "Alarm lateness, same-tick yardstick, releases swept over the tick "
           "(%d runs)" % len(all_yard), spread(all_yard), floor)
    firsts = [ours_first[p] for p in ALARM_PRESETS]
    figure("alarm first", "Alarm lateness, a fresh process's first alarm (one per preset)",
           "orvane %s ms; same-tick yardstick %s ms" % (
               ", ".join("%.0f" % v for v in firsts),
               ", ".join("%.0f" % yard_first[p] for p in ALARM_PRESETS)),
           "none: where its release falls in the tick is chance")
    # Never before the deadline.
    earliest = min(all_ours + firsts)
    figure("alarm early", "Alarm never before preset + 500 ms (less 10 ms of input timing)",
           "earliest %.0f ms" % earliest, "never early", earliest >= -10)
    # The ratio of the medians over the swept runs; its spread, each
    # preset's medians set against each other.
    per_preset = [statistics.median(ours[p]) / statistics.median(yard[p]) for p in ALARM_PRESETS
                  if statistics.median(yard[p]) > 0]
    median = statistics.median(all_ours) / statistics.median(all_yard)
    mean = statistics.mean(all_ours) / statistics.mean(all_yard)
    text = "%.3f (%.0f ms / %.0f ms; per preset %s; ratio of the means %.3f)" % (
        median, statistics.median(all_ours), statistics.median(all_yard),
        ", ".join("%.2f" % r for r in per_preset), mean)
    figure("alarm ratio", "Alarm lateness against the same-tick yardstick, medians", text,
           "at most %.1f" % LATENESS_LIMIT, median <= LATENESS_LIMIT)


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
        return session_processes(self.session)


def thread_ns(pid):
    """tid -> nanoseconds on the CPU so far of each live thread of a process
    (the first field of its schedstat); empty when the process is gone."""
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return {}
    found = {}
    for tid in tids:
        try:
            found[int(tid)] = int(Path("/proc/%d/task/%s/schedstat" % (pid, tid)).read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return found


CPU_SAMPLE_SECONDS = 0.05
CLOCK_TICK = 1.0 / os.sysconf("SC_CLK_TCK")


def process_ticks(pid):
    """utime + stime of a process in seconds, its ended threads included,
    counted in clock ticks; None when it is gone."""
    try:
        fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return (int(fields[11]) + int(fields[12])) * CLOCK_TICK


def cpu_used(programs, seconds):
    """Sleeps `seconds` and returns name -> {pid: nanoseconds on the CPU in
    that time} for every process of each program's prefix. A thread's CPU
    goes with it when it ends (Wine's thread pools end idle threads), so
    every thread is read every CPU_SAMPLE_SECONDS and counts to its last
    reading; the processes of each prefix are looked for again every second.
    Returns also the number of threads that ended meanwhile."""
    pids = {name: set(p.processes()) for name, p in programs.items()}
    first, last, banked = {}, {}, {}

    def sample():
        for name, group in pids.items():
            for pid in group:
                for tid, ns in thread_ns(pid).items():
                    key = (name, pid, tid)
                    if key in last and ns < last[key]:
                        # The tid went to a new thread: bank the old one's.
                        banked[key] = banked.get(key, 0) + last[key] - first[key]
                        first[key] = 0
                    last[key] = ns
                    first.setdefault(key, 0)

    sample()
    first = dict(last)
    ticks_before = {(name, pid): process_ticks(pid) for name, group in pids.items() for pid in group}
    end = time.monotonic() + seconds
    scan = time.monotonic() + 1.0
    while time.monotonic() < end:
        time.sleep(max(0.0, min(CPU_SAMPLE_SECONDS, end - time.monotonic())))
        if time.monotonic() >= scan:
            for name, p in programs.items():
                pids[name] |= set(p.processes())
            scan += 1.0
        sample()
    used = {name: {} for name in programs}
    for key, ns in last.items():
        name, pid, _ = key
        used[name][pid] = used[name].get(pid, 0) + banked.get(key, 0) + ns - first[key]
    live = {(name, pid, tid) for name, group in pids.items() for pid in group
            for tid in thread_ns(pid)}
    # The coarse count the kernel keeps per process, ended threads and all,
    # over the processes there from the start to the end: a thread that
    # began and ended between two readings would show here alone.
    ticks, ns = 0.0, 0
    for (name, pid), a in ticks_before.items():
        b = process_ticks(pid)
        if a is not None and b is not None:
            ticks += b - a
            ns += used[name].get(pid, 0)
    return used, len(set(last) - live), (ns / 1e9, ticks)


def counting_down(rig, reading):
    return rig.face.is_clean(reading) and rig.face.seconds_of(reading) < 25 * 60


def cpu_run(programs, seconds):
    """Runs the programs at once for `seconds`, "orvane" counting down from
    00:25:00; returns name -> (CPU seconds of the exe's own process, CPU
    seconds of every process of its prefix)."""
    rig = programs["orvane"].rig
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
    used, ended, check = cpu_used(programs, seconds)
    shown = counting.read()
    if not counting_down(rig, shown) or rig.face.seconds_of(shown) > 25 * 60 - seconds:
        raise AssertionError("the countdown did not run through the measurement: it shows %r" % shown)
    usage = {}
    for name, p in programs.items():
        names = p.processes()
        exe_pids = [pid for pid, comm in names.items() if comm == p.exe.name]
        if len(exe_pids) != 1:
            raise AssertionError("expected one %s process, found %r" % (p.exe.name, names))

        usage[name] = (used[name].get(exe_pids[0], 0) / 1e9, sum(used[name].values()) / 1e9)
        p.stop()
    return usage, ended, check


def loadavg():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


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


def passed_on(args):
    """The options for the run inside the chroot: the same counts."""
    out = []
    for name in ("launches", "cpu_runs", "cpu_seconds", "alarm_runs", "alarm_cycles", "menu_cycles"):
        out += ["--" + name.replace("_", "-"), str(getattr(args, name))]
    return out + (["--no-wine"] if args.no_wine else [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launches", type=int, default=15)
    parser.add_argument("--cpu-runs", type=int, default=7)
    parser.add_argument("--cpu-seconds", type=int, default=60)
    parser.add_argument("--alarm-runs", type=int, default=12,
                        help="alarms swept over the tick in each process, after its first")
    parser.add_argument("--alarm-cycles", type=int, default=1000)
    parser.add_argument("--menu-cycles", type=int, default=1000,
                        help="openings of the menu and of the about box")
    parser.add_argument("--no-wine", action="store_true", help="skip the Wine measurements")
    parser.add_argument("--debian13", action="store_true",
                        help="measure at the same time in a Debian 13 chroot, and print both")
    parser.add_argument("--debian13-root", help="a chroot folder to make or use again, kept")
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()
    if not args.no_wine:
        ensure_pillow()
    started = time.monotonic()
    load_start = loadavg()
    print("machine: %d CPUs shown (nproc), %s; %s, %s" % (
        os.cpu_count() or 0, cpu_model(), system_name(), wine_version()))
    print("load average at start: %s" % load_start, flush=True)
    chroot = inside = None
    if args.debian13 or args.debian13_root:
        sys.path.insert(0, str(HERE))
        import debian13
        step("Debian 13 chroot")
        chroot = debian13.Chroot(REPO, args.debian13_root).__enter__()
    try:
        if chroot is not None:
            log = open(BUILD.parent / "bench-debian13.log", "w") if BUILD.parent.is_dir() else None
            if log is None:
                BUILD.parent.mkdir(parents=True, exist_ok=True)
                log = open(BUILD.parent / "bench-debian13.log", "w")
            print("  debian13: bench/run.py runs inside at the same time; its output goes to %s"
                  % log.name, flush=True)
            inside = chroot.popen(["python3", "bench/run.py", "--json", "/root/figures.json"]
                                  + passed_on(args), stdout=log, stderr=subprocess.STDOUT)
        build()
        size_report()
        tick_report()
        if not args.no_wine:
            wine_report(args)
        columns = [("%s (%s)" % (wine_version(), system_name()), FIGURES)]
        if inside is not None:
            print("\n  waiting for the Debian 13 half", flush=True)
            inside.wait()
            result = chroot.path("/root/figures.json")
            if not result.exists():
                missed.append("the Debian 13 half (no figures, exit code %d; see %s)"
                              % (inside.returncode, log.name))
            else:
                other = json.loads(result.read_text())
                columns.append(("%s (%s)" % (other["wine"], other["system"]), other["figures"]))
                missed.extend("%s (Debian 13)" % m for m in other["missed"])
                print("  Debian 13 half: load average at start %s, at end %s"
                      % (other["load"][0], other["load"][1]))
    finally:
        if chroot is not None:
            chroot.close()
    load_end = loadavg()
    step("Figures")
    print(table(columns))
    print("\nload average at start: %s; at end: %s" % (load_start, load_end))
    if args.json:
        Path(args.json).write_text(json.dumps({
            "wine": wine_version(), "system": system_name(), "figures": FIGURES,
            "missed": missed, "load": [load_start, load_end]}, indent=1))
    print("bench took %.0f s; %s" % (time.monotonic() - started,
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
