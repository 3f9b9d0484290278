#!/usr/bin/env python3
"""Builds the release twice and checks that the files are the same bytes, and
that the zip is there and unzip, run under umask 077, gives its files the
mode rw-r--r--.

    reproducible.py SOURCE WORK

The two builds differ in all that must not matter: the folder of the sources
and of the build, the time of the build (seconds apart), the sources' file
times, the time zone and the umask. Each copy of the sources is a git
checkout of its own with one commit of the source's commit time, so that the
release step takes its time from git, as it does in a clone; nothing else in
the build sees SOURCE_DATE_EPOCH. What the files carry is checked in each
build too (contents.py).
"""
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import contents

BUILDS = [
    # folder name, time zone, umask, sources' file time (None: as copied)
    ("a", "UTC", 0o022, None),
    ("second-build/with a longer path", "Asia/Kolkata", 0o077, 1000000000),
]


def commit_time(source):
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        return value
    try:
        return subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    except (OSError, subprocess.CalledProcessError):
        return "1700000000"  # not a checkout: any fixed time does


def copy_sources(source, target, stamp):
    shutil.copytree(source, target, symlinks=True,
                    ignore=lambda d, names: [n for n in names if n in (".git", "__pycache__")
                                             or (Path(d) == source and n == "build")])
    if stamp is not None:
        for path in [target] + list(target.rglob("*")):
            os.utime(path, (stamp, stamp), follow_symlinks=False)


def commit(src, epoch):
    env = dict(os.environ, GIT_AUTHOR_NAME="release test", GIT_AUTHOR_EMAIL="test@invalid",
               GIT_COMMITTER_NAME="release test", GIT_COMMITTER_EMAIL="test@invalid",
               GIT_AUTHOR_DATE="@%s +0000" % epoch, GIT_COMMITTER_DATE="@%s +0000" % epoch)
    for args in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "release test"]):
        subprocess.run(["git", "-C", str(src)] + args, env=env, check=True,
                       stdout=subprocess.DEVNULL)


def build(source, work, name, tz, umask, stamp, epoch):
    src = work / name / "orvane"
    out = work / name / "build"
    copy_sources(source, src, stamp)
    commit(src, epoch)
    env = dict(os.environ, TZ=tz)
    env.pop("SOURCE_DATE_EPOCH", None)
    p = subprocess.run(["sh", str(src / "scripts" / "release.sh"), str(out)], env=env,
                       preexec_fn=lambda: os.umask(umask),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    print("-- build in %s (TZ=%s, umask %03o):" % (out, tz, umask))
    print(p.stdout.decode("utf-8", "replace"), end="", flush=True)
    if p.returncode != 0:
        sys.exit("release build in %s failed with exit code %d" % (out, p.returncode))
    return out / "release"


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def unpacked_modes(release, target):
    """What is wrong with the release's zip as unzip unpacks it under the
    strictest umask: missing, empty, or a file that comes out other than
    rw-r--r-- (which a zip without Unix modes gives, as rw-------)."""
    zips = sorted(release.glob("orvane-*-win32.zip"))
    if len(zips) != 1:
        return ["not one orvane-*-win32.zip in %s: %s" % (release, [z.name for z in zips])]
    with zipfile.ZipFile(zips[0]) as z:
        names = sorted(i.filename for i in z.infolist())
    target.mkdir(parents=True)
    p = subprocess.run(["unzip", "-q", str(zips[0]), "-d", str(target)],
                       preexec_fn=lambda: os.umask(0o077),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        return ["unzip %s failed: %s" % (zips[0].name, p.stdout.decode("utf-8", "replace"))]
    out = sorted(str(f.relative_to(target)) for f in target.rglob("*") if f.is_file())
    if not names or out != names:
        return ["%s holds %s, unzip gave %s" % (zips[0].name, names, out)]
    return ["%s: %s unpacks with mode %03o, not rw-r--r--" % (zips[0].name, n, mode)
            for n in names for mode in [(target / n).stat().st_mode & 0o777] if mode != 0o644]


def main():
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if work.exists():
        shutil.rmtree(work)
    epoch = commit_time(source)
    releases, started = [], []
    for name, tz, umask, stamp in BUILDS:
        # Build times at least two seconds apart: zip times have 2-s steps.
        if started and time.time() - started[-1] < 2.1:
            time.sleep(2.1 - (time.time() - started[-1]))
        started.append(time.time())
        releases.append(build(source, work, name, tz, umask, stamp, epoch))

    first, second = releases
    names = sorted(p.name for p in first.iterdir())
    wrong = []
    if names != sorted(p.name for p in second.iterdir()):
        wrong.append("different files: %s and %s" % (
            names, sorted(p.name for p in second.iterdir())))
    for name in names:
        a, b = (first / name).read_bytes(), (second / name).read_bytes() if (second / name).exists() else b""
        if a != b:
            wrong.append("%s differs from byte %d on (%d and %d bytes)" % (
                name, first_difference(a, b), len(a), len(b)))
    # What the release step prints and writes must be the files' hashes.
    for release in releases:
        for line in (release / "SHA256SUMS").read_text().splitlines():
            digest, name = line.split("  ", 1)
            if hashlib.sha256((release / name).read_bytes()).hexdigest() != digest:
                wrong.append("SHA256SUMS in %s is wrong for %s" % (release, name))
    carried = []
    for release in releases:
        # work/NAME/build/release, built from work/NAME/orvane
        carried += ["%s: %s" % (release, p)
                    for p in contents.problems(release.parent.parent / "orvane", release)]
    # The zip's entries unpack with an ordinary mode on Unix, not rw-------.
    wrong += unpacked_modes(first, work / "unpacked")
    if wrong:
        print("NOT reproducible:\n  " + "\n  ".join(wrong))
    if carried:
        print("release contents wrong:\n  " + "\n  ".join(carried))
    if wrong or carried:
        return 1
    print("both builds gave the same %d files: %s" % (len(names), ", ".join(names)))
    print("in each, the zip and the installer carry orvane.exe, README.txt and LICENSE,"
          " and the zip names its commit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
