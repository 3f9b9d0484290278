#!/usr/bin/env python3
"""Makes the README's screenshot: the real window under Wine, showing a
stored preset of 00:25:00, cropped to the window and a small margin.

    python3 bench/screenshot.py docs/screenshot.png

Needs build/win/orvane.exe and probe.exe (scripts/build.sh) and the tools of
the end-to-end rig. The picture is checked pixel for pixel against the face
it must show before it is written.
"""
import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
os.environ.setdefault("ORVANE_E2E_WORK", str(REPO / "build" / "bench" / "wine"))
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import face  # noqa: E402
import rig  # noqa: E402

MARGIN = 12
PRESET = "00:25:00"


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: screenshot.py OUT.png\n")
        return 2
    out = Path(sys.argv[1]).resolve()
    rig.require()
    x = rig.Xvfb()
    rig.ensure_template(x.display)
    with rig.Session("screenshot", x) as session:
        session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                            rig.stored_value("ResetValue", face.seconds_of(PRESET) * 1000)])
        app = rig.Orvane(session).launch()
        app.wait_face(PRESET)
        wx, wy = app.position()
        wrong, examples = face.face_mismatches(app.face_shot(), PRESET)
        if wrong:
            raise AssertionError("the face is not %s: %d wrong pixels, e.g. %s" % (PRESET, wrong, examples))
        w, h = rig.WINDOW_SIZE
        image = x.screenshot(wx - MARGIN, wy - MARGIN, w + 2 * MARGIN, h + 2 * MARGIN)
    rig.reap()
    x.stop()
    out.parent.mkdir(parents=True, exist_ok=True)
    # Pillow writes no time stamps into a PNG: the same picture gives the
    # same file.
    image.save(out, "PNG")
    print("%s: %dx%d" % (out, image.width, image.height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
