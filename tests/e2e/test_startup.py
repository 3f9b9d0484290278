"""Start-up: where the window opens, what it holds, one instance only, and
the end on a close request."""
import time

import pytest

import rig

WS_CHILD_VISIBLE = 0x50000000
WS_POPUP = 0x80000000
WS_BORDER = 0x00800000
WS_DLGFRAME = 0x00400000
WS_SYSMENU = 0x00080000
WS_EX_TOPMOST = 0x8
WS_EX_CLIENTEDGE = 0x200

# class, text, control id, (x, y, width, height) in the main window's client
# area, extended style
CHILDREN = [
    ("SWDispClass", "", 0, (8, 8, 298, 102), WS_EX_CLIENTEDGE),
    ("Button", "Set", 107, (20, 114, 50, 24), 0),
    ("Button", "Start", 106, (80, 114, 50, 24), 0),
    ("Button", "Reset", 108, (180, 114, 50, 24), 0),
    ("Button", "Hide", 109, (240, 114, 50, 24), 0),
]


def ints(text):
    return tuple(int(v) for v in text.split(","))


def test_window_opens_centred_topmost_without_caption(app):
    assert app.x.geometry(app.window) == (800, 464, 320, 152)
    top, _ = app.windows()
    assert top is not None, "probe finds no main window"
    assert ints(top["rect"]) == (800, 464, 320, 152)
    assert ints(top["client"])[:2] == (805, 469), "client origin = window + (5, 5)"
    assert top["visible"] == "1"
    assert top["title"] == ""
    style, exstyle = int(top["style"], 16), int(top["exstyle"], 16)
    assert exstyle & WS_EX_TOPMOST, "main window is not topmost"
    assert exstyle & WS_EX_CLIENTEDGE
    assert style & (WS_POPUP | WS_DLGFRAME) == WS_POPUP | WS_DLGFRAME
    assert not style & (WS_BORDER | WS_SYSMENU), "window has a caption or system menu"


def test_children_in_creation_order(app):
    _, children = app.windows()
    got = [(c["class"], c["text"], int(c["id"]), ints(c["rect"]), int(c["exstyle"], 16))
           for c in children]
    assert got == CHILDREN
    # Nothing but child and visible: plain push buttons, no default button,
    # no tab stops.
    assert [(c["class"], c["text"], c["style"]) for c in children] == \
        [(c["class"], c["text"], hex(WS_CHILD_VISIBLE)) for c in children]


def test_buttons_are_drawn(app, session):
    def undrawn(shot):
        """Names of the buttons that do not look like labelled buttons: a
        face that is not black, and across its middle band more than one
        colour with some pixels much darker than the face (the label)."""
        names = []
        for name, (left, top) in rig.BUTTONS.items():
            x0, y0 = rig.MAIN_CLIENT[0] + left, rig.MAIN_CLIENT[1] + top
            w, h = rig.BUTTON_SIZE
            face_colour = shot.getpixel((x0 + w // 2, y0 + h - 4))
            band = rig.colours(shot, x0 + 8, y0 + 6, w - 16, h - 12)
            if face_colour == (0, 0, 0) or len(band) < 2 or not any(
                    sum(c) < sum(face_colour) - 150 for c in band):
                names.append(name)
        return names

    # Buttons paint themselves shortly after the window shows.
    try:
        rig.wait_until(lambda: not undrawn(session.keep("window", app.shot())), 3,
                       "four labelled buttons")
    except AssertionError:
        pytest.fail("buttons not drawn: %s" % undrawn(session.shots["window"]))


@pytest.mark.parametrize("hidden", [False, True], ids=["shown", "hidden"])
def test_second_launch_exits_at_once_and_leaves_the_first(app, session, hidden):
    if hidden:
        app.press("Hide")
        rig.wait_until(lambda: not app.visible(), 3, "the window to hide")
    before = app.windows()[0]
    started = time.monotonic()
    second = session.start(log="second")
    assert second.wait(15) == 0
    assert time.monotonic() - started < 3, "second instance lingers"
    assert app.proc.poll() is None, "first instance ended"
    after = app.windows()[0]
    for field in ("hwnd", "rect", "visible", "exstyle"):
        assert after[field] == before[field], field
    assert app.visible() == (not hidden)


def test_close_request_ends_with_zero_and_writes_nothing(app, session):
    rc, out, err = session.wine("taskkill", "/im", rig.EXE_NAME)
    assert rc == 0, out + err
    assert app.wait_exit(10) == 0
    assert session.reg_values() is None, "settings written on a close request"


# stored values -> where the window opens and what the face shows
@pytest.mark.parametrize("values, position, text", [
    ({"ResetValue": 5000, "xpos": -50, "ypos": 5000}, (0, 928), "00:00:05"),
    ({"ResetValue": 45296000, "xpos": 100, "ypos": 200}, (100, 200), "12:34:56"),
    # Without a preset the rest is not read.
    ({"xpos": 100, "ypos": 200}, (800, 464), "00:00:00"),
], ids=["off-screen", "on-screen", "no preset"])
def test_stored_preset_and_position(session, program, values, position, text):
    session.seed_registry(rig.REG_KEY, [rig.stored_value(k, v) for k, v in values.items()])
    program.launch()
    assert program.window_rect() == position + rig.WINDOW_SIZE
    program.wait_face(text, 2)


# screen size -> where the window opens: centred, and on a screen smaller
# than the window at the negative maximum.
@pytest.mark.parametrize("width, height, left, top", [(1365, 767, 522, 307), (300, 140, -20, -12)])
def test_position_on_other_screens(new_x, new_session, width, height, left, top):
    xvfb = new_x(width, height)
    app = rig.Orvane(new_session(xvfb)).launch()
    assert app.window_rect() == (left, top, 320, 152)
    # What shows is the part on the screen. Wine 8's X window is the whole
    # window, Wine 10's is cut to the screen (tests/e2e/README.md).
    shown = rig.clip_to_screen(xvfb.geometry(app.window), xvfb.size)
    assert shown == rig.clip_to_screen((left, top, 320, 152), xvfb.size)
