"""The clock face, pixel for pixel: red glyph strokes on black, for every
digit, and the blinking place during time entry."""
import time

import pytest

import face
import rig


def assert_steady(app, text):
    """The face shows `text` exactly and does not change (no blink)."""
    frames = app.frames(0.3)
    app.assert_face(frames[0], text)
    for i, frame in enumerate(frames[1:], 1):
        if frame != frames[0]:
            app.s.keep("first", frames[0])
            app.s.keep("changed", frame)
            pytest.fail("face changed while idle (frame %d reads %r)" % (i, face.read_face(frame)))


def test_fresh_start_shows_zero(app):
    assert_steady(app, "00:00:00")


# The dialog does not clip its children: an erase of its background covers
# the face, and only a face drawn after it stays. Idle, nothing else paints
# the face again (Wine 10 erases so at start-up too; tests/e2e/README.md).
def test_face_stays_after_an_erase_of_the_window(app):
    rc, records = app.s.probe("erase")
    assert rc == 0 and records and records[0]["kind"] == "erased", records
    time.sleep(0.5)
    assert_steady(app, "00:00:00")


# Together these show each digit 0-9, and 5 and 0 at both of the places that
# stop at 5.
@pytest.mark.parametrize("value", ["12:34:56", "78:09:59", "00:50:00"])
def test_every_digit_in_every_kind_of_place(app, value):
    app.open_entry()
    app.keys(*face.digits_of(value))
    app.wait_face(value)
    assert_steady(app, value)


# keys typed after "Set" (the preset is 00:00:00), the face they give, and the
# place the cursor is on then. A blank place keeps its colon.
@pytest.mark.parametrize("keys, text, cursor", [
    ((), "00:00:00", 0), (("1",), "10:00:00", 1), (("1", "2", "3"), "12:30:00", 3),
    (("1", "2", "3", "4", "5"), "12:34:50", 5)])
def test_cursor_place_blinks(app, keys, text, cursor):
    app.open_entry()
    if keys:
        app.keys(*keys)
    rig.wait_until(lambda: app.read().replace(" ", "0") == text, 3, "the typed digits")
    frames = app.frames(0.6)
    shown = [f for f in frames if not face.face_mismatches(f, text)[0]]
    blank = [f for f in frames if not face.face_mismatches(f, text, cursor)[0]]
    if not (shown and blank):
        app.s.keep("frame0", frames[0])
        app.s.keep("frame1", frames[1])
        pytest.fail("place %d does not blink: %d whole and %d blank frames of %d, read %s"
                    % (cursor, len(shown), len(blank), len(frames),
                       sorted({face.read_face(f) for f in frames})))
    app.keys("Escape")
    app.wait_face("00:00:00")
