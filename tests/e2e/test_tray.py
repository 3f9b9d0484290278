"""The notification-area icon: its tip, the events on it, and its popup menu."""
import time
import unittest

import face
import rig

TONE = rig.wave_samples(rig.REPO / "res" / "generated" / "alarm.wav")
OFF, EDITING, ON = "Orvane\n  is OFF", "Orvane\nis OFF", "Orvane\n  is ON"


class Tip(rig.TestCase):

    def test_tip_follows_the_timer(self):
        # what the user does (a preset: Set and its six digits) -> the tip
        steps = [
            ("00:10:00", EDITING),
            ("Start", ON),
            ("Set", ON),  # ignored while the countdown runs
            ("Reset", OFF),
            ("Set", EDITING),
            ("Reset", OFF),
        ]
        self.assertEqual(self.session.tray_tips(), [OFF], "tip at start")
        before = OFF
        for action, tip in steps:
            with self.subTest(action):
                if action in rig.BUTTONS:
                    self.app.press(action)
                else:
                    self.app.open_entry()
                    self.app.keys(*face.digits_of(action))
                    self.app.wait_face(action)
                if tip == before:
                    time.sleep(0.3)  # give a wrong change the time to show
                rig.wait_until(lambda: self.session.tray_tips() == [tip], 2, "the tip %r" % tip)
                before = tip


class IconEvents(rig.TestCase):

    def test_icon_events_stop_the_alarm_and_a_right_press_on_the_display_does_not(self):
        # event -> whether it stops the alarm
        events = [
            ("mouse move over the icon", self.move_to_icon, True),
            ("left click on the icon, the pointer resting on it", self.click_in_place, True),
            ("right press on the display, then Escape", self.display_menu_closed, False),
        ]
        for name, event, stops in events:
            with self.subTest(name):
                self.session.clear_sound()
                if event == self.click_in_place:
                    # The alarm starts with the pointer already over the
                    # icon, so that only the click reaches it.
                    self.count_down_one_second()
                    self.move_to_icon()
                else:
                    self.app.menu_command("Test Alarm")
                sound = self.session.wait_playing(TONE, copies=2, timeout=5)
                event()
                if stops:
                    self.session.wait_stopped()
                else:
                    self.session.wait_playing(TONE, copies=len(sound.data) // len(TONE) + 3)
                    self.move_to_icon()
                    self.session.wait_stopped()
                self.assertTrue(self.app.visible(), "the window went away")

    def move_to_icon(self):
        self.app.x.xdotool("mousemove", *rig.TRAY_ICON)

    def click_in_place(self):
        self.app.x.xdotool("mousedown", 1, "sleep", "0.1", "mouseup", 1)

    def count_down_one_second(self):
        self.app.open_entry()
        self.app.keys(*face.digits_of("00:00:01"))
        self.app.wait_face("00:00:01")
        self.app.press("Start")

    def display_menu_closed(self):
        self.app.open_menu(at=(100, 50))
        self.app.keys("Escape")
        rig.wait_until(lambda: self.app.menu_window() is None, 3, "the menu to close")

    def test_menu_first_entry_hides_and_shows(self):
        shown_menu = self.app.open_menu()
        self.assertEqual(shown_menu[3], rig.MENU_HEIGHT, "not six items and two separators")
        # Left edge at the cursor; no room above the icon, so pushed down to
        # the screen's top edge.
        self.assertEqual(shown_menu[:2], (rig.TRAY_ICON[0], 0))
        shown = self.app.menu_shot(shown_menu)
        self.assertTrue(rig.menu_checked(shown, "Loop Alarm"), "looping is on at first")
        self.app.choose(shown_menu, "Hide or Show Orvane")
        rig.wait_until(lambda: not self.app.visible(), 2, "the window to hide")

        hidden_menu = self.app.open_menu()
        hidden = self.app.menu_shot(hidden_menu)
        self.app.choose(hidden_menu, "Hide or Show Orvane")
        rig.wait_until(self.app.visible, 2, "the window to show")
        self.app.wait_face("00:00:00")

        # Only the first entry reads differently ("Hide" / "Show").
        self.assertEqual(hidden_menu[2:], shown_menu[2:])
        for entry in rig.menu_rows():
            same = rig.menu_row(hidden, entry) == rig.menu_row(shown, entry)
            self.assertEqual(same, entry != "Hide or Show Orvane", entry)

    def test_loop_alarm_check_mark_follows_the_choice(self):
        for checked in (False, True, False):
            with self.subTest(checked=checked):
                self.app.menu_command("Loop Alarm")
                menu = self.app.open_menu(at=(100, 50))
                shot = self.app.menu_shot(menu)
                # Its bottom left corner at the cursor.
                x, y = self.app.screen_point(rig.DISPLAY_CLIENT, 100, 50)
                self.assertEqual(menu[:2], (x, y - rig.MENU_HEIGHT))
                self.app.keys("Escape")
                rig.wait_until(lambda: self.app.menu_window() is None, 3, "the menu to close")
                self.assertEqual(rig.menu_checked(shot, "Loop Alarm"), checked)
                # No other entry ever has a mark.
                self.assertEqual([e for e in rig.menu_rows() if e != "Loop Alarm"
                                  and rig.menu_checked(shot, e)], [])

    def test_double_click_restores_the_window_and_a_single_click_does_not(self):
        # hidden before, clicks on the icon -> shown after
        cases = [(True, 1, False), (True, 2, True), (False, 2, True)]
        for hidden, clicks, shown in cases:
            with self.subTest(hidden=hidden, clicks=clicks):
                if hidden and self.app.visible():
                    self.app.press("Hide")
                    rig.wait_until(lambda: not self.app.visible(), 2, "the window to hide")
                # Apart from the clicks before, or they make a double click.
                time.sleep(rig.DOUBLE_CLICK_TIME)
                self.app.x.xdotool("mousemove", *rig.TRAY_ICON, "sleep", "0.05",
                                   "click", "--repeat", clicks, "--delay", "80", "1")
                if hidden and shown:
                    rig.wait_until(self.app.visible, 2, "the window to show")
                    self.app.wait_face("00:00:00")
                else:
                    time.sleep(0.5)  # time for a wrong change to show
                    self.assertEqual(self.app.visible(), shown)
                top, _ = self.app.windows()
                self.assertEqual(top["visible"], "1" if shown else "0")
                self.assertIsNone(self.app.menu_window(), "a left click opened the menu")

    def test_exit_ends_with_zero_and_the_icon_goes(self):
        self.app.menu_command("Exit")
        self.assertEqual(self.app.wait_exit(10), 0)
        rig.wait_until(lambda: self.session.tray_tips() == [], 3, "the icon to go")


if __name__ == "__main__":
    unittest.main()
