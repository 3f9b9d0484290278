"""The stored settings: read at start, written by the menu's Exit only."""
import time
import unittest

import face
import rig

KEY_LINE = "[%s]" % rig.REG_KEY.replace("HKCU", "HKEY_CURRENT_USER")
DELETE_KEY_LINE = KEY_LINE.replace("[", "[-")
OFF, ON = "Orvane\n  is OFF", "Orvane\n  is ON"
GRAB = (100, 50)  # a point of the display's client area


def dword(name, value):
    return '"%s"=dword:%08x' % (name, value & 0xFFFFFFFF)


def as_stored(values):
    """What `wine reg query` shows for the values the program writes."""
    return {name: ("REG_NONE", (v & 0xFFFFFFFF).to_bytes(4, "little").hex().upper())
            for name, v in values.items()}


class Settings(rig.TestCase):
    launch = False

    def loop_checked(self, app):
        menu = app.open_menu(at=GRAB)
        shot = app.menu_shot(menu)
        app.keys("Escape")
        rig.wait_until(lambda: app.menu_window() is None, 3, "the menu to close")
        return rig.menu_checked(shot, "Loop Alarm")

    def assertStarted(self, app, text, position, looping):
        """The face from its first paint, the window's place, the loop mark."""
        first = face.read_face(app.last_face)
        self.assertEqual(first, text, "first face")
        self.assertEqual(app.window_rect(), position + rig.WINDOW_SIZE)
        self.assertEqual(self.loop_checked(app), looping, "Loop Alarm check mark")

    def change_everything(self, app, preset, by):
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

    def test_exit_writes_what_the_next_run_restores_and_a_close_writes_nothing(self):
        self.session.reg_import([KEY_LINE, rig.stored_value("ResetValue", 3723000),
                                 rig.stored_value("LoopSound", 8), rig.stored_value("xpos", 5000),
                                 dword("ypos", 300)])
        app = self.app.launch()
        self.assertStarted(app, "01:02:03", (1600, 300), True)

        place = self.change_everything(app, "00:04:56", (-300, 100))
        # Exit while the countdown runs: the preset is written, not the time left.
        app.press("Start")
        rig.wait_until(lambda: app.read() == "00:04:55", 3, "the countdown to run")
        app.menu_command("Exit", at=GRAB)
        self.assertEqual(app.wait_exit(10), 0)
        stored = as_stored({"ResetValue": 296000, "LoopSound": 0, "xpos": place[0],
                            "ypos": place[1]})
        self.assertEqual(self.session.reg_values(), stored)

        app = rig.Orvane(self.session).launch()
        self.assertStarted(app, "00:04:56", place, False)
        self.assertEqual({face.read_face(f) for f in app.frames(1.2)}, {"00:04:56"},
                         "the restored countdown runs")

        self.change_everything(app, "00:00:07", (50, 50))
        rc, out, err = self.session.wine("taskkill", "/im", rig.EXE_NAME)
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(app.wait_exit(10), 0)
        self.assertEqual(self.session.reg_values(), stored, "a close request wrote settings")

    def test_stored_values_out_of_range_or_of_other_types(self):
        # stored lines -> first face, window position, looping
        centred = (800, 464)
        elsewhere = [rig.stored_value("xpos", 100), rig.stored_value("ypos", 200)]
        cases = [
            ("negative preset", [rig.stored_value("ResetValue", -1000),
                                 rig.stored_value("LoopSound", 0)] + elsewhere,
             "00:00:00", (100, 200), False),
            ("preset past 99:59:59.999", [rig.stored_value("ResetValue", 360000000),
                                          rig.stored_value("LoopSound", 0)] + elsewhere,
             "00:00:00", (100, 200), False),
            ("largest preset, loop value 1", [rig.stored_value("ResetValue", 359999999),
                                              rig.stored_value("LoopSound", 1)] + elsewhere,
             "99:59:59", (100, 200), True),
            ("preset of eight bytes", ['"ResetValue"=hex(0):88,13,00,00,00,00,00,00',
                                       rig.stored_value("LoopSound", 0)] + elsewhere,
             "00:00:00", centred, True),
            ("all as REG_DWORD", [dword("ResetValue", 65000), dword("LoopSound", 0),
                                  dword("xpos", 300), dword("ypos", 150)],
             "00:01:05", (300, 150), False),
        ]
        for name, lines, text, position, looping in cases:
            with self.subTest(name):
                # One prefix for all: its wineserver stays up, which makes
                # each import quick. Each run is stopped, so it writes nothing.
                self.session.reg_import([DELETE_KEY_LINE, KEY_LINE] + lines)
                app = rig.Orvane(self.session).launch()
                try:
                    self.assertStarted(app, text, position, looping)
                    # A preset that was refused is 0, and Start does nothing.
                    app.press("Start")
                    time.sleep(0.3)
                    self.assertEqual(self.session.tray_tips(),
                                     [OFF if text == "00:00:00" else ON], "tip after Start")
                finally:
                    self.session.wine("taskkill", "/f", "/im", rig.EXE_NAME)
                    app.wait_exit(10)


if __name__ == "__main__":
    unittest.main()
