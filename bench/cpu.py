"""CPU under Wine, in nanoseconds on the CPU (each thread's schedstat) and
wake-ups (the times a thread was put on a CPU, from the same file), for the
program's own process and for its whole Wine session (every process of its
prefix: the wineserver, explorer, services and the program):

- idle against the bare dialog (bench/minimal.cpp) and against the loaded
  yardstick (bench/loaded.cpp: a bare dialog with an icon in the
  notification area and the player's library loaded, what the program must
  load);
- counting down against the face yardstick (bench/facework.cpp: the bare
  dialog plus the drawing the face must do once a second);
- hidden and counting down, during time entry (ten paints a second) and
  while a looping alarm sounds, against the bare dialog (no yardstick does
  those);
- with trials, in the same runs: trial builds of the program, each with one
  thing taken away (bench/trial.h), against the program idle in the same
  run: what each thing costs when idle.

The programs run at once, each in its own copy of the prefix, started in an
order that turns from run to run, and settle before the window opens; each
ratio is taken within one run, its median over the runs is the figure, its
spread the quartiles, with every run's value."""
import os
import statistics
import time
from pathlib import Path

import builds
import winehost
from common import BUILD, RATIO_LIMIT, every, figure, quartiles, ratio_figure, step

CPU_SAMPLE_SECONDS = 0.05
CLOCK_TICK = 1.0 / os.sysconf("SC_CLK_TCK")
PRESET = "00:25:00"


def thread_stats(pid):
    """tid -> (nanoseconds on the CPU, times put on a CPU) so far of each live
    thread of a process (its schedstat); empty when the process is gone."""
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return {}
    found = {}
    for tid in tids:
        try:
            fields = Path("/proc/%d/task/%s/schedstat" % (pid, tid)).read_text().split()
            found[int(tid)] = (int(fields[0]), int(fields[2]))
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return found


def process_ticks(pid):
    """utime + stime of a process in seconds, its ended threads included,
    counted in clock ticks; None when it is gone."""
    try:
        fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return (int(fields[11]) + int(fields[12])) * CLOCK_TICK


def cpu_used(programs, seconds):
    """Sleeps `seconds` and returns name -> {pid: (nanoseconds on the CPU,
    wake-ups) in that time} for every process of each program's prefix. A
    thread's counts go with it when it ends (Wine's thread pools end idle
    threads), so every thread is read every CPU_SAMPLE_SECONDS and counts to
    its last reading; the processes of each prefix are looked for again
    every second. Returns also the number of threads that ended meanwhile,
    and (nanoseconds, clock ticks) of the processes there throughout."""
    pids = {name: set(p.processes()) for name, p in programs.items()}
    first, last, banked = {}, {}, {}

    def sample():
        for name, group in pids.items():
            for pid in group:
                for tid, stats in thread_stats(pid).items():
                    key = (name, pid, tid)
                    if key in last and stats[0] < last[key][0]:
                        # The tid went to a new thread: bank the old one's.
                        old = banked.get(key, (0, 0))
                        banked[key] = (old[0] + last[key][0] - first[key][0],
                                       old[1] + last[key][1] - first[key][1])
                        first[key] = (0, 0)
                    last[key] = stats
                    first.setdefault(key, (0, 0))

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
    for key, stats in last.items():
        name, pid, _ = key
        old = used[name].get(pid, (0, 0))
        bank = banked.get(key, (0, 0))
        used[name][pid] = (old[0] + bank[0] + stats[0] - first[key][0],
                           old[1] + bank[1] + stats[1] - first[key][1])
    live = {(name, pid, tid) for name, group in pids.items() for pid in group
            for tid in thread_stats(pid)}
    # The coarse count the kernel keeps per process, ended threads and all,
    # over the processes there from the start to the end: a thread that
    # began and ended between two readings would show here alone.
    ticks, ns = 0.0, 0
    for (name, pid), a in ticks_before.items():
        b = process_ticks(pid)
        if a is not None and b is not None:
            ticks += b - a
            ns += used[name].get(pid, (0, 0))[0]
    return used, len(set(last) - live), (ns / 1e9, ticks)


def counting_down(rig, reading):
    return rig.face.is_clean(reading) and rig.face.seconds_of(reading) < 25 * 60


def hidden(rig, app):
    if not app.visible() or app.position() is None:
        return True
    return not rig.face.is_clean(app.read())


def press_until(rig, program, app, button, done, what):
    """Presses `button` and waits up to 5 s for `done()`; once, a press that
    did not do it is made again, and said so with the face read and the
    screen kept."""
    app.press(button)
    try:
        rig.wait_until(done, 5, what)
        return
    except AssertionError:
        kept = BUILD / "failures" / ("%s-%s.png" % (program.session.dir.name, button))
        kept.parent.mkdir(parents=True, exist_ok=True)
        program.x.screenshot().save(kept)
        print("  note: %s: no %s 5 s after %s (the face read %r; the screen is in %s); %s "
              "pressed again" % (program.exe.name, what, button, app.read(), kept, button),
              flush=True)
    app.press(button)
    rig.wait_until(done, 5, what + " after a second press")


class Setup:
    """What a program does once started, before the window opens: the
    countdown started (and the window hidden), time entry opened, an alarm
    looping; and afterwards the check that it still does it."""

    def __init__(self, start=False, hide=False, entry=False, looping=False):
        self.start, self.hide, self.entry, self.looping = start, hide, entry, looping

    def before(self, program, window):
        rig = winehost.rig
        app = rig.Orvane(program.session)
        app.window, app.proc = window, program.proc
        # The other programs' windows of the same name are not its own.
        app.foreign = set(program.x.visible_windows()) - {window}
        rig.wait_until(lambda: app.read() == (PRESET if not self.looping else "00:00:01"), 5,
                       "the face to show the preset")
        if self.entry:
            app.open_entry()
        if self.start or self.looping:
            if self.looping:
                program.session.clear_sound()
                app.press("Start")
                rig.wait_until(lambda: program.session.sound_file.exists()
                               and program.session.sound_file.stat().st_size > 44, 5, "the alarm")
            else:
                press_until(rig, program, app, "Start", lambda: counting_down(rig, app.read()),
                            "countdown")
        if self.hide:
            # Wine 10 may keep an X window of the hidden dialog that looks
            # shown; its face gone from the screen says it is hidden too.
            press_until(rig, program, app, "Hide", lambda: hidden(rig, app), "hiding")
        return app

    def after(self, program, app, seconds):
        rig = winehost.rig
        if self.start and not self.hide:
            shown = app.read()
            if not counting_down(rig, shown) or rig.face.seconds_of(shown) > 25 * 60 - seconds:
                raise AssertionError("the countdown did not run through the measurement: it "
                                     "shows %r" % shown)
        if self.entry:
            # Open, its first place blinks.
            rig.wait_until(lambda: app.read()[0] == " ", 2, "time entry to be still open")
        if self.looping:
            size = program.session.sound_file.stat().st_size
            time.sleep(0.5)
            if program.session.sound_file.stat().st_size <= size:
                raise AssertionError("the alarm stopped looping during the measurement")


def cpu_run(programs, setups, seconds, turn, settle):
    """Runs the programs at once for `seconds`, started in an order turned by
    `turn`, each set up (a Setup or None) and all left `settle` seconds;
    returns name -> (CPU seconds of the exe's own process, CPU seconds of
    every process of its prefix, wake-ups of the exe's own process)."""
    names = list(programs)
    names = names[turn % len(names):] + names[:turn % len(names)]
    apps = {}
    for name in names:
        p = programs[name]
        window, _ = p.start_again_if_hung()
        if setups.get(name) is not None:
            apps[name] = setups[name].before(p, window)
    time.sleep(settle)
    used, ended, check = cpu_used(programs, seconds)
    for name, app in apps.items():
        setups[name].after(programs[name], app, seconds)
    usage = {}
    for name, p in programs.items():
        exe_pid = winehost.exe_pid(p.session, p.exe.name)
        own = used[name].get(exe_pid, (0, 0))
        usage[name] = (own[0] / 1e9, sum(v[0] for v in used[name].values()) / 1e9, own[1])
        p.stop()
    return usage, ended, check


def measure(programs, setups, runs, seconds, settle, what):
    """`runs` runs; returns name -> [(own s, session s, own wake-ups)]."""
    found = {name: [] for name in programs}
    for run in range(runs):
        usage, ended, check = cpu_run(programs, setups, seconds, run, settle)
        for name, values in usage.items():
            found[name].append(values)
        print("  CPU run %d (%s), %d s, own process (whole Wine session; own wake-ups): " % (
            run + 1, what, seconds)
              + ", ".join("%s %.4f s (%.4f s; %d)" % ((name,) + v) for name, v in usage.items())
              + "; %d threads ended meanwhile, each counted to its last reading; the processes there "
              "throughout, %.4f s in nanoseconds against %.2f s in clock ticks" % ((ended,) + check),
              flush=True)
    return found


def ratios(values, a, b, index):
    return [p[index] / q[index] if q[index] > 0 else float("inf") for p, q in zip(values[a], values[b])]


def report(x, runs, seconds, settle, trials):
    step("Under Wine: CPU, orvane.exe against bench/minimal.cpp, bench/loaded.cpp and "
         "bench/facework.cpp (target: ratios at most %.1f)" % RATIO_LIMIT)
    rig = winehost.rig
    P = winehost.Program
    programs = {"orvane": P(x, rig.EXE, "", (200, 700)),
                "orvane idle": P(x, rig.EXE, "-idle", (1400, 700)),
                "orvane hidden": P(x, rig.EXE, "-hidden", (200, 100)),
                "orvane entry": P(x, rig.EXE, "-entry", (800, 100)),
                "orvane looping": P(x, rig.EXE, "-looping", (1400, 100), preset_ms=1000,
                                    values=[rig.stored_value("LoopSound", 1)]),
                "minimal": P(x, BUILD / "minimal.exe"),
                "loaded": P(x, BUILD / "loaded.exe"),
                "facework": P(x, BUILD / "facework.exe")}
    if trials:
        # Side by side with the others: each trial's cost is taken against
        # the program idle in the same run.
        places = ((200, 400), (1400, 400), (200, 900), (1400, 900))
        for (name, _), place in zip(builds.TRIALS.items(), places):
            programs[name] = P(x, builds.trial_exe(name), "", place)
    setups = {"orvane": Setup(start=True), "orvane idle": Setup(),
              "orvane hidden": Setup(start=True, hide=True), "orvane entry": Setup(entry=True),
              "orvane looping": Setup(looping=True)}
    try:
        found = measure(programs, setups, runs, seconds, settle, "the figures")
    finally:
        for p in programs.values():
            p.session.kill()
    per_minute = 60.0 / seconds
    for key, label, index in (("own", "own process", 0), ("session", "whole Wine session", 1)):
        medians = {name: statistics.median(v[index] for v in found[name]) for name in found}
        print("  medians of %d runs, %s: %s" % (runs, label, ", ".join(
            "%s %.4f s" % (name, m) for name, m in medians.items())))
        share = ""
        if key == "session":
            # Beside the session's ratio, what of it is the program's own.
            share = "; orvane's own process %.1f ms/min of its session's %.1f ms/min" % (
                statistics.median(v[0] for v in found["orvane idle"]) * 1000 * per_minute,
                medians["orvane idle"] * 1000 * per_minute)
        ratio_figure("cpu idle " + key, "CPU idle against the bare dialog, %s" % label,
                     ratios(found, "orvane idle", "minimal", index), RATIO_LIMIT,
                     "; medians %.4f s / %.4f s in %d s%s" % (medians["orvane idle"],
                                                             medians["minimal"], seconds, share))
        ratio_figure("cpu idle loaded " + key, "CPU idle against the loaded yardstick, %s" % label,
                     ratios(found, "orvane idle", "loaded", index), RATIO_LIMIT,
                     "; medians %.4f s / %.4f s in %d s" % (medians["orvane idle"],
                                                           medians["loaded"], seconds))
        share = ""
        if key == "session":
            share = "; orvane's own process %.1f ms/min of its session's %.1f ms/min" % (
                statistics.median(v[0] for v in found["orvane"]) * 1000 * per_minute,
                medians["orvane"] * 1000 * per_minute)
        ratio_figure("cpu countdown " + key,
                     "CPU counting down against the face yardstick, %s" % label,
                     ratios(found, "orvane", "facework", index), RATIO_LIMIT,
                     "; medians %.4f s / %.4f s in %d s%s" % (medians["orvane"],
                                                             medians["facework"], seconds, share))
        for name, what in (("orvane", "counting down"), ("orvane hidden", "hidden, counting down"),
                           ("orvane entry", "during time entry"),
                           ("orvane looping", "while a looping alarm sounds")):
            r = ratios(found, name, "minimal", index)
            low, high = quartiles(r)
            figure("cpu %s bare %s" % (name, key), "CPU %s against the bare dialog, %s" % (what, label),
                   "%.3f (spread %.3f to %.3f; %s); %.1f ms/min" % (
                       statistics.median(r), low, high, every(r), medians[name] * 1000 * per_minute),
                   "none: the bare dialog does not do it")
    for name, against, what in (("orvane idle", "minimal", "idle, against the bare dialog"),
                                ("orvane", "facework", "counting down, against the face yardstick")):
        a = statistics.median(v[2] for v in found[name]) / seconds
        b = statistics.median(v[2] for v in found[against]) / seconds
        ratio_figure("wakeups " + name, "Wake-ups per second of the own process, %s" % what,
                     ratios(found, name, against, 2), RATIO_LIMIT,
                     "; medians %.1f / %.1f per second" % (a, b))
    if trials:
        trial_report(found, seconds)


def trial_report(found, seconds):
    """The program idle beside its trial builds, each without one thing, in
    the same runs: what that thing costs is the program's CPU less the
    trial's, in ms per minute."""
    per_minute = 60.0 / seconds
    bare = statistics.median(v[0] for v in found["minimal"]) * 1000 * per_minute
    ours = statistics.median(v[0] for v in found["orvane idle"]) * 1000 * per_minute
    for name in builds.TRIALS:
        costs = [(a[0] - b[0]) * 1000 * per_minute for a, b in zip(found["orvane idle"], found[name])]
        figure("trial " + name, "CPU idle, own process: what goes with \"%s\" (orvane less the "
               "trial build)" % name,
               "%+.2f ms/min (%s); orvane %.1f, bare dialog %.1f ms/min" % (
                   statistics.median(costs), every(costs, "%+.2f"), ours, bare),
               "none: where orvane's idle CPU beyond the bare dialog goes")
