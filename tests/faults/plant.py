#!/usr/bin/env python3
"""Plants one fault at a time in the program and runs the native suite.

Each fault is a small edit of one program source (faults.txt). The sources
are copied to a scratch tree first, so the working tree never holds a planted
fault. For each fault the unit tests and a short robustness run are built and
run; the fault is caught when either fails. A fault that does not build,
or whose build does not finish in time, tests nothing: it counts as not
applied, like one whose lines are not found. Tests that do not finish in time
with the fault built in count as catching it: a hang is a failure.

faults.txt says of each fault whether it survives, and why. Printed are only
the faults whose outcome differs from that: a new survivor, a listed survivor
that a test now catches, a fault whose lines are no longer found once or
that does not build once planted. Any of
these makes the exit status 1. Not part of the test command.

    python3 tests/faults/plant.py              # every fault
    python3 tests/faults/plant.py tick-order   # faults whose name contains a word
    python3 tests/faults/plant.py -j 2         # two trees at a time (default 3)
    python3 tests/faults/plant.py --without Suite.Case   # that test left out
    python3 tests/faults/plant.py --timeout 60 # give up on a build or test run sooner
"""
import argparse
import concurrent.futures
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faults.txt")
COPIED = ("CMakeLists.txt", "app", "display", "notify", "res", "tests", "cmake")


def read_faults():
    """faults.txt: blocks of `== name: file`, an optional `Survives: reason`,
    the lines to find, `--`, the lines to put in their place, and a line `==`."""
    faults, block = [], None
    with open(FAULTS) as f:
        for line in f.read().split("\n"):
            if line.startswith("== ") and ":" in line:
                name, path = line[3:].split(":", 1)
                block = {"name": name.strip(), "file": path.strip(), "find": [], "put": [],
                         "survives": None}
                part = "find"
            elif block is not None and not block["find"] and line.startswith("Survives: "):
                block["survives"] = line[len("Survives: "):]
            elif line == "==":
                faults.append(block)
                block = None
            elif block is not None and line == "--":
                part = "put"
            elif block is not None:
                block[part].append(line)
    return faults


def run(args, cwd, timeout=600):
    """Runs a command in a process group of its own: on a timeout the whole
    group is killed, so that no compiler left behind writes an object of the
    planted source after it has been put back."""
    with subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, start_new_session=True) as p:
        try:
            out = p.communicate(timeout=timeout)[0]
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.communicate()
            raise
        return subprocess.CompletedProcess(args, p.returncode, out)


def prepare(scratch):
    """A copy of the sources and a built native tree; returns both paths."""
    src, build = os.path.join(scratch, "src"), os.path.join(scratch, "build")
    os.makedirs(src)
    for item in COPIED:
        p = os.path.join(ROOT, item)
        (shutil.copytree if os.path.isdir(p) else shutil.copy)(p, os.path.join(src, item))
    if run(["cmake", "-S", src, "-B", build], scratch).returncode != 0:
        sys.exit("cannot configure the native build")
    if build_targets(build).returncode != 0:
        sys.exit("the unplanted build fails")
    return src, build


def build_targets(build, timeout=600):
    return run(["cmake", "--build", build, "-j", "2", "--target", "unit_tests", "robustness"],
               build, timeout)


def verdict_of(fault, src, build, without, timeout):
    path = os.path.join(src, fault["file"])
    original = open(path).read()
    find, put = "\n".join(fault["find"]), "\n".join(fault["put"])
    if original.count(find) != 1:
        return "NOT APPLIED (the lines to find occur %d times)" % original.count(find)
    with open(path, "w") as f:
        f.write(original.replace(find, put))
    try:
        try:
            if build_targets(build, timeout).returncode != 0:
                return "NOT APPLIED (does not build)"
        except subprocess.TimeoutExpired:
            return "NOT APPLIED (the build timed out)"
        tests = os.path.join(build, "tests")
        unit = run([os.path.join(tests, "unit_tests"), "--gtest_brief=1"] +
                   (["--gtest_filter=-" + ":".join(without)] if without else []), tests, timeout)
        failed = [l.split("]", 1)[1].split("(")[0].split(",")[0].strip()
                  for l in unit.stdout.splitlines() if l.startswith("[  FAILED  ]")]
        failed = sorted(set(f for f in failed if f and "listed below" not in f))
        if unit.returncode != 0:
            shown = ", ".join(failed[:3]) or "a crash"
            more = " and %d more" % (len(failed) - 3) if len(failed) > 3 else ""
            return "caught by " + shown + more
        if run([os.path.join(tests, "robustness"), "--events", "20000"], tests, timeout).returncode:
            return "caught by the robustness driver"
        return "SURVIVED"
    except subprocess.TimeoutExpired:
        return "caught (the tests timed out)"
    finally:
        with open(path, "w") as f:
            f.write(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("words", nargs="*", help="only faults whose name contains a word")
    parser.add_argument("-j", type=int, default=3, help="trees built and run at a time")
    parser.add_argument("--without", action="append", default=[], metavar="TEST",
                        help="leave a unit test out (gtest pattern), to see what it catches")
    parser.add_argument("--timeout", type=float, default=600, metavar="SECONDS",
                        help="for each planted build and each test run (default 600)")
    args = parser.parse_args()
    faults = [f for f in read_faults() if not args.words or any(w in f["name"] for w in args.words)]
    if not faults:
        sys.exit("no fault matches")
    names = [f["name"] for f in faults]
    if len(set(names)) != len(names):
        sys.exit("faults.txt names a fault twice")
    workers = max(1, min(len(faults), args.j))
    scratch = tempfile.mkdtemp(prefix="orvane-faults-")
    trees = queue.Queue()
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for tree in pool.map(prepare, [os.path.join(scratch, str(i)) for i in range(workers)]):
            trees.put(tree)

        def one(fault):
            tree = trees.get()
            try:
                return fault, verdict_of(fault, *tree, args.without, args.timeout)
            finally:
                trees.put(tree)

        results = list(pool.map(one, faults))
    shutil.rmtree(scratch)
    differ, caught, survived, unapplied = 0, 0, 0, 0
    for fault, verdict in results:
        listed = fault["survives"]
        if verdict.startswith("caught"):
            caught += 1
            if listed is not None:
                differ += 1
                print("%-36s %s, but listed as surviving: %s" % (fault["name"], verdict, listed))
        elif verdict == "SURVIVED":
            survived += 1
            if listed is None:
                differ += 1
                print("%-36s SURVIVED, and no reason is listed" % fault["name"])
        else:
            differ += 1
            unapplied += 1
            print("%-36s %s" % (fault["name"], verdict))
    print("%d faults: %d caught, %d survive%s, %d not applied; %d differ from faults.txt"
          % (len(results), caught, survived, " (each with its reason)" if not differ else "",
             unapplied, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
