"""The stored settings: read at start, written by the menu's Exit only."""
import time

import pytest

import face
import rig

OFF, ON = "Orvane\n  is OFF", "Orvane\n  is ON"
GRAB = (100, 50)  # a point of the display's client area


def dword(name, value):
    return '"%s"=dword:%08x' % (name, value & 0xFFFFFFFF)


def as_stored(values):
    """What `wine reg query` shows for the values the program writes."""
    return {name: ("REG_NONE", (v & 0xFFFFFFFF).to_bytes(4, "little").hex().upper())
            for name, v in values.items()}


def loop_checked(app):
    menu = app.open_menu(at=GRAB)
    shot = app.menu_shot(menu)
    app.keys("Escape")
    rig.wait_until(lambda: app.menu_window() is None, 3, "the menu to close")
    return rig.menu_checked(shot, "Loop Alarm")


def assert_started(app, text, position, looping):
    """The face from its first paint, the window's place, the loop mark."""
    assert face.read_face(app.last_face) == text, "first face"
    assert app.window_rect() == position + rig.WINDOW_SIZE
    assert loop_checked(app) == looping, "Loop Alarm check mark"


def change_everything(app, preset, by):
    """A new preset, a drag by `by`, looping switched; returns where the
    window is now."""
    app.open_entry()
    app.keys(*face.digits_of(preset))
    app.wait_face(preset)
    x0, y0 = app.position()
    start = app.screen_point(rig.DISPLAY_CLIENT, *GRAB)
    app.x.drag(start, (start[0] + by[0], start[1] + by[1]))
    want = (x0 + by[0], y0 + by[1])
    rig.wait_until(lambda: app.position() == want, 3, "the window at %s" % (want,))
    app.menu_command("Loop Alarm", at=GRAB)
    return want


def test_exit_writes_what_the_next_run_restores_and_a_close_writes_nothing(session, program):
    session.seed_registry(rig.REG_KEY, [
        rig.stored_value("ResetValue", 3723000), rig.stored_value("LoopSound", 8),
        rig.stored_value("xpos", 5000), dword("ypos", 300)])
    app = program.launch()
    assert_started(app, "01:02:03", (1600, 300), True)

    place = change_everything(app, "00:04:56", (-300, 100))
    # Exit while the countdown runs: the preset is written, not the time left.
    app.press("Start")
    rig.wait_until(lambda: app.read() == "00:04:55", 3, "the countdown to run")
    app.menu_command("Exit", at=GRAB)
    assert app.wait_exit(10) == 0
    stored = as_stored({"ResetValue": 296000, "LoopSound": 0, "xpos": place[0], "ypos": place[1]})
    assert session.reg_values() == stored

    app = rig.Orvane(session).launch()
    assert_started(app, "00:04:56", place, False)
    assert {face.read_face(f) for f in app.frames(1.2)} == {"00:04:56"}, "the restored countdown runs"

    change_everything(app, "00:00:07", (50, 50))
    rc, out, err = session.wine("taskkill", "/im", rig.EXE_NAME)
    assert rc == 0, out + err
    assert app.wait_exit(10) == 0
    assert session.reg_values() == stored, "a close request wrote settings"


# stored lines -> first face, window position, looping
CENTRED = (800, 464)
ELSEWHERE = [rig.stored_value("xpos", 100), rig.stored_value("ypos", 200)]


@pytest.mark.parametrize("lines, text, position, looping", [
    ([rig.stored_value("ResetValue", -1000), rig.stored_value("LoopSound", 0)] + ELSEWHERE,
     "00:00:00", (100, 200), False),
    ([rig.stored_value("ResetValue", 360000000), rig.stored_value("LoopSound", 0)] + ELSEWHERE,
     "00:00:00", (100, 200), False),
    ([rig.stored_value("ResetValue", 359999999), rig.stored_value("LoopSound", 1)] + ELSEWHERE,
     "99:59:59", (100, 200), True),
    (['"ResetValue"=hex(0):88,13,00,00,00,00,00,00', rig.stored_value("LoopSound", 0)] + ELSEWHERE,
     "00:00:00", CENTRED, True),
    ([dword("ResetValue", 65000), dword("LoopSound", 0), dword("xpos", 300), dword("ypos", 150)],
     "00:01:05", (300, 150), False),
], ids=["negative preset", "preset past 99:59:59.999", "largest preset, loop value 1",
        "preset of eight bytes", "all as REG_DWORD"])
def test_stored_values_out_of_range_or_of_other_types(session, program, lines, text, position,
                                                      looping):
    session.seed_registry(rig.REG_KEY, lines)
    app = program.launch()
    assert_started(app, text, position, looping)
    # A preset that was refused is 0, and Start does nothing.
    app.press("Start")
    time.sleep(0.3)
    assert session.tray_tips() == [OFF if text == "00:00:00" else ON], "tip after Start"
