#!/usr/bin/env python3
"""Builds what the benchmarks need and prints their figures, each with its
target and spread, then the figure tables (one column per Wine).

    python3 bench/run.py [--debian13 | --debian13-root DIR] [--only FAMILY,...]
                         [--launches N] [--cpu-runs N] [--cpu-seconds S] [--no-trials]
                         [--alarm-runs N] [--delay-runs N] [--first-alarms N] [--silences N]
                         [--accuracy-minutes M,...]
                         [--alarm-cycles N] [--menu-cycles N] [--memory-processes N]
                         [--exe PATH] [--no-wine] [--json FILE] [--estimate]

Each family of figures is a module of its own, which says at its top what
it measures and against what:

    size_tick.py  size of orvane.exe; work per tick on the native stand-in
    launch.py     launch under Wine, cold and warm
    cpu.py        CPU and wake-ups under Wine, and the trial builds' costs
    memory.py     memory and system objects under Wine, through the cycles
    alarm.py      the alarm's own delay, lateness and time to silence under
                  Wine; and (family "accuracy") long countdowns' alarms

builds.py builds orvane.exe, the yardsticks and the trial builds;
winehost.py is the Wine side they share, common.py the printing.

With --debian13 the same runs afterwards (never at the same time) in a
Debian 13 chroot unpacked from the pristine system that
scripts/test-debian13.sh keeps, on the very files measured here (orvane.exe,
the yardsticks and the trial builds copied in), and both columns are printed;
the chroot is removed afterwards unless --debian13-root names a folder to
keep and use again. The accuracy countdowns, long and idle, run from the
start beside everything else, both Wines' at once, each in a process and
folder of its own on CPUs kept for them (see start_countdowns).

Before it starts it prints its estimate of the time the counts take (from
COST below), at the end the time each family took on each Wine.

The exit code is 0 when every target is met, 1 when one is missed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import common  # noqa: E402
from common import (BUILD, FIGURES, REPO, WIN_DIR, cpu_model, ensure_pillow, figure,  # noqa: E402
                    loadavg, missed, sha256, step, system_name, table, wine_version)

FAMILIES = ("size", "tick", "launch", "cpu", "memory", "alarm", "accuracy")
WINE_FAMILIES = ("launch", "cpu", "memory", "alarm", "accuracy")
# What the Debian 13 half is given: the files measured here, under these
# names relative to the folder copied in.
MEASURED = "measured"


def measured_files(exe):
    """The files a run measures: name -> path (orvane.exe, then the
    yardsticks and trial builds by their path under build/bench)."""
    import builds
    files = {"orvane.exe": exe}
    for name in builds.YARDSTICKS:
        files[name + ".exe"] = BUILD / (name + ".exe")
    for name in list(builds.TRIALS) + list(builds.PLANTED):
        path = builds.trial_exe(name)
        files[str(path.relative_to(BUILD))] = path
    return files


def use_measured(folder):
    """Puts the files another run measured in place of the ones built here;
    returns the orvane.exe to measure."""
    folder = Path(folder)
    for path in folder.rglob("*.exe"):
        name = str(path.relative_to(folder))
        if name != "orvane.exe":
            (BUILD / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, BUILD / name)
    return folder / "orvane.exe"


def identity(exe, files):
    step("What is measured")
    head, changed = common.tree_state()
    if head is None:
        figure("tree", "Commit measured", "not a git tree", "a commit, no uncommitted changes", False)
    else:
        figure("tree", "Commit measured", "%s, %s" % (head, "no uncommitted changes" if not changed
                                                       else "UNCOMMITTED CHANGES in "
                                                       + ", ".join(changed)),
               "a commit, no uncommitted changes", not changed)
    for name, path in files.items():
        print("  sha256 %s  %s (%s)" % (sha256(path), name, path))
    figure("sha256", "SHA-256 of the orvane.exe measured", sha256(exe), "none: the same in each column")
    figure("sha256 others", "SHA-256 of the yardsticks and trial builds, first 16 digits",
           ", ".join("%s %s" % (n, sha256(p)[:16]) for n, p in files.items() if n != "orvane.exe"),
           "none: the same in each column")


TOOK = []  # (family, seconds), in the order run


def family(name, run):
    """Runs one family, with the load average before and after it and the
    time it took."""
    before = loadavg()
    started = time.monotonic()
    try:
        run()
    finally:
        TOOK.append((name, time.monotonic() - started))
    print("  (%s took %.0f s; load average before: %s; after: %s)"
          % (name, TOOK[-1][1], before, loadavg()), flush=True)


# Seconds each unit of a family takes on one Wine, from short runs on this
# machine (Wine 8, busy with other work): what the estimate printed at the
# start multiplies the counts by.
COST = {
    "launch fixed": 20.0,     # the prefixes set up
    "launch": 26.0,           # per launch: a cold pair and seven warm launches
    "cpu fixed": 60.0,        # the prefixes set up
    "cpu run": 30.0,          # per run, beyond its window and settling: starts and stops
    "cpu run trials": 18.0,   # the same for the four trial builds beside them
    "memory fixed": 30.0,     # the two processes of the cycles set up
    "memory process": 5.0,    # per fresh process (four programs each)
    "alarm cycle": 1.9,       # the program's and the loaded yardstick's alarm
    "menu cycle": 3.4,        # the program's menus, about box, tray menu, entry, hiding
    "yardstick menu": 1.5,    # the loaded yardstick's menu and box
    "alarm sample": 1.0,      # per swept alarm, beyond its preset + 500 ms + 2 s
    "first alarm": 8.0,       # a fresh process, launched, beyond its preset
    "silence": 6.0,
    "alarm fixed": 60.0,      # the player's start and its first plays
    "accuracy fixed": 60.0,   # the processes set up, the last alarm waited for
    "build": 90.0,            # builds.build(), and in the chroot once more for the countdowns
    "chroot": 240.0,          # a Debian 13 chroot unpacked and deps.sh run inside
}


def estimate(args, wanted):
    """family -> seconds on one Wine, from the counts."""
    import alarm
    c = COST
    found = {}
    if "launch" in wanted:
        found["launch"] = c["launch fixed"] + args.launches * c["launch"]
    if "cpu" in wanted:
        found["cpu"] = c["cpu fixed"] + args.cpu_runs * (
            args.cpu_seconds + args.cpu_settle + c["cpu run"]
            + (0 if args.no_trials else c["cpu run trials"]))
    if "memory" in wanted:
        found["memory"] = (c["memory fixed"] + 4 * args.memory_processes * c["memory process"]
                           + args.alarm_cycles * c["alarm cycle"]
                           + args.menu_cycles * (c["menu cycle"] + c["yardstick menu"]))
    if "alarm" in wanted:
        def swept(preset, n):
            # Both programs: a first alarm, one more not counted, then n.
            return 2 * (n + 2) * (preset + 0.5 + alarm.REARM_SECONDS + c["alarm sample"])
        firsts = max(0, args.first_alarms - args.delay_runs - len(alarm.ALARM_PRESETS))
        found["alarm"] = (c["alarm fixed"]
                          + args.delay_runs * swept(alarm.DELAY_PRESET, args.delay_window)
                          + sum(swept(p, args.alarm_runs) for p in alarm.ALARM_PRESETS)
                          + firsts * 2 * (c["first alarm"] + 2)
                          + args.silences * c["silence"])
    if "accuracy" in wanted:
        found["accuracy"] = max(float(m) for m in args.accuracy_minutes.split(",")) * 60 \
            + 0.5 + c["accuracy fixed"]
    return found


def print_estimate(args, wanted, halves, chroot_ready):
    """Prints, before anything runs, what the counts should take."""
    one = estimate(args, wanted)
    rest = sum(v for k, v in one.items() if k != "accuracy")
    total = halves * (rest + COST["build"])
    if halves == 2 and not chroot_ready:
        total += COST["chroot"]
    # The countdowns run beside the rest, once the builds (and the chroot)
    # are done.
    if "accuracy" in one:
        total = max(total, total - halves * rest + one["accuracy"])
    print("estimate from the counts: %s per Wine%s; %s in all (%d Wine%s%s)" % (
        ", ".join("%s %.0f min" % (k, v / 60) for k, v in one.items()),
        "" if "accuracy" not in one else
        " (the accuracy countdowns%s beside the rest)" % (" of both Wines" if halves == 2 else ""),
        "%.0f min" % (total / 60), halves, "s" if halves > 1 else "",
        "" if halves == 1 or chroot_ready else ", with the chroot set up"), flush=True)


def wine_part(args, wanted):
    import winehost
    rig = winehost.setup()
    import alarm
    import cpu
    import launch
    import memory
    rig.require()
    x = rig.Xvfb()
    try:
        rig.ensure_template(x.display)
        if "launch" in wanted:
            family("launch", lambda: launch.report(x, args.launches))
        if "cpu" in wanted:
            family("CPU", lambda: cpu.report(x, args.cpu_runs, args.cpu_seconds, args.cpu_settle,
                                             not args.no_trials))
        if "memory" in wanted:
            family("memory", lambda: memory.report(x, args.alarm_cycles, args.menu_cycles,
                                                   args.memory_processes))
        if "alarm" in wanted:
            family("alarm", lambda: alarm.report(x, args.alarm_runs, args.delay_runs,
                                                 args.delay_window, args.first_alarms,
                                                 args.silences))
        if "accuracy" in wanted:
            family("accuracy", lambda: alarm.accuracy_report(
                x, [float(m) for m in args.accuracy_minutes.split(",")]))
    finally:
        rig.reap()
        x.stop()


COUNTS = ("launches", "cpu_runs", "cpu_seconds", "cpu_settle", "alarm_runs", "delay_runs",
          "delay_window", "first_alarms", "silences", "accuracy_minutes", "alarm_cycles",
          "menu_cycles", "memory_processes")


def passed_on(args, only):
    """The options for the run inside the chroot: the same counts, these
    families."""
    out = []
    for name in COUNTS:
        out += ["--" + name.replace("_", "-"), str(getattr(args, name))]
    out += ["--only", ",".join(f for f in FAMILIES if f in only)]
    return out + (["--no-wine"] if args.no_wine else []) + (["--no-trials"] if args.no_trials else [])


def copy_into(into, files, extra=()):
    """The files measured, under their names, and `extra` by their own
    names, into a fresh folder."""
    if into.exists():
        shutil.rmtree(into)
    for name, path in list(files.items()) + [(Path(p).name, p) for p in extra]:
        (into / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(path, into / name)


def copy_in(chroot, files):
    copy_into(chroot.path("/root/" + MEASURED), files)


def debian13_half(args, chroot, files, only):
    """The Debian 13 half, after this one: the files measured here copied in,
    bench/run.py run inside on them (the families `only`). Returns its
    column, or None."""
    copy_in(chroot, files)
    BUILD.parent.mkdir(parents=True, exist_ok=True)
    log_path = BUILD.parent / "bench-debian13.log"
    step("Debian 13 half")
    print("  debian13: bench/run.py runs inside on the files measured here; its output goes to %s"
          % log_path, flush=True)
    started = time.monotonic()
    result = chroot.path("/root/figures.json")
    # An earlier run's figures are not this one's.
    if result.exists():
        result.unlink()
    with open(log_path, "w") as log:
        code = chroot.run(["python3", "bench/run.py", "--json", "/root/figures.json",
                           "--measured", "/root/" + MEASURED] + passed_on(args, only),
                          stdout=log, stderr=subprocess.STDOUT, check=False).returncode
    print("  Debian 13 half took %.0f s" % (time.monotonic() - started), flush=True)
    if not result.exists():
        missed.append("the Debian 13 half (no figures, exit code %d; see %s)" % (code, log_path))
        return None
    other = json.loads(result.read_text())
    missed.extend("%s (Debian 13)" % m for m in other["missed"])
    print("  Debian 13 half: load average at start %s, at end %s" % tuple(other["load"]))
    return ("%s (%s)" % (other["wine"], other["system"]), other["figures"], other["load"],
            other.get("took", []))


def split_cpus():
    """(the countdowns' CPUs, everyone else's): the last fifth of the CPUs
    this process may use for the countdowns, when there are four or more;
    all of them for both otherwise."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return set(cpus), set(cpus)
    kept = max(1, len(cpus) // 5)
    return set(cpus[-kept:]), set(cpus[:-kept])


def cpu_list(cpus):
    return ",".join(str(c) for c in sorted(cpus))


# The line alarm.accuracy_report prints once every countdown runs.
COUNTING = "every countdown runs"


def start_countdowns(args, chroot, files, cpus):
    """Starts the accuracy countdowns of this Wine and, with a chroot, of the
    Debian 13 one, each as bench/run.py --no-build in a process pinned to
    `cpus`, with a folder of its own (its copy of the files measured, the
    rig's probe, its prefixes), so that nothing the other families build,
    copy or kill touches them. Returns what finish_countdowns reads."""
    def pinned():
        os.sched_setaffinity(0, cpus)
    extra = [WIN_DIR / "probe.exe", WIN_DIR / "rawexec.exe"]
    started = []
    own = BUILD.parent / "bench-accuracy"
    if own.exists():
        shutil.rmtree(own)
    copy_into(own / MEASURED, files, extra)
    log_path = BUILD.parent / "bench-accuracy.log"
    log = open(log_path, "w")
    proc = subprocess.Popen(
        [sys.executable, HERE / "run.py", "--no-build", "--measured", own / MEASURED,
         "--json", own / "accuracy.json"] + passed_on(args, {"accuracy"}),
        env=dict(os.environ, ORVANE_BENCH_BUILD=str(own / "bench"),
                 ORVANE_WIN_DIR=str(own / MEASURED), ORVANE_E2E_WORK=str(own / "wine")),
        stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=pinned)
    started.append({"where": "here", "proc": proc, "log": log, "log path": log_path,
                    "result": own / "accuracy.json"})
    if chroot is not None:
        inside = "/root/bench-accuracy"
        if chroot.path(inside).exists():
            shutil.rmtree(chroot.path(inside))
        copy_into(chroot.path(inside + "/" + MEASURED), files, extra)
        log_path = BUILD.parent / "bench-debian13-accuracy.log"
        log = open(log_path, "w")
        proc = chroot.popen(
            ["python3", "bench/run.py", "--no-build", "--measured", inside + "/" + MEASURED,
             "--json", inside + "/accuracy.json"] + passed_on(args, {"accuracy"}),
            env=["ORVANE_BENCH_BUILD=%s/bench" % inside,
                 "ORVANE_WIN_DIR=%s/%s" % (inside, MEASURED), "ORVANE_E2E_WORK=%s/wine" % inside],
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=pinned)
        started.append({"where": "Debian 13", "proc": proc, "log": log, "log path": log_path,
                        "result": chroot.path(inside + "/accuracy.json")})
    for c in started:
        print("  accuracy countdowns (%s) on CPUs %s; output in %s"
              % (c["where"], cpu_list(cpus), c["log path"]), flush=True)
    return started


def wait_counting(countdowns):
    """Waits until every countdown runs (or its run has ended), so that
    their set-up is not measured beside the other families."""
    step("Accuracy countdowns set up")
    began = time.monotonic()
    for c in countdowns:
        while c["proc"].poll() is None and COUNTING not in c["log path"].read_text(errors="replace"):
            if time.monotonic() - began > 900:
                print("  the countdowns (%s) still not set up after 15 min; going on" % c["where"])
                break
            time.sleep(1)
        print("  countdowns (%s): %s after %.0f s" % (
            c["where"], "running" if c["proc"].poll() is None else
            "their run ended with %d" % c["proc"].returncode, time.monotonic() - began), flush=True)


def finish_countdowns(countdowns, columns):
    """Waits for the countdowns' runs and puts their figures in the columns
    (here, then Debian 13)."""
    step("Accuracy countdowns")
    for k, c in enumerate(countdowns):
        code = c["proc"].wait()
        c["log"].close()
        if not c["result"].exists():
            missed.append("the accuracy countdowns (%s; no figures, exit code %d; see %s)"
                          % (c["where"], code, c["log path"]))
            continue
        got = json.loads(c["result"].read_text())
        found = [f for f in got["figures"] if f["key"].startswith("accuracy")]
        print("  %s (%s): %s" % (c["where"], got["wine"], "; ".join(
            "%s: %s" % (f["what"], f["text"]) for f in found)), flush=True)
        if k == 0:
            FIGURES.extend(found)
            TOOK.extend(got.get("took", []))
            missed.extend(f["what"] for f in found if f["ok"] is False)
            continue
        if len(columns) < 2:
            columns.append(("%s (%s)" % (got["wine"], got["system"]), [], got["load"], []))
        columns[1][1].extend(found)
        columns[1][3].extend(got.get("took", []))
        missed.extend("%s (Debian 13)" % f["what"] for f in found if f["ok"] is False)


def stop_countdowns(countdowns):
    for c in countdowns:
        if c["proc"].poll() is None:
            c["proc"].kill()
            c["proc"].wait()
        c["log"].close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", help="these families alone, by comma: " + ", ".join(FAMILIES))
    parser.add_argument("--launches", type=int, default=8)
    parser.add_argument("--cpu-runs", type=int, default=5)
    parser.add_argument("--cpu-seconds", type=int, default=30)
    parser.add_argument("--cpu-settle", type=float, default=5.0,
                        help="seconds the programs run before the CPU window opens")
    parser.add_argument("--no-trials", action="store_true",
                        help="skip the CPU runs of the trial builds")
    parser.add_argument("--alarm-runs", type=int, default=4,
                        help="alarms swept over the whole tick per preset, after each first")
    parser.add_argument("--delay-runs", type=int, default=3,
                        help="fresh processes of each, sweeping the tick's last ms for the delay")
    parser.add_argument("--delay-window", type=int, default=25,
                        help="the last ms of the tick swept in 1-ms steps")
    parser.add_argument("--first-alarms", type=int, default=8,
                        help="first alarms of fresh processes, of each")
    parser.add_argument("--silences", type=int, default=5,
                        help="looping alarms stopped by a key, for the time to silence")
    parser.add_argument("--accuracy-minutes", default="10,60",
                        help="countdowns whose alarm is set against the wall clock, by comma")
    parser.add_argument("--alarm-cycles", type=int, default=200)
    parser.add_argument("--menu-cycles", type=int, default=100,
                        help="openings of the menu and of the about box")
    parser.add_argument("--memory-processes", type=int, default=5,
                        help="fresh processes of each whose memory at start is read")
    parser.add_argument("--exe", help="measure this orvane.exe (a planted fault, say) instead")
    parser.add_argument("--measured", help=argparse.SUPPRESS)
    parser.add_argument("--no-build", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--estimate", action="store_true",
                        help="print the estimate of the time the counts take, and stop")
    parser.add_argument("--no-wine", action="store_true", help="skip the Wine measurements")
    parser.add_argument("--debian13", action="store_true",
                        help="measure in a Debian 13 chroot afterwards, and print both")
    parser.add_argument("--debian13-root", help="a chroot folder to make or use again, kept")
    parser.add_argument("--debian13-only", action="store_true",
                        help="with --debian13 or --debian13-root, measure under Wine only there "
                        "(a half to measure again)")
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()
    wanted = set(FAMILIES if not args.only else args.only.split(","))
    if wanted - set(FAMILIES):
        parser.error("no such family: %s" % ", ".join(sorted(wanted - set(FAMILIES))))
    if args.no_wine:
        wanted -= set(WINE_FAMILIES)
    if wanted & set(WINE_FAMILIES):
        ensure_pillow()
    halves = 2 if (args.debian13 or args.debian13_root) else 1
    import debian13
    ready_root = args.debian13_root and (Path(args.debian13_root) / debian13.READY).exists()
    if not args.measured:
        print_estimate(args, wanted, halves, ready_root)
    if args.estimate:
        return 0
    started = time.monotonic()
    load_start = loadavg()
    print("machine: %d CPUs shown (nproc), %s; %s, %s" % (
        os.cpu_count() or 0, cpu_model(), system_name(), wine_version()))
    print("load average at start: %s" % load_start, flush=True)
    chroot = None
    countdowns = []
    if args.debian13 or args.debian13_root:
        import debian13
        step("Debian 13 chroot")
        chroot = debian13.Chroot(REPO, args.debian13_root).__enter__()
    try:
        import builds
        import size_tick
        if not args.no_build:
            builds.build()
        exe = Path(args.exe).resolve() if args.exe else WIN_DIR / "orvane.exe"
        if args.measured:
            exe = use_measured(args.measured)
        os.environ["ORVANE_EXE"] = str(exe)
        files = measured_files(exe)
        identity(exe, files)
        # The countdowns in the background unless this is their own run.
        background = "accuracy" in wanted and not args.no_build
        if background:
            step("Accuracy countdowns started")
            counting_cpus, other_cpus = split_cpus()
            os.sched_setaffinity(0, other_cpus)
            print("  everything else on CPUs %s" % cpu_list(other_cpus), flush=True)
            countdowns = start_countdowns(args, chroot, files, counting_cpus)
        if "size" in wanted:
            size_tick.size_report(exe)
        if "tick" in wanted:
            size_tick.tick_report()
        first = wanted - {"accuracy"} if background else wanted
        if countdowns:
            wait_counting(countdowns)
        if first & set(WINE_FAMILIES) and not args.debian13_only:
            wine_part(args, first)
        load_end = loadavg()
        columns = [("%s (%s)" % (wine_version(), system_name()), FIGURES, (load_start, load_end),
                    TOOK)]
        if chroot is not None and first:
            other = debian13_half(args, chroot, files, first)
            if other is not None:
                columns.append(other)
        if countdowns:
            finish_countdowns(countdowns, columns)
            load_end = loadavg()
            columns[0] = columns[0][:2] + ((load_start, load_end), TOOK)
    finally:
        stop_countdowns(countdowns)
        if chroot is not None:
            chroot.close()
    step("Figures")
    print(table([(h, f) for h, f, _, _ in columns]))
    print()
    for heading, _, load, took in columns:
        load = load or ("not read", "not read")
        print("load average during %s: %s at its start, %s at its end" % (heading, load[0], load[1]))
        print("time taken there, by family: %s" % (", ".join(
            "%s %.1f min" % (name, seconds / 60) for name, seconds in took) or "none measured"))
    if args.json:
        # "figures" are this system's; "columns" every column printed.
        Path(args.json).write_text(json.dumps({
            "wine": wine_version(), "system": system_name(), "figures": FIGURES,
            "missed": missed, "load": [load_start, load_end], "took": TOOK,
            "columns": [{"heading": h, "figures": f, "load": load, "took": took}
                        for h, f, load, took in columns]}, indent=1))
    print("bench took %.0f s; %s" % (time.monotonic() - started,
                                     "every target met" if not missed
                                     else "targets missed: " + "; ".join(missed)))
    return 0 if not missed else 1


if __name__ == "__main__":
    sys.exit(main())
