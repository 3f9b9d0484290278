#!/usr/bin/env python3
"""Makes the release files from a built orvane.exe and prints their SHA-256:

    release.py --version V --source DIR --exe orvane.exe --out DIR

- orvane-V-win32.zip: orvane.exe, README.md and LICENSE;
- orvane-V-setup.exe: the per-user installer (installer/orvane.nsi);
- SHA256SUMS: the three files' hashes, as `sha256sum` prints them;
- the manifests for winget and Scoop (scripts/manifests.py), with the
  files fetched from --download-url (by default the maker's site).

Two runs on the same sources give the same bytes: the zip's entries are
sorted, carry the time of SOURCE_DATE_EPOCH (by default the date of the
commit checked out), the ordinary mode rw-r--r-- and no extra fields; the
installer stores no file dates.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import manifests


def fail(message):
    sys.stderr.write("release: error: %s\n" % message)
    sys.exit(1)


def source_date_epoch(source):
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if not value:
        try:
            value = subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"],
                                   check=True, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL).stdout.decode().strip()
        except (OSError, subprocess.CalledProcessError):
            fail("no SOURCE_DATE_EPOCH and %s is not a git checkout: set SOURCE_DATE_EPOCH "
                 "to the release commit's time (git log -1 --format=%%ct)" % source)
    if not value.isdigit():
        fail("SOURCE_DATE_EPOCH is not a number of seconds: %r" % value)
    return int(value)


def make_zip(path, files, epoch):
    # Zip times are local times without a zone, from 1980 on, in 2-s steps:
    # the commit's UTC time stands for every file.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    tmp = path.with_suffix(".tmp")
    with zipfile.ZipFile(tmp, "w") as z:
        for name, source in sorted(files.items()):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            # Made on Unix with mode rw-r--r--, as unzip then gives it (zipfile
            # would put rw------- for a mode of 0); no owner is stored.
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            z.writestr(info, Path(source).read_bytes(), compresslevel=9)
    tmp.replace(path)


def make_installer(path, version, source, exe):
    makensis = shutil.which("makensis")
    if makensis is None:
        fail("makensis not found: install Debian's nsis package (scripts/deps.sh does)")
    p = subprocess.run([makensis, "-V2", "-NOCD", "-DVERSION=" + version,
                        "-DSOURCE=" + str(source), "-DEXE=" + str(exe), "-DOUTFILE=" + str(path),
                        str(source / "installer" / "orvane.nsi")],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("makensis failed with exit code %d" % p.returncode)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--exe", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--download-url", default=manifests.DOWNLOAD_URL)
    args = parser.parse_args()
    source, out = args.source.resolve(), args.out.resolve()
    epoch = source_date_epoch(source)
    out.mkdir(parents=True, exist_ok=True)

    made = [out / "orvane.exe"]
    shutil.copyfile(args.exe, made[0])
    made.append(out / ("orvane-%s-win32.zip" % args.version))
    make_zip(made[-1], {"orvane.exe": args.exe, "README.md": source / "README.md",
                        "LICENSE": source / "LICENSE"}, epoch)
    made.append(out / ("orvane-%s-setup.exe" % args.version))
    make_installer(made[-1], args.version, source, args.exe.resolve())

    sums = "".join("%s  %s\n" % (hashlib.sha256(f.read_bytes()).hexdigest(), f.name)
                   for f in made)
    (out / "SHA256SUMS").write_text(sums)
    manifests.write(out, args.version, args.download_url)
    print("Release files in %s (SOURCE_DATE_EPOCH=%d), SHA-256:" % (out, epoch))
    sys.stdout.write(sums)
    return 0


if __name__ == "__main__":
    sys.exit(main())
