"""Time entry from the keyboard after "Set", and the countdown after "Start"."""
import time

import pytest

import face
import rig

# What the user does (button names are clicks, anything else a key) and the
# face once time entry has closed.
ENTRY_CASES = [
    ("six digits", "Set 1 2 3 4 5 6", "12:34:56"),
    ("seconds only", "Set 0 0 0 0 0 5", "00:00:05"),
    ("ninety hours", "Set 9 0 0 0 0 0", "90:00:00"),
    ("tens of minutes refuse 7", "Set 0 1 7 5 3 0 0", "01:53:00"),
    ("tens of seconds refuse 6 to 9", "Set 0 0 0 0 6 7 8 9 5 9", "00:00:59"),
    ("Right to the last place", "Set 1 2 3 4 5 6 Set Right Right Right Right Right 7", "12:34:57"),
    ("Right stops at the last place", "Set 1 2 3 4 5 6 Set Right Right Right Right Right Right 8",
     "12:34:58"),
    ("Left steps back", "Set 1 2 3 4 5 6 Set 0 0 Left 7 3 0 0 0", "07:30:00"),
    ("Left stops at the first place", "Set 1 2 3 4 5 6 Set Left 5 0 0 0 0 1", "50:00:01"),
    ("Escape restores the preset", "Set 1 2 3 4 5 6 Set 9 8 Escape", "12:34:56"),
    ("Set keeps a partial entry", "Set 1 2 3 4 5 6 Set 0 7 Set", "07:34:56"),
    ("Reset discards a partial entry", "Set 1 2 3 4 5 6 Set 0 7 Reset", "12:34:56"),
    ("keypad digits are not digits", "Set 1 2 3 4 5 6 Set KP_9 KP_0 Set", "12:34:56"),
    ("keys outside time entry do nothing", "Set 1 2 3 4 5 6 7 8 Escape", "12:34:56"),
]


def act(app, script):
    tokens = script.split()
    for i, token in enumerate(tokens):
        if token in rig.BUTTONS:
            following = tokens[i + 1] if i + 1 < len(tokens) else None
            if token == "Set" and following and following not in rig.BUTTONS:
                app.open_entry()
            else:
                app.press(token)
        else:
            app.keys(token)


def assert_steady(app, text):
    frames = app.frames(0.3)
    readings = sorted({face.read_face(f) for f in frames})
    if readings != [text]:
        app.s.keep("unsteady", frames[-1])
        pytest.fail("face does not rest at %s, it reads %s (entry still open?)" % (text, readings))
    app.assert_face(frames[-1], text)


@pytest.mark.parametrize("script, expected", [c[1:] for c in ENTRY_CASES],
                         ids=[c[0] for c in ENTRY_CASES])
def test_entry_sequences(app, script, expected):
    act(app, script)
    app.wait_face(expected)
    assert_steady(app, expected)


def test_countdown_runs_to_zero(app):
    act(app, "Set 0 0 0 0 0 5")
    app.wait_face("00:00:05")
    assert_steady(app, "00:00:05")
    started = time.monotonic()
    app.press("Start")
    readings = []  # (seconds after the press, face)
    while time.monotonic() - started < 6.5:
        reading = app.read()
        # A shot can catch a paint half done; only whole faces count.
        if face.is_clean(reading):
            readings.append((time.monotonic() - started, reading))
            if reading == "00:00:00":
                break
    seen = [r for _, r in readings]
    assert seen[-1:] == ["00:00:00"], "no 00:00:00 within 6.5 s"
    seconds = [face.seconds_of(r) for r in seen]
    assert seconds == sorted(seconds, reverse=True), "face went up: %s" % seen
    assert "00:00:03" in seen
    # Five seconds and a half from the press to zero, the face rounding down:
    # 00:00:00 shows for the last second.
    assert readings[-1][0] > 4.3, "reached zero too early: %s" % readings
    # After the end the face stays at zero, and Reset brings the preset back.
    assert_steady(app, "00:00:00")
    app.press("Reset")
    app.wait_face("00:00:05")
    assert_steady(app, "00:00:05")
