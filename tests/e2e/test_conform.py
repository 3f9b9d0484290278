"""The native stand-in against Wine: the same scripted cases (conform/conform.cpp)
run as conform.exe under Wine and as conform_native against the stand-in,
and their outputs must be equal line for line."""
import difflib
import os
import unittest
from pathlib import Path

import rig

NATIVE = os.environ.get("ORVANE_CONFORM_NATIVE")
EXE = rig.WIN_DIR / "conform.exe"


class StandInMatchesWine(rig.TestCase):
    launch = False

    def test_same_observations(self):
        for need, what in ((NATIVE and Path(NATIVE), "ORVANE_CONFORM_NATIVE (conform_native)"),
                           (EXE, str(EXE))):
            if not need or not need.is_file():
                self.fail("cannot run, missing: " + what)
        # Its windows unmanaged, like the program's: exact rectangles, and
        # Wine moves the X focus itself.
        rc, out, err = self.session.wine(
            "reg", "add", r"HKCU\Software\Wine\AppDefaults\conform.exe\X11 Driver", "/v",
            "Managed", "/t", "REG_SZ", "/d", "N", "/f")
        self.assertEqual(rc, 0, out + err)
        rc, wine_out, err = self.session.wine(EXE, timeout=120)
        self.assertEqual(rc, 0, "conform.exe failed (%d): %s" % (rc, err))
        rc, native_out, err = rig.run([NATIVE], timeout=60)
        self.assertEqual(rc, 0, "conform_native failed (%d): %s" % (rc, err))
        # Kept with the diagnostics of a failure.
        (self.session.dir / "conform-wine.log").write_text(wine_out)
        (self.session.dir / "conform-native.log").write_text(native_out)
        wine_lines, native_lines = wine_out.splitlines(), native_out.splitlines()
        self.assertIn("# end", wine_lines, "conform.exe did not finish:\n" + wine_out)
        if wine_lines != native_lines:
            diff = difflib.unified_diff(wine_lines, native_lines, "wine", "stand-in", lineterm="")
            self.fail("the stand-in differs from Wine:\n" + "\n".join(diff))


if __name__ == "__main__":
    unittest.main()
