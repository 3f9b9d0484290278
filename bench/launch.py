"""Launch: the time from `wine orvane.exe` to its window, against the bare
dialog (bench/minimal.cpp), two ways:

- cold: each launch from a stopped wineserver (no explorer, no services),
  alternating with the bare dialog; the ratio of each pair, its median and
  spread;
- warm: Wine already running in the prefix (started by a launch just
  before, the program ended by a close request), every program launched in
  turns, round after round, in ms to the first exact face (00:25:00 read
  off the screen) against the bare dialog's visible window, and to the
  notification-area icon (the tray window of the prefix's explorer
  showing) against bench/loaded.cpp's icon (a bare dialog that puts one
  there). Beside them, without a target, the face against the loaded
  yardstick's window (it loads what the program must load at start), and
  what the player's load and the icon cost in it: the program's face less
  that of its trial builds without them (bench/trial.h)."""
import statistics

import builds
import winehost
from common import BUILD, RATIO_LIMIT, every, figure, ratio_figure, step

# The trial builds whose warm launch to the first exact face is measured.
LAUNCH_TRIALS = ("no player at start", "no tray icon")


def close(program):
    """Ends the program by a close request (WM_CLOSE, as taskkill without /f
    sends it), so that it takes its icon away itself."""
    rig = winehost.rig
    rig.run(["wine", "taskkill", "/im", program.exe.name], env=program.session.env, timeout=30)
    program.proc.wait(10)
    program.proc = None


def tray_shown(x, program):
    """Wine's tray window of the program's prefix shows, as it does while an
    icon is in it: a window of the prefix's explorer, "Wine System Tray" on
    Wine 8, a nameless one on Wine 10."""
    return bool(winehost.own_windows(x, program.session, "explorer.exe"))


def warm_rounds(x, entries, runs):
    """Warm launches in turns: `entries` is name -> (program, until). In each
    of `runs` rounds every entry is launched once to start its prefix's Wine,
    then once more, timed to `until(window)`, and its Wine stopped; the order
    turns by one from round to round, so that none is measured in a machine
    state of its own. (Wine ends a prefix's explorer and wineserver a few
    seconds after its last program, so a timed launch must follow its own
    start.) Returns name -> ms of each launch, or what went wrong (said as
    the figure, which then counts as missed)."""
    rig = winehost.rig
    found = {name: [] for name in entries}
    failed = {}
    names = list(entries)
    for turn in range(runs):
        for name in names[turn % len(names):] + names[:turn % len(names)]:
            if name in failed:
                continue
            program, until = entries[name]
            try:
                program.start_again_if_hung()
                close(program)
                rig.wait_until(lambda: not tray_shown(x, program), 5, "the tray window to go")
                _, seconds = program.start(until)
                found[name].append(seconds * 1000)
                close(program)
            except AssertionError as e:
                print("  warm launch of %s (%s): %s" % (program.exe.name, name, e), flush=True)
                failed[name] = "%s after %d warm launches: %s" % (program.exe.name,
                                                                  len(found[name]), e)
            finally:
                program.stop()
    return {name: failed.get(name, values) for name, values in found.items()}


def report(x, launches):
    step("Under Wine: launch, orvane.exe against bench/minimal.cpp (target: ratio at most %.1f)"
         % RATIO_LIMIT)
    rig = winehost.rig
    programs = {"orvane": winehost.Program(x, rig.EXE), "minimal": winehost.Program(x, BUILD / "minimal.exe")}
    try:
        times = {"orvane": [], "minimal": []}
        for i in range(launches):
            for name in sorted(times, reverse=i % 2 == 1):
                times[name].append(programs[name].launch_time())
        for name, values in times.items():
            print("  launch to visible window, %-8s %s s" % (name, " ".join("%.3f" % v for v in values)))
        a, b = statistics.median(times["orvane"]), statistics.median(times["minimal"])
        ratio_figure("launch", "Launch to visible window, against the bare dialog",
                     [p / q for p, q in zip(times["orvane"], times["minimal"])], RATIO_LIMIT,
                     "; medians %.3f s / %.3f s" % (a, b))
    finally:
        for p in programs.values():
            p.stop()
    ours = programs["orvane"]

    def exact_face(window, program=ours):
        app = rig.Orvane(program.session)
        app.window = window
        return app.read() == "00:25:00"

    def shown(window):
        # A look at the window, as exact_face takes one: both pay the same
        # for each look.
        g = x.geometry(window)
        return g is not None and x.screenshot(*g) is not None

    loaded = winehost.Program(x, BUILD / "loaded.exe")
    entries = {"face": (ours, exact_face), "bare": (programs["minimal"], shown),
               "tray": (ours, lambda w: tray_shown(x, ours)),
               "loaded tray": (loaded, lambda w: tray_shown(x, loaded)),
               "loaded window": (loaded, shown)}
    for name in LAUNCH_TRIALS:
        trial = winehost.Program(x, builds.trial_exe(name))
        entries[name] = (trial, lambda w, t=trial: exact_face(w, t))
    warm = warm_rounds(x, entries, launches)
    for what, values in warm.items():
        print("  warm launch, %-12s %s" % (what, values if isinstance(values, str)
                                            else " ".join("%.0f" % v for v in values) + " ms"))
    for key, what, ours_ms, theirs_ms, yard in (
            ("launch warm face", "Warm launch (Wine running) to the first exact face, against the "
             "bare dialog's window", warm["face"], warm["bare"], "bare dialog"),
            ("launch warm tray", "Warm launch to the notification-area icon, against "
             "bench/loaded.cpp's icon", warm["tray"], warm["loaded tray"], "loaded yardstick")):
        failed = [v for v in (ours_ms, theirs_ms) if isinstance(v, str)]
        if failed:
            figure(key, what, "not measured: " + "; ".join(failed), "at most %.2f" % RATIO_LIMIT,
                   False)
            continue
        a, b = statistics.median(ours_ms), statistics.median(theirs_ms)
        figure(key, what, "%.0f ms / %.0f ms = %.3f (orvane %s; %s %s)" % (
            a, b, a / b, every(ours_ms, "%.0f"), yard, every(theirs_ms, "%.0f")),
            "at most %.2f" % RATIO_LIMIT, a <= RATIO_LIMIT * b)
    if isinstance(warm["face"], str):
        return
    a = statistics.median(warm["face"])
    if not isinstance(warm["loaded window"], str):
        b = statistics.median(warm["loaded window"])
        figure("launch warm face loaded", "Warm launch to the first exact face, against the loaded "
               "yardstick's window", "%.0f ms / %.0f ms = %.3f (loaded yardstick %s)" % (
                   a, b, a / b, every(warm["loaded window"], "%.0f")),
               "none: the yardstick loads what the program must load at start")
    for name in LAUNCH_TRIALS:
        values = warm[name]
        figure("launch warm face " + name, "Warm launch to the first exact face: what goes with "
               "\"%s\" (orvane less the trial build)" % name,
               "not measured: " + values if isinstance(values, str) else
               "%+.0f ms (orvane %.0f ms, trial build %.0f ms; trial build %s)" % (
                   a - statistics.median(values), a, statistics.median(values),
                   every(values, "%.0f")),
               "none: where orvane's warm launch beyond the bare dialog goes")
