"""The about box on Alt+R, and the two web pages of the popup menu."""
import time

import pytest

import rig

ABOUT_TEXT = "Orvane countdown timer by Pomvale\nOrvane ver 2.12\nDLL ver  6.0"
MAIN_ITSELF, DISPLAY = ("#32770", 0), ("SWDispClass", 0)


def box_texts(session):
    return [r["text"] for r in session.probe("msgbox", "Orvane")[1] if r["kind"] == "msgbox"]


def assert_no_box(session, why):
    """No box within a second of Alt+R."""
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        assert box_texts(session) == [], why
        time.sleep(0.1)


def test_alt_r_shows_the_box_only_from_the_main_window(app, session):
    assert app.focus() == MAIN_ITSELF, "focus after start"
    app.keys("alt+r")
    texts = rig.wait_until(lambda: box_texts(session), 3, "the about box")
    assert texts == [ABOUT_TEXT]
    app.keys("Return")
    rig.wait_until(lambda: box_texts(session) == [], 3, "the box to close")
    assert app.proc.poll() is None, "the program ended"

    # The accelerator goes to the focused window; on the display it is
    # nothing.
    rig.wait_until(lambda: app.focus() == DISPLAY, 2, "the focus back on the display")
    app.keys("alt+r")
    assert_no_box(session, "Alt+R on the display after the box")


def test_alt_r_during_time_entry_does_nothing(app, session):
    app.open_entry()
    app.keys("alt+r")
    assert_no_box(session, "Alt+R on the display during time entry")


# entry, where the menu opens -> the address handed to the browser
@pytest.mark.parametrize("entry, at, address", [
    ("Load New Alarm", None, "http://www.pomvale.com/sounds.php"),
    ("Online Help", (100, 50), "http://www.pomvale.com/orvane.php"),
])
def test_menu_entries_open_their_pages(app, session, entry, at, address):
    app.menu_command(entry, at=at)

    def browser_calls():
        log = session.browser_log
        return log.read_text().splitlines() if log.exists() else []

    rig.wait_until(lambda: browser_calls() == [address], 3, "the browser to get %s" % address)
