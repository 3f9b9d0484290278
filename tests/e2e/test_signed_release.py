"""The signed release that tests/release/signing.py makes with a throwaway
authority: setup installs a signed orvane.exe and a signed uninstaller, whose
signatures verify; the program runs, and the uninstaller removes it all."""
import os
import re
import subprocess
from pathlib import Path

import pytest

import rig

RELEASE = Path(os.environ.get("ORVANE_SIGNED_RELEASE") or
               rig.REPO / "build" / "native" / "signed-release" / "b" / "build" / "release")
CA = Path(os.environ.get("ORVANE_SIGNED_CA") or RELEASE.parents[2] / "pki" / "ca.pem")
FILES = {"orvane.exe", "README.txt", "LICENSE", "uninstall.exe"}


def verified(path):
    """Whether the signature and its timestamp verify against the test's
    authority; osslsigncode ends "Succeeded" even when the timestamp failed.
    Its certificates name a revocation list that no one serves (2.9 would
    fetch it unless told not to; 2.5 has no such option and does not)."""
    offline = subprocess.run(["osslsigncode", "--help"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True).stdout
    p = subprocess.run(["osslsigncode", "verify", "-CAfile", str(CA), "-TSA-CAfile", str(CA)]
                       + (["-ignore-crl"] if "-ignore-crl" in offline else []) + ["-in", str(path)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = p.stdout.split("\n")
    return (p.returncode == 0 and "Timestamp Server Signature verification: ok" in lines
            and not [line for line in lines if "failed" in line.lower()]), p.stdout[-1500:]


def local_app_data(session):
    text = (session.prefix / "user.reg").read_text("ascii", "replace")
    header = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders]"
    section = text.split(header, 1)[1].split("\n[", 1)[0]
    return re.search(r'^"Local AppData"="(.*)"$', section, re.M).group(1).replace("\\\\", "\\")


def test_signed_setup_installs_runs_and_uninstalls(session, program):
    setups = sorted(RELEASE.glob("orvane-*-setup.exe"))
    if not setups or not CA.is_file():
        pytest.fail("no signed release in %s: the release_signing test makes it" % RELEASE)
    setup = setups[0]
    ok, out = verified(setup)
    assert ok, out
    session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
    win_dir = local_app_data(session) + r"\Programs\Orvane"
    drive, _, rest = win_dir.partition(":\\")
    folder = session.prefix / ("drive_" + drive.lower()) / rest.replace("\\", "/")

    assert session.wine(setup, "/S", timeout=60)[0] == 0
    assert {f.name for f in folder.iterdir()} == FILES
    assert (folder / "orvane.exe").read_bytes() == (RELEASE / "orvane.exe").read_bytes()
    for name in ("orvane.exe", "uninstall.exe"):
        ok, out = verified(folder / name)
        assert ok, "installed %s: %s" % (name, out)

    program.launch(exe=folder / "orvane.exe")
    program.wait_face("00:00:00", 5)
    rc, out, err = session.wine("taskkill", "/im", rig.EXE_NAME)
    assert rc == 0, out + err
    assert program.proc.wait(10) == 0

    assert session.wine(folder / "uninstall.exe", "/S", "_?=" + win_dir, timeout=60)[0] == 0
    # Only the uninstaller's own file may stay a moment, and with it the folder.
    left = {f.name for f in folder.iterdir()} if folder.exists() else set()
    assert left <= {"uninstall.exe"}, "program files left: %s" % sorted(left)
    assert session.reg_values(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
                              r"\Orvane") is None, "uninstall entry left"
