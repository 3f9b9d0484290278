"""Moving the window by dragging its display, within the screen."""
import time
import unittest

import rig

MAX_X, MAX_Y = 1920 - 320, 1080 - 152
GRAB = (100, 50)  # in the display's client area


def clamp(value, top):
    return max(0, min(value, top))


class Drag(rig.TestCase):

    def drag(self, to, modifier=None):
        """Drag from GRAB to the screen point `to`; returns the pointer's
        motion."""
        start = self.app.screen_point(rig.DISPLAY_CLIENT, *GRAB)
        if modifier:
            self.app.x.xdotool("keydown", modifier)
        try:
            self.app.x.drag(start, to)
        finally:
            if modifier:
                self.app.x.xdotool("keyup", modifier)
        return to[0] - start[0], to[1] - start[1]

    def test_window_follows_the_pointer_within_the_screen(self):
        # where the pointer goes, relative to the grab point or (for the
        # edges) absolute on the screen
        cases = [
            ("small move", "by", (40, 25)),
            ("past the left and top edges", "to", (3, 2)),
            ("back in", "by", (300, 200)),
            ("past the right and bottom edges", "to", (1917, 1077)),
            ("up and left from the far corner", "by", (-250, -120)),
        ]
        for name, kind, (px, py) in cases:
            with self.subTest(name):
                x0, y0 = self.app.position()
                if kind == "by":
                    sx, sy = self.app.screen_point(rig.DISPLAY_CLIENT, *GRAB)
                    px, py = sx + px, sy + py
                dx, dy = self.drag((px, py))
                want = (clamp(x0 + dx, MAX_X), clamp(y0 + dy, MAX_Y))
                rig.wait_until(lambda: self.app.position() == want, 3,
                               "the window at %s (pointer moved %d, %d)" % (want, dx, dy))
                self.assertEqual(self.app.window_rect(), want + rig.WINDOW_SIZE)
                # The face is drawn again at the new place.
                if self.app.face_on_screen():
                    self.app.wait_face("00:00:00")

    def test_drag_with_shift_or_ctrl_held_does_not_move(self):
        for modifier in ("shift", "ctrl"):
            with self.subTest(modifier):
                before = self.app.position()
                self.drag(self.app.screen_point(rig.DISPLAY_CLIENT, GRAB[0] + 60, GRAB[1] + 30),
                          modifier)
                time.sleep(0.3)  # a move would have been posted by now
                self.assertEqual(self.app.window_rect(), before + rig.WINDOW_SIZE)
                self.assertEqual(self.app.position(), before)


if __name__ == "__main__":
    unittest.main()
