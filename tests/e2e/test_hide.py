"""Hide: the window goes away, stays away while the timer is idle, and comes
back by itself near the end of a countdown."""
import time
import unittest

import face
import rig


class Hide(rig.TestCase):

    def preset(self, text):
        self.app.open_entry()
        self.app.keys(*face.digits_of(text))
        self.app.wait_face(text)

    def shows_at_most(self, seconds):
        reading = self.app.read()
        return face.is_clean(reading) and face.seconds_of(reading) <= seconds

    def hidden_in_win32(self):
        top, _ = self.app.windows()
        return top is not None and top["visible"] == "0"

    def test_hidden_while_idle_stays_hidden(self):
        self.app.press("Hide")
        rig.wait_until(lambda: not self.app.visible(), 2, "the window to hide")
        self.assertTrue(self.hidden_in_win32())
        # Ten ticks later it is still hidden.
        time.sleep(1.0)
        self.assertFalse(self.app.visible())
        self.assertTrue(self.hidden_in_win32())
        self.assertIsNone(self.app.proc.poll(), "the program ended")

    def test_countdown_brings_the_window_back(self):
        # preset, and when the window must be back, in seconds after Start:
        # once less than 5.5 s are left.
        cases = [("00:00:07", 2.0), ("00:00:04", 0.0)]
        for preset, back_after in cases:
            with self.subTest(preset=preset):
                self.preset(preset)
                started = time.monotonic()
                self.app.press("Start")
                self.app.press("Hide")
                if back_after > 1.0:
                    rig.wait_until(lambda: not self.app.visible(), back_after - 0.5,
                                   "the window to hide during the countdown")
                rig.wait_until(self.app.visible, back_after + 1.0, "the window to come back")
                back = time.monotonic() - started
                self.assertGreater(back, back_after - 0.1, "came back too early")
                # Back with the remaining time on the face.
                rig.wait_until(lambda: self.shows_at_most(5), 2, "the remaining time")
                self.app.press("Reset")
                self.app.wait_face(preset)
                time.sleep(1.2)
                self.assertEqual(self.app.read(), preset, "Reset did not stop the countdown")


if __name__ == "__main__":
    unittest.main()
