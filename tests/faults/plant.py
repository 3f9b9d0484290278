#!/usr/bin/env python3
"""Plants one fault at a time in the program and runs the native suite.

Each fault is a small edit of one program source (faults.txt). The sources
are copied to a scratch tree first, so the working tree never holds a planted
fault. For each fault the unit tests and a short robustness run are built and
run; the fault is "caught" when either fails (or the build fails), and
"SURVIVED" otherwise. Not part of the test command.

    python3 tests/faults/plant.py              # every fault
    python3 tests/faults/plant.py tick-order   # faults whose name contains a word
"""
import concurrent.futures
import os
import queue
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faults.txt")
COPIED = ("CMakeLists.txt", "app", "display", "notify", "res", "tests", "cmake")


def read_faults():
    """faults.txt: blocks of `== name: file`, the lines to find, `--`, the
    lines to put in their place, separated by a line `==`."""
    faults, block = [], None
    with open(FAULTS) as f:
        for line in f.read().split("\n"):
            if line.startswith("== ") and ":" in line:
                name, path = line[3:].split(":", 1)
                block = {"name": name.strip(), "file": path.strip(), "find": [], "put": []}
                part = "find"
            elif line == "==":
                faults.append(block)
                block = None
            elif block is not None and line == "--":
                part = "put"
            elif block is not None:
                block[part].append(line)
    return faults


def run(args, cwd, timeout=600):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=timeout)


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


def build_targets(build):
    return run(["cmake", "--build", build, "-j", "2", "--target", "unit_tests", "robustness"],
               build)


def verdict_of(fault, src, build):
    path = os.path.join(src, fault["file"])
    original = open(path).read()
    find, put = "\n".join(fault["find"]), "\n".join(fault["put"])
    if original.count(find) != 1:
        return "NOT APPLIED (the lines to find occur %d times)" % original.count(find)
    with open(path, "w") as f:
        f.write(original.replace(find, put))
    try:
        if build_targets(build).returncode != 0:
            return "caught (does not build)"
        tests = os.path.join(build, "tests")
        unit = run([os.path.join(tests, "unit_tests"), "--gtest_brief=1"], tests)
        failed = [l.split("]", 1)[1].split("(")[0].split(",")[0].strip()
                  for l in unit.stdout.splitlines() if l.startswith("[  FAILED  ]")]
        failed = sorted(set(f for f in failed if f and "listed below" not in f))
        if unit.returncode != 0:
            shown = ", ".join(failed[:3]) or "a crash"
            more = " and %d more" % (len(failed) - 3) if len(failed) > 3 else ""
            return "caught by " + shown + more
        if run([os.path.join(tests, "robustness"), "--events", "20000"], tests).returncode:
            return "caught by the robustness driver"
        return "SURVIVED"
    except subprocess.TimeoutExpired:
        return "caught (timed out)"
    finally:
        with open(path, "w") as f:
            f.write(original)


def main():
    words = sys.argv[1:]
    faults = [f for f in read_faults() if not words or any(w in f["name"] for w in words)]
    workers = max(1, min(len(faults), (os.cpu_count() or 2) // 2))
    scratch = tempfile.mkdtemp(prefix="orvane-faults-")
    trees = queue.Queue()
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for tree in pool.map(prepare, [os.path.join(scratch, str(i)) for i in range(workers)]):
            trees.put(tree)

        def one(fault):
            tree = trees.get()
            try:
                return fault["name"], verdict_of(fault, *tree)
            finally:
                trees.put(tree)

        results = list(pool.map(one, faults))
    shutil.rmtree(scratch)
    for name, verdict in results:
        print("%-36s %s" % (name, verdict))
    survived = [name for name, verdict in results if not verdict.startswith("caught")]
    if survived:
        print("\nnot caught: " + " ".join(survived))


if __name__ == "__main__":
    main()
