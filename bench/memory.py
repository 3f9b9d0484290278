"""Memory and system objects under Wine, of orvane.exe against yardsticks:

- at start, in several fresh processes of each (median and range): private
  dirty memory (Private_Dirty + Swap of /proc/PID/smaps_rollup: pages
  written by the process, which no other can share; clean file pages count
  as private only while no other process maps them) and resident memory
  (Rss), against the bare dialog (bench/minimal.cpp) and against the loaded
  yardstick (bench/loaded.cpp: a bare dialog that puts an icon in the
  notification area and loads the player, what the program must load);
  where the private memory beyond the loaded yardstick's goes, by mapping,
  each DLL with its load address against its preferred base (ImageBase):
  a DLL away from its base holds a private copy of every page its
  relocation fixups touch, on Linux in every process;
- through the cycles, in one process of the program and one of the loaded
  yardstick: alarm cycles (both; every other one of the program's from
  reminder.wav), then for the program alone the popup menu on the display,
  the about box, the menu of the notification-area icon, time entry, and
  hiding and showing the window; read at start, after the first cycle of each kind, every 100
  cycles and at the end, against the loaded yardstick through the same
  alarms and then as many popup menus and message boxes of its own; the
  growth as a slope per 1,000 cycles;
- system objects (probe.exe objects: GetGuiResources, GetProcessHandleCount,
  the process's entries in the system's handle table where
  GetProcessHandleCount tells nothing, and its GDI handle table) at the same
  readings: the targets are no growth after the first cycles, and from start
  to end no more growth than the loaded yardstick's through the same alarms,
  menus and boxes (what Wine keeps after a first sound, menu or box is in
  both)."""
import os
import statistics
import time
from pathlib import Path

import builds
import size_tick
import winehost
from common import BUILD, MEMORY_LIMIT, figure, median_range, step

OBJECT_KINDS = (("gditable", "GDI objects (the process's GDI handle table)"),
                ("gdi", "GDI objects (GetGuiResources)"),
                ("user", "USER objects (GetGuiResources)"),
                ("handles", "kernel handles (GetProcessHandleCount)"),
                ("syshandles", "kernel handles (the system's handle table, "
                 "NtQuerySystemInformation)"))
READ_EVERY = 100


def memory_kb(pid):
    """(private dirty + swap, resident) memory of a process in KB."""
    fields = {}
    for line in Path("/proc", str(pid), "smaps_rollup").read_text().splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[-1] == "kB":
            fields[parts[0].rstrip(":")] = int(parts[1])
    return fields["Private_Dirty"] + fields.get("Swap", 0), fields["Rss"]


def mappings(pid, exe_name):
    """name -> (private dirty + swap KB, lowest address, file path) of what a
    process maps: each file by name (its own .exe as "the .exe"), the rest
    as "anonymous"."""
    held = {}
    name = None
    for line in Path("/proc", str(pid), "smaps").read_text().splitlines():
        parts = line.split()
        if parts and "-" in parts[0] and not parts[0].endswith(":"):
            path = parts[5] if len(parts) > 5 else ""
            base = os.path.basename(path) if path.startswith("/") else ""
            name = "the .exe" if base == exe_name else base or "anonymous"
            start = int(parts[0].split("-")[0], 16)
            kb, low, _ = held.get(name, (0, start, path))
            held[name] = (kb, min(low, start), path)
        elif parts and parts[0] in ("Private_Dirty:", "Swap:") and name is not None:
            kb, low, path = held[name]
            held[name] = (kb + int(parts[1]), low, path)
    return held


def placed(name, entry):
    """ ", at its base" or ", relocated: at 0x.., base 0x.." for a DLL."""
    _, low, path = entry
    if not name.lower().endswith(".dll") or not path.startswith("/"):
        return ""
    try:
        base = size_tick.image_base(Path(path).read_bytes())
    except (OSError, ValueError, IndexError):
        return ""
    if base == low:
        return " (at its base 0x%x)" % base
    return " (relocated: at 0x%x, ImageBase 0x%x)" % (low, base)


def breakdown(ours, theirs, least=32):
    """What one process's private dirty memory holds beyond another's,
    largest first, each DLL with where it was loaded; differences under
    `least` KB together as "the rest"."""
    diff = {k: ours.get(k, (0,))[0] - theirs.get(k, (0,))[0] for k in set(ours) | set(theirs)}
    shown = sorted((k for k in diff if abs(diff[k]) >= least), key=lambda k: -diff[k])
    rest = sum(v for k, v in diff.items() if k not in shown)
    moved = sum(v for k, v in diff.items() if "relocated" in placed(k, ours.get(k) or theirs[k]))
    return "; ".join(["%s %+d KB%s" % (k, diff[k], placed(k, ours.get(k) or theirs[k]))
                      for k in shown] + ["the rest %+d KB" % rest,
                                         "in DLLs away from their ImageBase together %+d KB "
                                         "(their fixed-up pages are private copies under Wine)"
                                         % moved])


def readings(session, exe_name, objects=True):
    """Memory and objects of a running program: {name: value}; an object
    count is None where the system does not tell (Wine's GetGuiResources
    fails, and its GetProcessHandleCount gives 0, which no process has)."""
    pid = winehost.exe_pid(session, exe_name)
    private, resident = memory_kb(pid)
    values = {"private": private, "resident": resident}
    if not objects:
        return values
    rc, records = session.probe("objects", exe_name)
    found = [r for r in records if r["kind"] == "objects"]
    if rc != 0 or not found:
        raise AssertionError("probe objects %s: %r" % (exe_name, records))
    for key, _ in OBJECT_KINDS:
        n = int(found[0].get(key, -1))
        values[key] = n if n > 0 else None
    return values


def slope(points):
    """Least-squares growth per 1,000 cycles of (cycle, value) points."""
    if len(points) < 2:
        return 0.0
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return 1000.0 * sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def wait_sound(session, what):
    rig = winehost.rig
    rig.wait_until(lambda: session.sound_file.exists() and session.sound_file.stat().st_size > 44,
                   5, what)


def alarm_cycle(session, app, reminder=None):
    """Reset (which stops the alarm still sounding, as every command does,
    and brings back the preset of 100 ms) and Start, then wait for the
    alarm's first samples; with `reminder` (the bytes of a wave file) the
    alarm plays reminder.wav from the program's folder, without it the
    built-in tone."""
    path = Path(session.cwd) / "reminder.wav"
    if reminder is not None:
        path.write_bytes(reminder)
    elif path.exists():
        path.unlink()
    session.clear_sound()
    app.press("Reset")
    app.press("Start")
    wait_sound(session, "the alarm")


def yardstick_cycle(x, session, point):
    """The loaded yardstick's alarm: its button clicked (preset 0), its first
    samples waited for."""
    session.clear_sound()
    x.click(*point)
    wait_sound(session, "the loaded yardstick's sound")


def menu_and_about_cycle(session, app):
    """The popup menu opened on the display and closed with Escape, the
    about box opened (its command, as Alt+R gives it) and closed with Return,
    the popup menu opened from the notification-area icon and closed, time
    entry opened and closed again with Set, and the window hidden and shown
    again (the commands of Hide and of the menu's first entry)."""
    rig = winehost.rig
    app.open_menu(at=(100, 50))
    app.keys("Escape")
    rig.wait_until(lambda: app.menu_window() is None, 3, "the menu to close")
    command(session, 110)

    def box():
        return any(r["kind"] == "msgbox" for r in session.probe("msgbox", "Orvane")[1])
    rig.wait_until(box, 5, "the about box")
    app.keys("Return")
    rig.wait_until(lambda: not box(), 5, "the about box to close")
    app.open_menu()
    app.keys("Escape")
    rig.wait_until(lambda: app.menu_window() is None, 3, "the tray's menu to close")
    app.open_entry()
    app.press("Set")

    def closed():
        # Open, its cursor place blinks: closed, three looks over 0.4 s
        # read the same whole face.
        seen = []
        for _ in range(3):
            seen.append(app.read())
            time.sleep(0.2)
        return rig.face.is_clean(seen[0]) and len(set(seen)) == 1
    rig.wait_until(closed, 5, "time entry to close")
    app.press("Hide")
    rig.wait_until(lambda: not app.visible(), 3, "the window to hide")
    command(session, 0x8001)  # the menu's first entry, Show
    rig.wait_until(app.visible, 3, "the window to show")


def yardstick_menu_cycle(x, session, point):
    """The loaded yardstick's popup menu opened at its window (its command)
    and closed with Escape, then its message box opened (its command) and
    closed with Return: what Wine sets up for a first menu and box, so
    that it is counted on both sides."""
    rig = winehost.rig
    main = set(x.visible_windows("loaded.exe"))
    x.xdotool("mousemove", point[0], point[1])

    def menu():
        return [w for w in x.visible_windows("loaded.exe")
                if w not in main and x.window_name(w) == ""]
    command(session, 111, "loaded.exe")
    shown = rig.wait_until(menu, 3, "the loaded yardstick's menu")
    # The key goes where the X focus is, which need not follow the
    # yardstick's SetForegroundWindow: the menu is given it.
    x.xdotool("windowfocus", shown[0])
    x.key("Escape")
    try:
        rig.wait_until(lambda: not menu(), 3, "the loaded yardstick's menu to close")
    except AssertionError:
        # Closing the menu is the bench's own step, not a figure: once, a
        # second Escape is pressed, and said so with the screen kept.
        kept = BUILD / "failures" / "loaded-menu.png"
        kept.parent.mkdir(parents=True, exist_ok=True)
        x.screenshot().save(kept)
        _, focus, _ = x.xdotool("getwindowfocus")
        print("  note: the loaded yardstick's menu %r stayed open 3 s after Escape (the focus on "
              "window %s; the screen is in %s); Escape pressed again" % (
                  menu(), focus.strip(), kept), flush=True)
        x.xdotool("windowfocus", shown[0])
        x.key("Escape")
        rig.wait_until(lambda: not menu(), 3, "the loaded yardstick's menu to close after a "
                       "second Escape")
    command(session, 110, "loaded.exe")

    def box():
        return any(r["kind"] == "msgbox" for r in session.probe("msgbox", "Loaded")[1])
    rig.wait_until(box, 5, "the loaded yardstick's message box")
    x.key("Return")
    rig.wait_until(lambda: not box(), 5, "the loaded yardstick's message box to close")


def command(session, number, exe=None):
    rc, records = session.probe("command", number, *([exe] if exe else []))
    if rc != 0:
        raise AssertionError("probe command %d: %r" % (number, records))


def fresh_starts(x, processes):
    """Memory at start of `processes` fresh processes of the program, the bare
    dialog and the loaded yardstick, one after the other; name -> [readings],
    and the mappings of the last of the program and the loaded yardstick."""
    rig = winehost.rig
    found = {"orvane": [], "minimal": [], "loaded": [], "no player": []}
    held = {}
    for k in range(processes):
        for name, exe in (("orvane", rig.EXE), ("minimal", BUILD / "minimal.exe"),
                          ("loaded", BUILD / "loaded.exe"),
                          ("no player", builds.trial_exe("no player at start"))):
            session = rig.Session("bench-fresh-%s-%d" % (name, k), x)
            try:
                if name == "orvane":
                    session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                                        rig.stored_value("xpos", 200), rig.stored_value("ypos", 700)])
                    rig.Orvane(session).launch()
                else:
                    winehost.unmanaged(session, exe)
                    session.start(exe=exe, log=name)
                    rig.wait_until(lambda: x.visible_windows(exe.name), 30, "the %s window" % name)
                time.sleep(2.0)
                found[name].append(readings(session, exe.name, objects=False))
                held[name] = mappings(winehost.exe_pid(session, exe.name), exe.name)
            finally:
                session.kill()
    return found, held


def report(x, alarm_cycles, menu_cycles, processes):
    step("Under Wine: memory and system objects, orvane.exe against bench/minimal.cpp and "
         "bench/loaded.cpp, at start in %d fresh processes of each, and through %d alarm cycles "
         "and %d openings of the menu and the about box (targets: memory at most %.1f of the "
         "yardstick; no growth of objects)" % (processes, alarm_cycles, menu_cycles, MEMORY_LIMIT))
    rig = winehost.rig
    fresh, held = fresh_starts(x, processes)
    for key, label in (("private", "Private dirty memory"), ("resident", "Resident memory")):
        values = {name: [r[key] for r in rows] for name, rows in fresh.items()}
        print("  %s at start, each fresh process: %s" % (label.lower(), "; ".join(
            "%s %s KB" % (name, " ".join(str(v) for v in vs)) for name, vs in values.items())))
        ours = statistics.median(values["orvane"])
        for against, what in (("minimal", "bare dialog"), ("loaded", "loaded yardstick")):
            theirs = statistics.median(values[against])
            figure("memory %s%s" % (key, "" if against == "minimal" else " loaded"),
                   "%s, orvane / %s, at start" % (label, what),
                   "%s / %s = %.3f" % (median_range(values["orvane"]), median_range(values[against]),
                                       ours / theirs),
                   "at most %.1f" % MEMORY_LIMIT, ours <= MEMORY_LIMIT * theirs)
    saved = [a["private"] - b["private"] for a, b in zip(fresh["orvane"], fresh["no player"])]
    figure("memory player", "Private dirty memory at start that the player's load takes (orvane "
           "less its trial build without it)", median_range(saved),
           "none: what loading at the first Start would save until then")
    figure("memory held start", "Private dirty memory at start, orvane beyond the loaded "
           "yardstick, by what holds it", breakdown(held["orvane"], held["loaded"]),
           "none: where the difference above is")

    ours = rig.Session("bench-objects-orvane", x)
    yard = rig.Session("bench-objects-loaded", x)
    track = {"orvane": [], "loaded": []}
    try:
        ours.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                         rig.stored_value("ResetValue", 100), rig.stored_value("LoopSound", 0),
                         # Away from the yardstick's centred window.
                         rig.stored_value("xpos", 200), rig.stored_value("ypos", 700)])
        # The yardstick first, so that the program's window is the active one.
        winehost.unmanaged(yard, BUILD / "loaded.exe")
        yard.start(0, exe=BUILD / "loaded.exe", log="loaded")
        window = rig.wait_until(lambda: x.visible_windows("loaded.exe"), 30,
                                "the loaded yardstick's window")[0]
        g = x.geometry(window)
        point = (g[0] + g[2] // 2, g[1] + g[3] // 2)
        app = rig.Orvane(ours).launch()
        time.sleep(2.0)

        def read(cycle, yardstick=True):
            if track["orvane"] and track["orvane"][-1][0] == cycle:
                return  # read there already
            track["orvane"].append((cycle, readings(ours, rig.EXE_NAME)))
            if yardstick:
                track["loaded"].append((cycle, readings(yard, "loaded.exe")))
        read(0)
        start_held = mappings(winehost.exe_pid(ours, rig.EXE_NAME), rig.EXE_NAME)
        # A first alarm, menu and about box may set up what stays for the
        # whole run (the player, the menu's and the box's resources).
        alarm_cycle(ours, app)
        yardstick_cycle(x, yard, point)
        menu_and_about_cycle(ours, app)
        yardstick_menu_cycle(x, yard, point)
        time.sleep(1.0)
        read(1)
        started = time.monotonic()
        # Every other alarm from reminder.wav: its file handles, too.
        reminder = rig.wave_file(11025, bytes(200 if i // 25 % 2 else 56 for i in range(2205)))
        for i in range(2, alarm_cycles + 1):
            alarm_cycle(ours, app, reminder if i % 2 else None)
            yardstick_cycle(x, yard, point)
            if i % READ_EVERY == 0 and i < alarm_cycles:
                read(i)
        countdowns = time.monotonic() - started
        time.sleep(1.0)
        read(alarm_cycles)
        alarms_end = len(track["orvane"]) - 1
        started = time.monotonic()
        end_held = [None, mappings(winehost.exe_pid(yard, "loaded.exe"), "loaded.exe")]
        # The yardstick through as many menus and boxes, read as the
        # program will be, before the program's menu cycles: its icon would
        # stand where the program's is clicked for the tray's menu.
        for i in range(2, menu_cycles + 1):
            yardstick_menu_cycle(x, yard, point)
            if i % READ_EVERY == 0 and i < menu_cycles:
                track["loaded"].append((alarm_cycles + i, readings(yard, "loaded.exe")))
        time.sleep(2.0)
        track["loaded"].append((alarm_cycles + menu_cycles, readings(yard, "loaded.exe")))
        yard_menus = time.monotonic() - started
        started = time.monotonic()
        # The program's icon alone in the notification area for its menu.
        yard.kill()
        for i in range(2, menu_cycles + 1):
            menu_and_about_cycle(ours, app)
            if i % READ_EVERY == 0 and i < menu_cycles:
                read(alarm_cycles + i, yardstick=False)
        menus = time.monotonic() - started
        time.sleep(2.0)
        read(alarm_cycles + menu_cycles, yardstick=False)
        end_held[0] = mappings(winehost.exe_pid(ours, rig.EXE_NAME), rig.EXE_NAME)
    finally:
        ours.kill()
        yard.kill()
    print("  the %d alarm cycles after the first took %.0f s (%.1f minutes of countdowns with "
          "alarms, the loaded yardstick's among them); the loaded yardstick's %d menus and boxes "
          "%.0f s; the program's %d cycles of the menus and the rest after the first %.0f s"
          % (max(0, alarm_cycles - 1), countdowns, countdowns / 60, max(0, menu_cycles - 1),
             yard_menus, max(0, menu_cycles - 1), menus), flush=True)
    for who, rows in track.items():
        print("  %s, readings at cycle: %s" % (who, "; ".join(
            "%d: %s" % (c, ", ".join("%s %s" % (k, v) for k, v in r.items())) for c, r in rows)))
    start, warm = track["orvane"][0][1], track["orvane"][1][1]
    after_alarms, end = track["orvane"][alarms_end][1], track["orvane"][-1][1]
    yard_alarms_end = len([c for c, _ in track["loaded"] if c <= alarm_cycles]) - 1
    yard_end = track["loaded"][yard_alarms_end][1]
    yard_last = track["loaded"][-1][1]
    for key, label in (("private", "Private dirty memory"), ("resident", "Resident memory")):
        ours_kb = after_alarms[key]
        figure("memory %s played" % key,
               "%s, orvane / loaded yardstick, after the same alarm cycles" % label,
               "%d KB / %d KB = %.3f" % (ours_kb, yard_end[key], ours_kb / yard_end[key]),
               "at most %.1f" % MEMORY_LIMIT, ours_kb <= MEMORY_LIMIT * yard_end[key])
        points = [(c, r[key]) for c, r in track["orvane"][1:]]
        yard_points = [(c, r[key]) for c, r in track["loaded"][1:yard_alarms_end + 1]]
        figure("memory %s growth" % key, "%s of orvane: start, after the first cycles, "
               "after the alarms, after the menus; slope after the first cycles" % label,
               "%d, %d, %d, %d KB; %+.1f KB per 1,000 cycles (loaded yardstick %d, %d KB; "
               "%+.1f KB per 1,000 alarms)" % (
                   start[key], warm[key], after_alarms[key], end[key], slope(points),
                   track["loaded"][1][1][key], yard_end[key], slope(yard_points)),
               "none: a steady slope after the first cycles is a leak")
    figure("memory held end", "Private dirty memory, orvane after all the cycles beyond the loaded "
           "yardstick after the alarms, by what holds it", breakdown(*end_held), "none: where the difference is")
    figure("memory held start cycles", "Private dirty memory, orvane after the cycles beyond "
           "orvane at start, by what holds it", breakdown(end_held[0], start_held),
           "none: what the cycles added")
    yard_start, yard_warm = track["loaded"][0][1], track["loaded"][1][1]
    for key, what in OBJECT_KINDS:
        values = (start[key], warm[key], after_alarms[key], end[key])
        theirs = (yard_start[key], yard_warm[key], yard_end[key], yard_last[key])
        if None in values or None in theirs:
            figure("objects " + key, what, "not told by this system (orvane %s, loaded "
                   "yardstick %s)" % (values[-1], theirs[-1]), "no growth")
            continue
        points = [(c, r[key]) for c, r in track["orvane"][1:]]
        yard_points = [(c, r[key]) for c, r in track["loaded"][1:]]
        figure("objects " + key,
               what + ": start, after the first cycles, after the alarms, after the menus; slope",
               "orvane %d, %d, %d, %d; %+.2f per 1,000 cycles; loaded yardstick %d, %d, %d, %d; "
               "%+.2f per 1,000 cycles" % (values + (slope(points),) + theirs
                                            + (slope(yard_points),)),
               "no growth after the first cycles", values[2] <= values[1] and values[3] <= values[1])
        # What Wine itself keeps after a first menu, box or sound is the
        # yardstick's growth through the same cycles: only more is the
        # program's.
        ours_growth, yard_growth = values[3] - values[0], theirs[3] - theirs[0]
        figure("objects %s start end" % key,
               what + ", from start to end, orvane against the loaded yardstick through the "
               "same alarms, menus and boxes",
               "orvane %d to %d (%+d); loaded yardstick %d to %d (%+d); orvane beyond it %+d" % (
                   values[0], values[3], ours_growth, theirs[0], theirs[3], yard_growth,
                   ours_growth - yard_growth),
               "growth from start to end at most the yardstick's", ours_growth <= yard_growth)
