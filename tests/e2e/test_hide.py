"""Hide: the window goes away, stays away while the timer is idle, and comes
back by itself near the end of a countdown."""
import time

import pytest

import face
import rig


def hidden_in_win32(app):
    top, _ = app.windows()
    return top is not None and top["visible"] == "0"


def test_hidden_while_idle_stays_hidden(app):
    app.press("Hide")
    rig.wait_until(lambda: not app.visible(), 2, "the window to hide")
    assert hidden_in_win32(app)
    # Ten ticks later it is still hidden.
    time.sleep(1.0)
    assert not app.visible()
    assert hidden_in_win32(app)
    assert app.proc.poll() is None, "the program ended"


# preset, and when the window must be back, in seconds after Start: once less
# than 5.5 s are left.
@pytest.mark.parametrize("preset, back_after", [("00:00:07", 2.0), ("00:00:04", 0.0)])
def test_countdown_brings_the_window_back(app, preset, back_after):
    app.open_entry()
    app.keys(*face.digits_of(preset))
    app.wait_face(preset)
    started = time.monotonic()
    app.press("Start")
    app.press("Hide")
    if back_after > 1.0:
        rig.wait_until(lambda: not app.visible(), back_after - 0.5,
                       "the window to hide during the countdown")
    rig.wait_until(app.visible, back_after + 1.0, "the window to come back")
    back = time.monotonic() - started
    assert back > back_after - 0.1, "came back too early"

    # Back with the remaining time on the face.
    def shows_at_most(seconds):
        reading = app.read()
        return face.is_clean(reading) and face.seconds_of(reading) <= seconds

    rig.wait_until(lambda: shows_at_most(5), 2, "the remaining time")
    app.press("Reset")
    app.wait_face(preset)
    time.sleep(1.2)
    assert app.read() == preset, "Reset did not stop the countdown"
