"""The native stand-in against Wine: the same scripted cases (conform/conform.cpp)
run as conform.exe under Wine and as conform_native against the stand-in,
and their outputs must be equal line for line."""
import difflib
import os
import re
import shutil
from pathlib import Path

import pytest

import rig

NATIVE = os.environ.get("ORVANE_CONFORM_NATIVE")
EXE = rig.WIN_DIR / "conform.exe"
MARKER = rig.WIN_DIR / "marker.dll"

# Where a Wine differs from what Windows documents, and so from the stand-in,
# which follows Windows (tests/e2e/README.md, EXCLUDED): Wine's major version
# -> {what that Wine prints: what Windows, and the stand-in, give}. Only that
# exact line is let through, and only on that Wine.
ON_EVERY_WINE = {
    # Wine keeps a key's values sorted by name; Windows lists them as written.
    "values written ResetValue LoopSound xpos ypos, listed: LoopSound ResetValue xpos ypos":
        "values written ResetValue LoopSound xpos ypos, listed: ResetValue LoopSound xpos ypos",
    "values then RESETVALUE and Added, listed: Added LoopSound ResetValue xpos ypos":
        "values then RESETVALUE and Added, listed: ResetValue LoopSound xpos ypos Added",
    # Wine wraps a position past 4 GB without a high part; Windows fails.
    "seek another past 4 GB: at=0x8": "seek another past 4 GB: failed",
    # Wine shares an icon per size; Windows gives back the first one loaded.
    "icon app shared again without a size on blue: drawn=1 hash=ca11fb8c colours: 0000ff:1892"
    " 000000:176 ff0000:332 ffffff:261 ffff00:12 000080:26 808080:5":
        "icon app shared again without a size on blue: drawn=1 hash=c86b7048 colours: 0000ff:2496"
        " 000000:82 ff0000:68 ffffff:47 ffff00:4 000080:7",
}
EXCLUDED = {
    8: dict(ON_EVERY_WINE),
    10: dict(ON_EVERY_WINE, **{
        "erase show-paint: painted=1 erased-in-beginpaint=1":
            "erase show-paint: painted=1 erased-in-beginpaint=0"}),
}


def wine_major():
    rc, out, _ = rig.run(["wine", "--version"], timeout=30)
    m = re.match(r"wine-(\d+)\.", out.strip())
    assert rc == 0 and m, "wine --version: %r" % out
    return int(m.group(1))


def test_same_observations(session):
    for need, what in ((NATIVE and Path(NATIVE), "ORVANE_CONFORM_NATIVE (conform_native)"),
                       (EXE, str(EXE)), (MARKER, str(MARKER))):
        if not need or not need.is_file():
            pytest.fail("cannot run, missing: " + what)
    # Its windows unmanaged, like the program's: exact rectangles, and Wine
    # moves the X focus itself.
    session.seed_registry(r"HKCU\Software\Wine\AppDefaults\conform.exe\X11 Driver",
                          ['"Managed"="N"'])
    # A stranger's DLL beside the program and one in the current folder, for
    # the DLL search; each leaves <its path>.loaded when it is loaded.
    folder = session.dir / "program"
    folder.mkdir()
    exe = folder / "conform.exe"
    shutil.copy(EXE, exe)
    plants = (folder / "beside.dll", session.cwd / "incwd.dll")
    for plant in plants:
        shutil.copy(MARKER, plant)
    rc, wine_out, err = session.wine(exe, timeout=120)
    assert rc == 0, "conform.exe failed (%d): %s" % (rc, err)
    native_dir = session.dir / "native"
    native_dir.mkdir()
    rc, native_out, err = rig.run([NATIVE], timeout=60, cwd=native_dir)
    assert rc == 0, "conform_native failed (%d): %s" % (rc, err)
    # Kept with the diagnostics of a failure.
    (session.dir / "conform-wine.log").write_text(wine_out)
    (session.dir / "conform-native.log").write_text(native_out)
    allowed = EXCLUDED.get(wine_major(), {})
    wine_lines = [allowed.get(line, line) for line in wine_out.splitlines()]
    native_lines = native_out.splitlines()
    assert "# end" in wine_lines, "conform.exe did not finish:\n" + wine_out
    if wine_lines != native_lines:
        diff = difflib.unified_diff(wine_lines, native_lines, "wine", "stand-in", lineterm="")
        pytest.fail("the stand-in differs from Wine:\n" + "\n".join(diff))
    loaded = [p.name for p in plants if Path(str(p) + ".loaded").exists()]
    assert not loaded, "the cases loaded a planted DLL: %s" % loaded
    # The plants are where a plain search finds them, so that "not found"
    # above came from the narrowed search.
    rc, out, err = session.wine(exe, "load", *[p.name for p in plants], timeout=60)
    assert rc == 0, "conform.exe load failed (%d): %s" % (rc, err)
    assert out.splitlines() == ["load %s: loaded=1" % p.name for p in plants], out
    for plant in plants:
        assert Path(str(plant) + ".loaded").exists(), "%s did not run" % plant
