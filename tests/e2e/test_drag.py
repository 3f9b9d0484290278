"""Moving the window by dragging its display, within the screen."""
import time

import pytest

import rig

MAX_X, MAX_Y = 1920 - 320, 1080 - 152
GRAB = (100, 50)  # in the display's client area
# Screen points that fling the window into a corner.
TOP_LEFT, BOTTOM_RIGHT = (3, 2), (1917, 1077)


def clamp(value, top):
    return max(0, min(value, top))


def drag(app, to, modifier=None):
    """Drag from GRAB to the screen point `to`; returns the pointer's motion."""
    start = app.screen_point(rig.DISPLAY_CLIENT, *GRAB)
    if modifier:
        app.x.xdotool("keydown", modifier)
    try:
        app.x.drag(start, to)
    finally:
        if modifier:
            app.x.xdotool("keyup", modifier)
    return to[0] - start[0], to[1] - start[1]


def drag_and_check(app, to):
    """Drag to `to` and check that the window followed, kept within the
    screen, and drew its face again at the new place."""
    x0, y0 = app.position()
    dx, dy = drag(app, to)
    want = (clamp(x0 + dx, MAX_X), clamp(y0 + dy, MAX_Y))
    rig.wait_until(lambda: app.position() == want, 3,
                   "the window at %s (pointer moved %d, %d)" % (want, dx, dy))
    assert app.window_rect() == want + rig.WINDOW_SIZE
    if app.face_on_screen():
        app.wait_face("00:00:00")


# where the window is flung first (None: it stays centred), then where the
# pointer goes, relative to the grab point or absolute on the screen
@pytest.mark.parametrize("first, kind, point", [
    (None, "by", (40, 25)),
    (None, "to", TOP_LEFT),
    (TOP_LEFT, "by", (300, 200)),
    (None, "to", BOTTOM_RIGHT),
    (BOTTOM_RIGHT, "by", (-250, -120)),
], ids=["small move", "past the left and top edges", "back in from the top-left corner",
        "past the right and bottom edges", "up and left from the far corner"])
def test_window_follows_the_pointer_within_the_screen(app, first, kind, point):
    if first:
        drag_and_check(app, first)
    if kind == "by":
        sx, sy = app.screen_point(rig.DISPLAY_CLIENT, *GRAB)
        point = (sx + point[0], sy + point[1])
    drag_and_check(app, point)


@pytest.mark.parametrize("modifier", ["shift", "ctrl"])
def test_drag_with_shift_or_ctrl_held_does_not_move(app, modifier):
    before = app.position()
    drag(app, app.screen_point(rig.DISPLAY_CLIENT, GRAB[0] + 60, GRAB[1] + 30), modifier)
    time.sleep(0.3)  # a move would have been posted by now
    assert app.window_rect() == before + rig.WINDOW_SIZE
    assert app.position() == before
