"""Hide: the window goes away, stays away while the timer is idle, and comes
back by itself near the end of a countdown."""
import contextlib
import subprocess
import threading
import time

import pytest

import face
import rig


def hidden_in_win32(app):
    top, _ = app.windows()
    return top is not None and top["visible"] == "0"


@contextlib.contextmanager
def map_changes(app):
    """The window's unmaps and maps while the block runs, as (event, time)
    from the X server itself: a hide as short as one tick is seen too."""
    events = []
    watcher = subprocess.Popen(["xev", "-id", str(app.window), "-event", "structure"],
                               env=app.x.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)

    def read():
        for line in watcher.stdout:
            if line.startswith(("UnmapNotify", "MapNotify")):
                events.append((line.split()[0], time.monotonic()))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    # xev has selected the events once it has printed nothing for a moment.
    time.sleep(0.5)
    try:
        yield events
    finally:
        watcher.terminate()
        watcher.wait(5)
        reader.join(5)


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
# than 5.5 s are left. With 00:00:04 that is at once: the window must hide,
# and the next tick (100 ms later) bring it back.
@pytest.mark.parametrize("preset, back_after", [("00:00:07", 2.0), ("00:00:04", 0.0)])
def test_countdown_brings_the_window_back(app, preset, back_after):
    app.open_entry()
    app.keys(*face.digits_of(preset))
    app.wait_face(preset)
    with map_changes(app) as changes:
        started = time.monotonic()
        app.press("Start")
        app.press("Hide")
        if back_after > 1.0:
            rig.wait_until(lambda: not app.visible(), back_after - 0.5,
                           "the window to hide during the countdown")
        rig.wait_until(lambda: [e for e, _ in changes] == ["UnmapNotify", "MapNotify"],
                       back_after + 1.5, "the window to hide and come back")
        time.sleep(0.3)
    assert [e for e, _ in changes] == ["UnmapNotify", "MapNotify"], changes
    (_, hid), (_, back) = changes
    if back_after > 0:
        assert back - started > back_after - 0.1, "came back too early"
        assert back - max(hid, started + back_after) < 0.6, "came back too late"
    else:
        # A tick, and what Wine and the X server add under load.
        assert back - hid < 0.4, "not back at the next tick"
    assert app.visible()

    # Back with the remaining time on the face.
    def shows_at_most(seconds):
        reading = app.read()
        return face.is_clean(reading) and face.seconds_of(reading) <= seconds

    rig.wait_until(lambda: shows_at_most(5), 2, "the remaining time")
    app.press("Reset")
    app.wait_face(preset)
    time.sleep(1.2)
    assert app.read() == preset, "Reset did not stop the countdown"
