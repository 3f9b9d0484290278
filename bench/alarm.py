"""The alarm under Wine, against the same-tick yardstick (bench/sametick.cpp:
the same 100-ms tick, a push button of Start's size that takes its deadline
from GetTickCount as the program does, the same player and sound), each in
fresh processes, timed from the release of the button (the moment it acts)
to the first samples in the sound capture, less preset + 500 ms:

- the alarm's own delay: each release is placed a chosen offset after the
  sound of the alarm before (which came a whole delay after a tick), so
  the lateness jumps by a tick where offset + delay crosses the tick; the
  last ms of the tick are swept in 1-ms steps for both in the same run, and
  the offset of the jump tells each one's delay. The figure is the
  program's delay less the yardstick's, in ms, with its range over runs;
- never early: at every offset, the program's lateness against the
  yardstick's at the same offset (in the swept last ms of the tick, against
  the jump fitted to the yardstick's, as its own jitter near the jump would
  otherwise count);
- releases swept evenly over the whole tick (the lateness a user meets on
  average) and first alarms of fresh processes, whose place in the tick is
  chance (what a user feels), many of them;
- beside them the floor: the player's own start (bench/playstart.cpp), a
  process's first play and the later ones apart;
- the time to silence: a looping alarm, a key pressed on the display, to
  the player closing the sound device (no yardstick stops a sound);
- the family "accuracy" (long): where the alarm of a countdown of 10
  minutes and of an hour falls against the machine's clock, the program's
  and the same-tick yardstick's, all at once in fresh processes."""
import statistics
import threading
import time

import winehost
from common import BUILD, every, figure, spread_ms, step

ALARM_PRESETS = (1, 2, 5)  # seconds
DELAY_PRESET = 1  # seconds: the delay does not depend on the preset
# The time from the first sound of one alarm to the release of the next,
# before its offset in the tick: the tone's end, the program's Reset and the
# wait for its preset fit in it. A whole number of ticks, so that the offset
# alone decides where in the tick the next release falls.
REARM_SECONDS = 2.0
TICK_MS = 100
# The program's own delay beyond the yardstick's: most of a player's later
# start (8 ms) would be past it.
DELAY_LIMIT_MS = 3.0
# Input timing: the release is sent by an xdotool call of a few ms.
EARLY_TOLERANCE_MS = 10.0


def release_to_sound(x, session, point, wait, at=None):
    """Releases the left button at `point` after a person's press (at the
    monotonic time `at` when given) and waits for the first samples in the
    sound capture; returns (ms from the release to them, the error, the
    monotonic time they came). The release is sent by an xdotool call of a
    few ms; its midpoint counts, and half its length is the error."""
    rig = winehost.rig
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


def start_yardstick(x, session, exe, what, *args, **kwargs):
    """Starts a sound yardstick unmanaged in `session` and returns the centre
    of its window."""
    rig = winehost.rig
    winehost.unmanaged(session, exe)
    session.start(*args, exe=exe, **kwargs)
    w = rig.wait_until(lambda: winehost.main_window(x, session, exe.name), 30, what)
    g = x.geometry(w)
    return (g[0] + g[2] // 2, g[1] + g[3] // 2)


def player_start(x, sessions, runs, exe=None):
    """The player's own start: bench/playstart.cpp plays the built-in sound
    the moment the button is released over it. `runs` plays in each of
    `sessions` fresh processes, as a process's first play costs the player
    more than the later ones (it opens the sound device); returns a list of
    (ms, error) per session."""
    rig = winehost.rig
    exe = exe or BUILD / "playstart.exe"
    found = []
    for k in range(sessions):
        session = rig.Session("bench-%s-%d" % (exe.stem, k), x)
        try:
            point = start_yardstick(x, session, exe, "the player yardstick's window")
            found.append([release_to_sound(x, session, point, 5)[:2] for _ in range(runs)])
        finally:
            session.kill()
    return found


def swept_alarms(x, session, preset, offsets, prepare):
    """A fresh process's first alarm, then one alarm for each offset (ms),
    each released REARM_SECONDS + offset after the first sound of the one
    before. That sound comes a whole delay after a tick, so the offset sets
    where in the tick the release falls. Left to chance, each release would
    fall where the one before fell, as the steps between them take the same
    time every run. The first alarm's sound (a process's first play) is
    followed by one alarm more, not counted. `prepare()` returns the point to release over once the
    process is ready for the next alarm. Returns (the first alarm's
    lateness, the lateness for each offset), in ms after preset + 500 ms."""
    due = preset * 1000 + 500
    wait = preset + 5
    late, _, heard = release_to_sound(x, session, prepare(), wait)
    first = late - due
    if offsets:
        # A process's first play starts the player later than the others
        # (it opens the sound device), which would move the next release's
        # place in the tick by as much: one alarm more, not counted, so
        # that each counted release follows a later play.
        heard = release_to_sound(x, session, prepare(), wait, at=heard + REARM_SECONDS)[2]
    swept = []
    for offset in offsets:
        late, _, heard = release_to_sound(x, session, prepare(), wait,
                                          at=heard + REARM_SECONDS + offset / 1000.0)
        swept.append(late - due)
    return first, swept


def sametick_lateness(x, preset, offsets, tag):
    """bench/sametick.cpp with `preset` in a fresh process (see swept_alarms)."""
    rig = winehost.rig
    exe = BUILD / "sametick.exe"
    session = rig.Session("bench-sametick-%s" % tag, x)
    try:
        point = start_yardstick(x, session, exe, "the same-tick yardstick's window",
                                preset * 1000, log="sametick")
        return swept_alarms(x, session, preset, offsets, lambda: point)
    finally:
        session.kill()


def orvane_lateness(x, preset, offsets, tag):
    """orvane.exe with `preset` in a fresh process, each alarm from Reset and
    a release of Start (see swept_alarms)."""
    rig = winehost.rig
    session = rig.Session("bench-alarm-%s" % tag, x)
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
        return swept_alarms(x, session, preset, offsets, prepare)
    finally:
        session.kill()


def tick_offsets(runs):
    """Per preset, `runs` offsets in ms spread evenly over the 100-ms tick,
    those of the presets interleaved, so that together they cover it
    evenly too; the same for the program and the yardstick."""
    n = len(ALARM_PRESETS)
    return [[(j + i / n) * TICK_MS / runs for j in range(runs)] for i in range(n)]


def jump(offsets, lateness):
    """Where the lateness jumps up by about a tick: lateness + offset is one
    constant before it and that plus a tick from it on. The split that fits
    two such levels best, as (offset, level before, level after); None when
    the window holds no jump (all on one level)."""
    level = [l + o for o, l in zip(offsets, lateness)]
    best = None
    for j in range(1, len(level)):
        left, right = statistics.mean(level[:j]), statistics.mean(level[j:])
        cost = sum((v - left) ** 2 for v in level[:j]) + sum((v - right) ** 2 for v in level[j:])
        if right - left > TICK_MS / 2 and (best is None or cost < best[0]):
            best = (cost, ((offsets[j - 1] + offsets[j]) / 2, left, right))
    return None if best is None else best[1]


def fitted(step, offset):
    """The lateness at `offset` of a fitted jump: one level less the offset
    before it, the other after it."""
    at, left, right = step
    return (left if offset < at else right) - offset


def both(x, preset, offsets, tag, turn):
    """The program and the yardstick on the same offsets, the one that goes
    first turned by `turn`; returns ((first, swept) of the program, of the
    yardstick)."""
    order = [(orvane_lateness, 0), (sametick_lateness, 1)]
    found = [None, None]
    for measure, index in (order if turn % 2 == 0 else order[::-1]):
        found[index] = measure(x, preset, offsets, "%s-%d" % (tag, index))
    return found


def report(x, runs, delay_runs, window, first_alarms, silences):
    step("Under Wine: the alarm against the same-tick yardstick bench/sametick.cpp (target: the "
         "program's own delay at most %.0f ms beyond the yardstick's; never earlier than it)"
         % DELAY_LIMIT_MS)
    started = player_start(x, len(ALARM_PRESETS), 4)
    for rows in started:
        print("  player's start (bench/playstart.cpp), release to first sound: %s ms" % (
            ", ".join("%.0f (+-%.0f)" % r for r in rows)), flush=True)
    first_play = [rows[0][0] for rows in started]
    later_play = [r[0] for rows in started for r in rows[1:]]
    figure("player first", "Player's start, a process's first play (%d)" % len(first_play),
           spread_ms(first_play), "none: it is Wine's")
    figure("player later", "Player's start, later plays (%d)" % len(later_play),
           spread_ms(later_play), "none: it is Wine's")
    # What loading the player at the first click instead of at start would
    # add to a first alarm (bench/lazyplay.cpp).
    lazy = [rows[0][0] for rows in player_start(x, len(ALARM_PRESETS), 1, BUILD / "lazyplay.exe")]
    figure("player lazy", "Player's start, a process's first play with the player loaded at "
           "that click (%d), against loaded at start" % len(lazy),
           "%s; loaded at start %s; the load adds %+.0f ms (medians)" % (
               spread_ms(lazy), spread_ms(first_play),
               statistics.median(lazy) - statistics.median(first_play)),
           "none: what loading at the first Start would cost it")

    firsts = ([], [])
    # At each offset, the program's lateness less the yardstick's.
    against = []

    # The delay: the last `window` ms of the tick in 1-ms steps.
    offsets = [TICK_MS - window + k for k in range(window)]
    delays, diffs = ([], []), []
    for r in range(delay_runs):
        ours, yard = both(x, DELAY_PRESET, offsets, "delay-%d" % r, r)
        for k, (first, swept) in enumerate((ours, yard)):
            firsts[k].append(first)
        steps = (jump(offsets, ours[1]), jump(offsets, yard[1]))
        jumps = tuple(None if st is None else st[0] for st in steps)
        # Against the yardstick's fitted jump, so that one of its own samples
        # a tick late by the timer's jitter does not make the program early.
        if steps[1] is not None:
            against += [a - fitted(steps[1], o) for o, a in zip(offsets, ours[1])]
        else:
            against += [a - b for a, b in zip(ours[1], yard[1])]
        print("  delay run %d, offset -> lateness in ms, orvane / same-tick yardstick: %s" % (
            r + 1, ", ".join("%d -> %.0f / %.0f" % row for row in zip(offsets, ours[1], yard[1]))),
            flush=True)
        print("  delay run %d: the lateness jumps by a tick at offset %s (orvane), %s (yardstick)"
              % ((r + 1,) + tuple("none in the window" if j is None else "%.1f ms" % j
                                  for j in jumps)), flush=True)
        for k, j in enumerate(jumps):
            if j is not None:
                # offset + delay crosses the tick at the jump.
                delays[k].append(TICK_MS - j)
        if None not in jumps:
            diffs.append(jumps[1] - jumps[0])
    if diffs:
        text = "%+.1f ms (%s over %d runs; delay orvane %s, yardstick %s ms, each the tick less " \
               "its jump offset)" % (statistics.median(diffs), every(diffs, "%+.1f"), len(diffs),
                                     every(delays[0], "%.1f"), every(delays[1], "%.1f"))
        if len(diffs) < delay_runs:
            text += "; %d runs had no jump in the window" % (delay_runs - len(diffs))
        ok = statistics.median(diffs) <= DELAY_LIMIT_MS and len(diffs) == delay_runs
    else:
        text, ok = "no jump found in the last %d ms of the tick in %d runs" % (window, delay_runs), False
    figure("alarm delay", "The alarm's own delay, orvane less the same-tick yardstick", text,
           "at most %+.0f ms, a jump in every run" % DELAY_LIMIT_MS, ok)

    # Over the whole tick.
    spread_offsets = tick_offsets(runs)
    ours_all, yard_all = [], []
    for i, preset in enumerate(ALARM_PRESETS):
        ours, yard = both(x, preset, spread_offsets[i], "preset-%d" % preset, i)
        firsts[0].append(ours[0])
        firsts[1].append(yard[0])
        ours_all += ours[1]
        yard_all += yard[1]
        against += [a - b for a, b in zip(ours[1], yard[1])]
        print("  preset %d s, offset in the tick -> lateness in ms, orvane / same-tick yardstick: %s"
              % (preset, ", ".join("%.0f -> %.0f / %.0f" % row for row in
                                   zip(spread_offsets[i], ours[1], yard[1]))), flush=True)
    # More first alarms, each in a fresh process of its own.
    for k in range(max(0, first_alarms - len(firsts[0]))):
        preset = ALARM_PRESETS[k % len(ALARM_PRESETS)]
        ours, yard = both(x, preset, [], "first-%d" % k, k)
        firsts[0].append(ours[0])
        firsts[1].append(yard[0])
    floor = "floor: the tick's 0 to 100 ms + the player's start, %.0f ms on a first play, " \
            "%.0f ms later" % (statistics.median(first_play), statistics.median(later_play))
    if ours_all:
        figure("alarm orvane", "Alarm lateness, orvane.exe, releases swept over the tick (%d runs)"
               % len(ours_all), spread_ms(ours_all), floor)
        figure("alarm sametick", "Alarm lateness, same-tick yardstick, releases swept over the "
               "tick (%d runs)" % len(yard_all), spread_ms(yard_all), floor)
    figure("alarm first", "Alarm lateness, a fresh process's first alarm (%d of each)"
           % len(firsts[0]),
           "orvane %s; same-tick yardstick %s" % (spread_ms(firsts[0]), spread_ms(firsts[1])),
           "none: where its release falls in the tick is chance")
    earliest = min(against) if against else float("nan")
    if against:
        figure("alarm early", "Alarm never before the same-tick yardstick's at the same offset "
               "(less %.0f ms of input timing)" % EARLY_TOLERANCE_MS,
               "orvane less yardstick at the same offset: %.0f to %.0f ms over %d offsets, median "
               "%.0f" % (earliest, max(against), len(against), statistics.median(against)),
               "never early", earliest >= -EARLY_TOLERANCE_MS)
    if silences:
        silence_report(x, silences)


def silence_report(x, runs):
    """Time to silence: a looping alarm sounding, a key pressed on the
    display; ms from the key (the midpoint of its xdotool call) to the sound
    capture ending (the player closed the device)."""
    rig = winehost.rig
    session = rig.Session("bench-silence", x)
    found = []
    try:
        session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                            rig.stored_value("ResetValue", 1000), rig.stored_value("LoopSound", 8)])
        app = rig.Orvane(session).launch()
        for _ in range(runs):
            app.press("Reset")
            rig.wait_until(lambda: app.read() == "00:00:01", 3, "the preset")
            session.clear_sound()
            app.press("Start")
            # The key must reach the display: a click there gives it the focus.
            app.click_display(100, 50)
            rig.wait_until(lambda: app.focus() == ("SWDispClass", 0), 3, "the focus on the display")
            rig.wait_until(lambda: session.sound() is not None, 5, "the alarm")
            time.sleep(1.0)  # sounding, looped
            if session.sound().ended:
                raise AssertionError("the looping alarm ended by itself")
            before = time.monotonic()
            app.keys("space")
            after = time.monotonic()
            rig.wait_until(lambda: (lambda s: s is not None and s.ended)(session.sound()), 5,
                           "the alarm to stop")
            found.append((time.monotonic() - (before + after) / 2) * 1000)
    finally:
        session.kill()
    print("  time to silence after a key press: %s ms" % " ".join("%.0f" % v for v in found))
    figure("silence", "Time to silence after a key press on the display, looping alarm (%d)"
           % len(found), spread_ms(found), "none: no yardstick stops a sound")


def accuracy_report(x, minutes):
    """Where a long countdown's alarm falls against the wall clock (the
    machine's monotonic clock): the program and the same-tick yardstick, with
    presets of each of `minutes`, all in fresh processes at once; ms from the
    release to the first samples, less preset + 500 ms. run.py runs this in
    a process of its own, beside the other families, on CPUs of its own."""
    rig = winehost.rig
    step("Under Wine: the countdown's accuracy over %s minutes, against the same-tick yardstick"
         % " and ".join("%g" % m for m in minutes))
    runs = []  # (minutes, who, session)
    released, heard = [], []
    waiting = []

    def release(session, point):
        # The capture from the start of the process is not the alarm's.
        session.clear_sound()
        x.xdotool("mousemove", point[0], point[1], "sleep", "0.05", "mousedown", 1, "sleep", 0.15)
        before = time.monotonic()
        x.xdotool("mouseup", 1)
        released.append((before + time.monotonic()) / 2)
        heard.append(None)
        index = len(heard) - 1

        def listen():
            # Each alarm is listened for from its own release on, while the
            # next ones are set up.
            end = released[index] + max(minutes) * 60 + 30
            while time.monotonic() < end:
                try:
                    if session.sound_file.stat().st_size > 44:
                        heard[index] = time.monotonic()
                        return
                except FileNotFoundError:
                    pass
                time.sleep(0.002)
        thread = threading.Thread(target=listen, daemon=True)
        thread.start()
        waiting.append(thread)
    try:
        # Each released as soon as it shows: the yardsticks' windows are
        # centred, and the next would cover it.
        for m in minutes:
            session = rig.Session("bench-accuracy-orvane-%g" % m, x)
            session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                                rig.stored_value("ResetValue", int(m * 60000)),
                                rig.stored_value("LoopSound", 0),
                                rig.stored_value("xpos", 200 + 400 * len(runs) // 2),
                                rig.stored_value("ypos", 100)])
            runs.append((m, "orvane", session))
            app = rig.Orvane(session).launch()
            left, top = rig.BUTTONS["Start"]
            release(session, app.screen_point(rig.MAIN_CLIENT, left + rig.BUTTON_SIZE[0] // 2,
                                              top + rig.BUTTON_SIZE[1] // 2))
            session = rig.Session("bench-accuracy-sametick-%g" % m, x)
            runs.append((m, "same-tick yardstick", session))
            release(session, start_yardstick(x, session, BUILD / "sametick.exe",
                                             "the same-tick yardstick's window", int(m * 60000),
                                             log="sametick"))
        # run.py waits for this line before it measures anything else.
        print("  every countdown runs", flush=True)
        for thread in waiting:
            thread.join()
    finally:
        for _, _, session in runs:
            session.kill()
    for (m, who, _), at, h in zip(runs, released, heard):
        late = None if h is None else (h - at) * 1000 - (m * 60000 + 500)
        print("  %g minutes, %s: %s" % (m, who, "no sound" if late is None else "%.0f ms late" % late))
    for m in minutes:
        rows = [(who, None if h is None else (h - at) * 1000 - (mm * 60000 + 500))
                for (mm, who, _), at, h in zip(runs, released, heard) if mm == m]
        ours, yard = rows[0][1], rows[1][1]
        ok = ours is not None and yard is not None and abs(ours - yard) <= TICK_MS + EARLY_TOLERANCE_MS
        figure("accuracy %g" % m, "Alarm after a countdown of %g minutes, against the wall clock" % m,
               "orvane %s, same-tick yardstick %s" % tuple(
                   "no sound" if v is None else "%+.0f ms" % v for v in (ours, yard)),
               "within a tick of the yardstick's", ok)
