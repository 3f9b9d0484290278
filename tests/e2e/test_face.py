"""The clock face, pixel for pixel: red glyph strokes on black, for every
digit, and the blinking place during time entry."""
import unittest

import face
import rig


class Face(rig.TestCase):

    def assertSteady(self, text):
        """The face shows `text` exactly and does not change (no blink)."""
        frames = self.app.frames(0.3)
        self.assertFace(frames[0], text)
        for i, frame in enumerate(frames[1:], 1):
            if frame != frames[0]:
                self.keep("first", frames[0])
                self.keep("changed", frame)
                self.fail("face changed while idle (frame %d reads %r)" % (i, face.read_face(frame)))

    def test_fresh_start_shows_zero(self):
        self.assertSteady("00:00:00")

    def test_every_digit_in_every_kind_of_place(self):
        # Together these show each digit 0-9, and 5 and 0 at both of the
        # places that stop at 5.
        for value in ("12:34:56", "78:09:59", "00:50:00"):
            with self.subTest(value=value):
                self.app.open_entry()
                self.app.keys(*face.digits_of(value))
                self.app.wait_face(value)
                self.assertSteady(value)

    def test_cursor_place_blinks(self):
        # keys typed after "Set" (the preset is 00:00:00), the face they give,
        # and the place the cursor is on then. A blank place keeps its colon.
        cases = [((), "00:00:00", 0), (("1",), "10:00:00", 1), (("1", "2", "3"), "12:30:00", 3),
                 (("1", "2", "3", "4", "5"), "12:34:50", 5)]
        for keys, text, cursor in cases:
            with self.subTest(keys=keys):
                self.app.open_entry()
                if keys:
                    self.app.keys(*keys)
                rig.wait_until(lambda: self.app.read().replace(" ", "0") == text, 3,
                               "the typed digits")
                frames = self.app.frames(0.6)
                shown = [f for f in frames if not face.face_mismatches(f, text)[0]]
                blank = [f for f in frames if not face.face_mismatches(f, text, cursor)[0]]
                if not (shown and blank):
                    self.keep("frame0", frames[0])
                    self.keep("frame1", frames[1])
                    self.fail("place %d does not blink: %d whole and %d blank frames of %d, read %s"
                              % (cursor, len(shown), len(blank), len(frames),
                                 sorted({face.read_face(f) for f in frames})))
                self.app.keys("Escape")
                self.app.wait_face("00:00:00")


if __name__ == "__main__":
    unittest.main()
