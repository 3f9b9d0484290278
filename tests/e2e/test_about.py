"""The about box on Alt+R, and the two web pages of the popup menu."""
import time
import unittest

import rig

ABOUT_TEXT = "Orvane countdown timer by Pomvale\nOrvane ver 2.12\nDLL ver  6.0"
MAIN_ITSELF, DISPLAY = ("#32770", 0), ("SWDispClass", 0)


class About(rig.TestCase):

    def box_texts(self):
        return [r["text"] for r in self.session.probe("msgbox", "Orvane")[1] if r["kind"] == "msgbox"]

    def assertNoBox(self, why):
        """No box within a second of Alt+R."""
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            self.assertEqual(self.box_texts(), [], why)
            time.sleep(0.1)

    def test_alt_r_shows_the_box_only_from_the_main_window(self):
        self.assertEqual(self.app.focus(), MAIN_ITSELF, "focus after start")
        self.app.keys("alt+r")
        texts = rig.wait_until(self.box_texts, 3, "the about box")
        self.assertEqual(texts, [ABOUT_TEXT])
        self.app.keys("Return")
        rig.wait_until(lambda: self.box_texts() == [], 3, "the box to close")
        self.assertIsNone(self.app.proc.poll(), "the program ended")

        # The accelerator goes to the focused window; on the display it is
        # nothing.
        rig.wait_until(lambda: self.app.focus() == DISPLAY, 2, "the focus back on the display")
        self.app.keys("alt+r")
        self.assertNoBox("Alt+R on the display after the box")

    def test_alt_r_during_time_entry_does_nothing(self):
        self.app.open_entry()
        self.app.keys("alt+r")
        self.assertNoBox("Alt+R on the display during time entry")


class WebPages(rig.TestCase):

    def test_menu_entries_open_their_pages(self):
        # entry, where the menu opens -> the address handed to the browser
        cases = [
            ("Load New Alarm", None, "http://www.pomvale.com/sounds.php"),
            ("Online Help", (100, 50), "http://www.pomvale.com/orvane.php"),
        ]
        opened = []
        for entry, at, address in cases:
            with self.subTest(entry):
                self.app.menu_command(entry, at=at)
                opened.append(address)
                rig.wait_until(lambda: self.browser_calls() == opened, 3,
                               "the browser to get %s" % address)

    def browser_calls(self):
        log = self.session.browser_log
        return log.read_text().splitlines() if log.exists() else []


if __name__ == "__main__":
    unittest.main()
