"""Start-up: where the window opens, what it holds, one instance only, and
the end on a close request."""
import time
import unittest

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


class FirstStart(rig.TestCase):

    def test_window_opens_centred_topmost_without_caption(self):
        self.assertEqual(self.app.x.geometry(self.app.window), (800, 464, 320, 152))
        top, _ = self.app.windows()
        self.assertIsNotNone(top, "probe finds no main window")
        self.assertEqual(ints(top["rect"]), (800, 464, 320, 152))
        self.assertEqual(ints(top["client"])[:2], (805, 469), "client origin = window + (5, 5)")
        self.assertEqual(top["visible"], "1")
        self.assertEqual(top["title"], "")
        style, exstyle = int(top["style"], 16), int(top["exstyle"], 16)
        self.assertTrue(exstyle & WS_EX_TOPMOST, "main window is not topmost")
        self.assertTrue(exstyle & WS_EX_CLIENTEDGE)
        self.assertEqual(style & (WS_POPUP | WS_DLGFRAME), WS_POPUP | WS_DLGFRAME)
        self.assertFalse(style & (WS_BORDER | WS_SYSMENU), "window has a caption or system menu")

    def test_children_in_creation_order(self):
        _, children = self.app.windows()
        got = [(c["class"], c["text"], int(c["id"]), ints(c["rect"]), int(c["exstyle"], 16))
               for c in children]
        self.assertEqual(got, CHILDREN)
        # Nothing but child and visible: plain push buttons, no default
        # button, no tab stops.
        self.assertEqual([(c["class"], c["text"], c["style"]) for c in children],
                         [(c["class"], c["text"], hex(WS_CHILD_VISIBLE)) for c in children])

    def test_buttons_are_drawn(self):
        def undrawn(shot):
            """Names of the buttons that do not look like labelled buttons:
            a face that is not black, and across its middle band more than
            one colour with some pixels much darker than the face (the
            label)."""
            names = []
            for name, (left, top) in rig.BUTTONS.items():
                x0, y0 = rig.MAIN_CLIENT[0] + left, rig.MAIN_CLIENT[1] + top
                w, h = rig.BUTTON_SIZE
                face_colour = shot.pixel(x0 + w // 2, y0 + h - 4)
                band = shot.colours(x0 + 8, y0 + 6, w - 16, h - 12)
                if face_colour == (0, 0, 0) or len(band) < 2 or not any(
                        sum(c) < sum(face_colour) - 150 for c in band):
                    names.append(name)
            return names

        # Buttons paint themselves shortly after the window shows.
        try:
            rig.wait_until(lambda: not undrawn(self.keep("window", self.app.shot())), 3,
                           "four labelled buttons")
        except AssertionError:
            self.fail("buttons not drawn: %s" % undrawn(self.shots["window"]))


class SecondInstance(rig.TestCase):

    def test_second_launch_exits_at_once_and_leaves_the_first(self):
        for hidden in (False, True):
            with self.subTest(first_hidden=hidden):
                if hidden:
                    self.app.press("Hide")
                    rig.wait_until(lambda: not self.app.visible(), 3, "the window to hide")
                before = self.app.windows()[0]
                started = time.monotonic()
                second = self.session.start(log="second")
                self.assertEqual(second.wait(15), 0)
                self.assertLess(time.monotonic() - started, 3, "second instance lingers")
                self.assertIsNone(self.app.proc.poll(), "first instance ended")
                after = self.app.windows()[0]
                for field in ("hwnd", "rect", "visible", "exstyle"):
                    self.assertEqual(after[field], before[field], field)
                self.assertEqual(self.app.visible(), not hidden)


class CloseRequest(rig.TestCase):

    def test_close_request_ends_with_zero_and_writes_nothing(self):
        rc, out, err = self.session.wine("taskkill", "/im", rig.EXE_NAME)
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(self.app.wait_exit(10), 0)
        self.assertIsNone(self.session.reg_values(), "settings written on a close request")


class StoredSettings(rig.TestCase):
    launch = False

    def test_stored_preset_and_position(self):
        # stored values -> where the window opens and what the face shows
        cases = [
            ({"ResetValue": 5000, "xpos": -50, "ypos": 5000}, (0, 928), "00:00:05"),
            ({"ResetValue": 45296000, "xpos": 100, "ypos": 200}, (100, 200), "12:34:56"),
            # Without a preset the rest is not read.
            ({"xpos": 100, "ypos": 200}, (800, 464), "00:00:00"),
        ]
        for values, position, text in cases:
            with self.subTest(values=values), \
                    self.new_session(rig.shared_x(), "-%d" % len(self.sessions)) as session:
                session.reg_import(["[%s]" % rig.REG_KEY.replace("HKCU", "HKEY_CURRENT_USER")] +
                                   [rig.stored_value(k, v) for k, v in values.items()])
                app = rig.Orvane(session).launch()
                self.assertEqual(app.window_rect(), position + rig.WINDOW_SIZE)
                app.wait_face(text, 2)


class ScreenSizes(rig.TestCase):
    launch = False

    def test_position_on_other_screens(self):
        # screen size -> where the window opens: centred, and on a screen
        # smaller than the window at the negative maximum.
        cases = [((1365, 767), (522, 307)), ((300, 140), (-20, -12))]
        for (width, height), (x, y) in cases:
            with self.subTest(screen=(width, height)), rig.Xvfb(width, height) as xvfb, \
                    self.new_session(xvfb, "-%dx%d" % (width, height)) as session:
                app = rig.Orvane(session).launch()
                self.assertEqual(app.window_rect(), (x, y, 320, 152))
                self.assertEqual(xvfb.geometry(app.window), (x, y, 320, 152))


if __name__ == "__main__":
    unittest.main()
