"""The notification-area icon: its tip, the events on it, and its popup menu."""
import time

import pytest

import face
import rig

TONE = rig.wave_samples(rig.REPO / "res" / "generated" / "alarm.wav")
OFF, EDITING, ON = "Orvane\n  is OFF", "Orvane\nis OFF", "Orvane\n  is ON"


def test_tip_follows_the_timer(app, session):
    # what the user does (a preset: Set and its six digits) -> the tip. One
    # run: each step starts from where the one before left the timer.
    steps = [
        ("00:10:00", EDITING),
        ("Start", ON),
        ("Set", ON),  # ignored while the countdown runs
        ("Reset", OFF),
        ("Set", EDITING),
        ("Reset", OFF),
    ]
    assert session.tray_tips() == [OFF], "tip at start"
    before = OFF
    for action, tip in steps:
        if action in rig.BUTTONS:
            app.press(action)
        else:
            app.open_entry()
            app.keys(*face.digits_of(action))
            app.wait_face(action)
        if tip == before:
            time.sleep(0.3)  # give a wrong change the time to show
        rig.wait_until(lambda: session.tray_tips() == [tip], 2, "the tip %r after %s" % (tip, action))
        before = tip


def move_to_icon(app):
    app.x.xdotool("mousemove", *rig.TRAY_ICON)


def click_in_place(app):
    app.x.xdotool("mousedown", 1, "sleep", "0.1", "mouseup", 1)


def display_menu_closed(app):
    app.open_menu(at=(100, 50))
    app.keys("Escape")
    rig.wait_until(lambda: app.menu_window() is None, 3, "the menu to close")


# event -> whether it stops the alarm
@pytest.mark.parametrize("event, stops", [
    (move_to_icon, True),
    (click_in_place, True),
    (display_menu_closed, False),
], ids=["mouse move over the icon", "left click on the icon, the pointer resting on it",
        "right press on the display, then Escape"])
def test_icon_events_stop_the_alarm_and_a_right_press_on_the_display_does_not(app, session,
                                                                                event, stops):
    if event is click_in_place:
        # The alarm starts with the pointer already over the icon, so that
        # only the click reaches it.
        app.open_entry()
        app.keys(*face.digits_of("00:00:01"))
        app.wait_face("00:00:01")
        app.press("Start")
        move_to_icon(app)
    else:
        app.menu_command("Test Alarm")
    sound = session.wait_playing(TONE, copies=2, timeout=5)
    event(app)
    if stops:
        session.wait_stopped()
    else:
        session.wait_playing(TONE, copies=len(sound.data) // len(TONE) + 3)
        move_to_icon(app)
        session.wait_stopped()
    assert app.visible(), "the window went away"


def test_menu_first_entry_hides_and_shows(app):
    shown_menu = app.open_menu()
    assert shown_menu[3] == rig.MENU_HEIGHT, "not six items and two separators"
    # Left edge at the cursor; no room above the icon, so pushed down to the
    # screen's top edge.
    assert shown_menu[:2] == (rig.TRAY_ICON[0], 0)
    shown = app.menu_shot(shown_menu)
    assert rig.menu_checked(shown, "Loop Alarm"), "looping is on at first"
    app.choose(shown_menu, "Hide or Show Orvane")
    rig.wait_until(lambda: not app.visible(), 2, "the window to hide")

    hidden_menu = app.open_menu()
    hidden = app.menu_shot(hidden_menu)
    app.choose(hidden_menu, "Hide or Show Orvane")
    rig.wait_until(app.visible, 2, "the window to show")
    app.wait_face("00:00:00")

    # Only the first entry reads differently ("Hide" / "Show").
    assert hidden_menu[2:] == shown_menu[2:]
    for entry in rig.menu_rows():
        same = rig.menu_row(hidden, entry) == rig.menu_row(shown, entry)
        assert same == (entry != "Hide or Show Orvane"), entry


def test_loop_alarm_check_mark_follows_the_choice(app):
    # One run: each choice switches the mark from what the one before left.
    for checked in (False, True, False):
        app.menu_command("Loop Alarm")
        menu = app.open_menu(at=(100, 50))
        shot = app.menu_shot(menu)
        # Its bottom left corner at the cursor.
        x, y = app.screen_point(rig.DISPLAY_CLIENT, 100, 50)
        assert menu[:2] == (x, y - rig.MENU_HEIGHT)
        app.keys("Escape")
        rig.wait_until(lambda: app.menu_window() is None, 3, "the menu to close")
        assert rig.menu_checked(shot, "Loop Alarm") == checked
        # No other entry ever has a mark.
        assert [e for e in rig.menu_rows() if e != "Loop Alarm" and rig.menu_checked(shot, e)] == []


# hidden before, clicks on the icon -> shown after
@pytest.mark.parametrize("hidden, clicks, shown", [(True, 1, False), (True, 2, True), (False, 2, True)],
                         ids=["hidden, single click", "hidden, double click", "shown, double click"])
def test_double_click_restores_the_window_and_a_single_click_does_not(app, hidden, clicks, shown):
    if hidden:
        app.press("Hide")
        rig.wait_until(lambda: not app.visible(), 2, "the window to hide")
    app.x.xdotool("mousemove", *rig.TRAY_ICON, "sleep", "0.05",
                  "click", "--repeat", clicks, "--delay", "80", "1")
    if hidden and shown:
        rig.wait_until(app.visible, 2, "the window to show")
        app.wait_face("00:00:00")
    else:
        time.sleep(0.5)  # time for a wrong change to show
        assert app.visible() == shown
    top, _ = app.windows()
    assert top["visible"] == ("1" if shown else "0")
    assert app.menu_window() is None, "a left click opened the menu"


def test_exit_ends_with_zero_and_the_icon_goes(app, session):
    app.menu_command("Exit")
    assert app.wait_exit(10) == 0
    rig.wait_until(lambda: session.tray_tips() == [], 3, "the icon to go")
