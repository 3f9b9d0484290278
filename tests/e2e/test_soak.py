"""Soak: a minute and a half of seeded random clicks, drags, keys, menus and
about boxes on the program's own window. Every few seconds the program must
still answer: its process runs, its window is where both Win32 and X say it
is, inside the screen, and it paints a whole face. It ends with "Exit" from
the tray menu: exit code 0 and the four settings stored as the program
writes them, matching what the user last saw."""
import os
import random
import re
import time

import pytest

import face
import rig

SEED = int(os.environ.get("ORVANE_SOAK_SEED", "20611"))
SOAK_SECONDS = 90
CHECK_EVERY = 4.0

KEYS = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Left", "Right", "Escape", "Tab",
        "Return", "BackSpace", "space", "a", "Up", "Down"]
# Drags keep the window clear of Wine's tray window at the top left, except
# the flings that push it against an edge.
CENTRE = ((200, 1920 - 320 - 200), (150, 1080 - 152 - 100))
LONGEST_PRESET = 359999999


def menu_point(menu, entry):
    """A point on an entry of the open menu whose rectangle is `menu`."""
    top, height = rig.menu_rows()[entry]
    return menu[0] + 30, menu[1] + top + height // 2


class Soak:
    """The run's random choices and what they leave for the end to check."""

    def __init__(self, app, session):
        self.app, self.session = app, session
        self.x = session.x
        self.random = random.Random(SEED)
        self.log = open(session.dir / "actions.log", "w")
        self.actions = []
        self.started = time.monotonic()
        self.loop_flag = 8  # nothing stored yet: the alarm loops
        self.pages_opened = 0

    def note(self, text):
        self.actions.append(text)
        self.log.write("%.1f %s\n" % (time.monotonic() - self.started, text))
        self.log.flush()

    def fail_here(self, what):
        pytest.fail("%s (seed %d; last actions: %s)" % (what, SEED, "; ".join(self.actions[-12:])))

    # -- looking -----------------------------------------------------------

    def others(self):
        """Visible windows of the program other than the main window: menus
        and message boxes."""
        main = self.app.window
        return [w for w in self.x.visible_windows() if w not in self.app.foreign and w != main]

    def menu(self):
        for w in self.others():
            if self.x.window_name(w) != "Orvane":
                g = self.x.geometry(w)
                if g and g[2:] != rig.WINDOW_SIZE:
                    return g
        return None

    def about_box(self):
        return [w for w in self.others() if self.x.window_name(w) == "Orvane"]

    def clean_face(self):
        reading = self.app.read()
        return reading if face.is_clean(reading) else None

    def wait(self, condition, timeout, what):
        try:
            return rig.wait_until(condition, timeout, what)
        except AssertionError as e:
            self.fail_here(str(e))

    def settled(self):
        """(X window or None, probe record, children) once X and the probe
        agree on whether the main window shows: the last action's input may
        still be at work (a click on "Hide" returns before the window hides)."""
        def agree():
            window = self.app.find_window()
            top, children = self.app.windows()
            if top is None or top["visible"] not in ("0", "1"):
                return None
            return (window, top, children) if (top["visible"] == "1") == (window is not None) else None
        return self.wait(agree, 5, "X and the probe to agree whether the main window shows")

    def check_alive(self):
        if self.app.proc.poll() is not None:
            self.fail_here("the program ended with %r" % self.app.proc.returncode)
        window, top, children = self.settled()
        if window is None:
            # A click, space or Return on the "Hide" button hides the window;
            # the tray icon brings it back.
            self.restore()
            window, top, children = self.settled()
            if window is None:
                self.fail_here("the main window stays hidden after the tray double click")
        self.app.window = window
        g = self.x.geometry(window)
        if g is None:
            self.fail_here("xdotool getwindowgeometry failed")
        rect = tuple(int(v) for v in top["rect"].split(","))
        assert rect == g, "Win32 and X disagree on the window"
        assert top["visible"] == "1"
        assert len(children) == 5
        x, y = g[0], g[1]
        assert 0 <= x <= 1920 - 320 and 0 <= y <= 1080 - 152, "window at %r" % (g,)
        if self.app.face_on_screen():
            self.wait(self.clean_face, 3, "a whole face")
        return g

    # -- acting ------------------------------------------------------------

    def display_point(self):
        # The lower right of the display: never under the tray window, even
        # with the main window in the top-left corner.
        return self.app.screen_point(rig.DISPLAY_CLIENT, self.random.randint(150, 290),
                                     self.random.randint(50, 95))

    def act_button(self):
        name = self.random.choice(["Set", "Start", "Reset", "Set", "Start"])
        self.note("button " + name)
        self.app.press(name)

    def act_click_anywhere(self):
        dx, dy = self.random.randrange(rig.WINDOW_SIZE[0]), self.random.randrange(rig.WINDOW_SIZE[1])
        wx, wy = self.app.position()
        if wx + dx < 170 and wy + dy < 50:
            return  # that would be the tray window, not ours
        self.note("click %d,%d" % (dx, dy))
        self.x.click(wx + dx, wy + dy)

    def act_keys(self):
        keys = [self.random.choice(KEYS) for _ in range(self.random.randint(1, 7))]
        self.note("keys " + " ".join(keys))
        self.app.keys(*keys)

    def act_drag(self):
        wx, wy = self.app.position()
        if self.random.random() < 0.15:
            tx, ty = self.random.choice([(-400, wy), (2400, wy), (wx, -400), (wx, 1500)])
        else:
            tx, ty = self.random.randint(*CENTRE[0]), self.random.randint(*CENTRE[1])
        start = self.display_point()
        end = (start[0] + tx - wx, start[1] + ty - wy)
        self.note("drag %r -> %r" % (start, end))
        self.x.drag(start, end, steps=self.random.randint(2, 10))

    def act_hide_and_restore(self):
        self.note("button Hide")
        self.app.press("Hide")
        # A countdown in its last seconds brings the window straight back.
        time.sleep(0.3)
        self.restore()

    def restore(self):
        self.note("tray double click")
        self.x.xdotool("mousemove", *rig.TRAY_ICON, "sleep", "0.05", "click", "--repeat", "2",
                       "--delay", "80", "1")
        self.app.window = self.wait(self.app.find_window, 10, "the window back after a double click")

    def act_menu(self):
        if self.random.random() < 0.5:
            self.note("right click on the display")
            self.x.click(*self.display_point(), button=3)
        else:
            self.note("right click on the tray icon")
            self.x.click(*rig.TRAY_ICON, button=3)
        g = self.wait(self.menu, 3, "the popup menu")
        choice = self.random.choice(["Escape", "Escape", "Loop Alarm", "Test Alarm",
                                     "Load New Alarm", "Online Help"])
        self.note("menu at %r: %s" % (g, choice))
        if choice == "Escape":
            self.x.key("Escape")
        else:
            self.x.click(*menu_point(g, choice))
            if choice == "Loop Alarm":
                self.loop_flag ^= 8
            elif choice in ("Load New Alarm", "Online Help"):
                self.pages_opened += 1
        self.wait(lambda: self.menu() is None, 3, "the menu to close")
        # Under Wine a click at once after the menu has gone is lost (every
        # time with no pause, never after 0.3 s).
        time.sleep(0.3)

    def act_alt_r(self):
        # The about box comes only while the main window itself has the
        # focus; when it comes, it must close again.
        self.note("alt+r")
        self.x.key("alt+r")
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline and not self.about_box():
            time.sleep(0.1)
        if self.about_box():
            self.note("about box, Return")
            self.x.key("Return")
            self.wait(lambda: not self.about_box(), 3, "the about box to close")

    def act_tray_click(self):
        self.note("tray click")
        self.x.click(*rig.TRAY_ICON)

    def act_pause(self):
        pause = self.random.uniform(0.1, 1.5)
        self.note("pause %.1f s" % pause)
        time.sleep(pause)

    ACTIONS = [(act_button, 8), (act_click_anywhere, 5), (act_keys, 8), (act_drag, 4),
               (act_hide_and_restore, 1), (act_menu, 2), (act_alt_r, 1), (act_tray_click, 1),
               (act_pause, 2)]

    # -- the run -----------------------------------------------------------

    def stored(self):
        """The four settings as numbers; fails unless each is 4 bytes of type
        REG_NONE."""
        values = self.session.reg_values()
        assert values is not None, "no settings key"
        assert set(values) == {"ResetValue", "LoopSound", "xpos", "ypos"}
        numbers = {}
        for name, (kind, data) in values.items():
            assert kind == "REG_NONE", name
            assert re.fullmatch(r"[0-9A-Fa-f]{8}", data), name
            numbers[name] = int.from_bytes(bytes.fromhex(data), "little", signed=True)
        return numbers

    def run(self):
        self.started = time.monotonic()
        actions, weights = zip(*self.ACTIONS)
        next_check = self.started + CHECK_EVERY
        checks = 0
        while time.monotonic() - self.started < SOAK_SECONDS:
            self.random.choices(actions, weights)[0](self)
            if time.monotonic() >= next_check:
                self.check_alive()
                checks += 1
                next_check = time.monotonic() + CHECK_EVERY
        assert checks > SOAK_SECONDS / CHECK_EVERY / 2, "the actions took too long"

        # Reset shows the preset that "Exit" is about to store.
        self.note("Reset, then Exit from the tray menu")
        x, y = self.check_alive()[:2]
        self.app.press("Reset")
        preset = None
        if self.app.face_on_screen():
            reading = self.wait(self.clean_face, 3, "the preset on the face")
            preset = face.seconds_of(reading) * 1000
        self.x.click(*rig.TRAY_ICON, button=3)
        g = self.wait(self.menu, 3, "the tray menu")
        self.x.click(*menu_point(g, "Exit"))
        assert self.app.wait_exit(10) == 0

        stored = self.stored()
        assert 0 <= stored["ResetValue"] <= LONGEST_PRESET, stored
        if preset is not None:
            assert stored["ResetValue"] == preset
        assert stored["LoopSound"] == self.loop_flag
        assert (stored["xpos"], stored["ypos"]) == (x, y)
        browser = self.session.browser_log
        opened = browser.read_text().splitlines() if browser.exists() else []
        assert len(opened) == self.pages_opened, "web pages opened from the menu"


def test_random_use_then_exit(app, session):
    soak = Soak(app, session)
    try:
        soak.run()
    finally:
        soak.log.close()
