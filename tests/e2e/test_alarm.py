"""The alarm: the built-in tone or the user's reminder.wav from the current
directory, looped or once, until the user reacts. Sound is captured to a WAV
file (see rig.py); the capture runs faster than real time, so only its
samples count, not its length."""
import shutil

import face
import rig

TONE = rig.wave_samples(rig.REPO / "res" / "generated" / "alarm.wav")
TONE_FORMAT = (1, 1, 22000, 8)  # PCM, mono, Hz, bits

# The user's sound: another rate, and samples that the tone does not have.
# No silence (128) in it, so that the gaps of a looped file stand out.
REMINDER = bytes(40 + (i * 7) % 80 for i in range(1500))
REMINDER_FORMAT = (1, 1, 11025, 8)
REMINDER_FILE = rig.wave_file(11025, REMINDER)
OFF = "Orvane\n  is OFF"


def put_reminder(cwd, kind):
    """Leave exactly one entry named reminder.wav of the given kind in cwd."""
    path = cwd / "reminder.wav"
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()
    if kind == "playable":
        path.write_bytes(REMINDER_FILE)
    elif kind == "text":
        path.write_text("ring ring\r\n")
    elif kind == "directory":
        path.mkdir()
    elif kind == "cut in the format chunk":
        path.write_bytes(REMINDER_FILE[:30])
    elif kind == "format chunk shorter than it declares":
        path.write_bytes(with_format_size(REMINDER_FILE, 18)[:36])
    elif kind == "whole extended format chunk":
        path.write_bytes(with_format_size(REMINDER_FILE, 18))


def with_format_size(wave, declared):
    """The file with a format chunk of `declared` bytes: the 16 it has, then
    zeros (an extension of size 0 when 18)."""
    extra = declared - 16
    riff = int.from_bytes(wave[4:8], "little") + extra
    return (wave[:4] + riff.to_bytes(4, "little") + wave[8:16] + bytes([declared, 0, 0, 0])
            + wave[20:36] + bytes(extra) + wave[36:])


def count_down(app, preset="00:00:02"):
    app.open_entry()
    app.keys(*face.digits_of(preset))
    app.wait_face(preset)
    app.press("Start")


def test_tone_loops_until_a_key_press(app, session):
    count_down(app)
    sound = session.wait_playing(TONE, copies=3, timeout=6)
    assert sound.format == TONE_FORMAT
    assert app.read() == "00:00:00"
    assert session.tray_tips() == [OFF]
    # Still playing: the key press is what stops it.
    session.wait_playing(TONE, copies=len(sound.data) // len(TONE) + 2)
    assert app.focus() == ("SWDispClass", 0), "the alarm leaves the focus elsewhere"
    app.keys("a")
    stopped = session.wait_stopped()
    assert stopped.format == TONE_FORMAT
    copies = rig.copies_of(stopped.data, TONE)
    assert copies is not None, "the stopped capture holds other samples"
    assert copies >= 3


def test_without_looping_the_tone_plays_once(app, session):
    app.menu_command("Loop Alarm")
    count_down(app)
    # Nobody touches anything: the tone ends by itself after one pass.
    sound = rig.wait_until(lambda: (lambda s: s if s and s.ended else None)(session.sound()), 6,
                           "the tone to end by itself")
    assert sound.format == TONE_FORMAT
    # The same samples (the player may add silence at the end).
    assert sound.data.rstrip(b"\x80") == TONE.rstrip(b"\x80")


def test_a_playable_reminder_wav_replaces_the_tone(app, session):
    # what reminder.wav in the current directory is -> what plays. One run
    # for all cases on purpose: each alarm must look at the file again, which
    # only a program that has already played one shows.
    cases = [
        ("text", TONE, TONE_FORMAT, False),
        ("playable", REMINDER, REMINDER_FORMAT, True),
        ("directory", TONE, TONE_FORMAT, False),
        ("cut in the format chunk", TONE, TONE_FORMAT, False),
        ("format chunk shorter than it declares", TONE, TONE_FORMAT, False),
        ("whole extended format chunk", REMINDER, REMINDER_FORMAT, True),
    ]
    for kind, samples, fmt, gaps in cases:
        put_reminder(session.cwd, kind)
        session.clear_sound()
        app.menu_command("Test Alarm")
        try:
            sound = session.wait_playing(samples, copies=2, gaps=gaps)
            assert sound.format == fmt
        except AssertionError as e:
            raise AssertionError("reminder.wav %s: %s" % (kind, e)) from None
        # A move over the icon stops it, ready for the next case.
        app.x.xdotool("mousemove", *rig.TRAY_ICON)
        session.wait_stopped()


def test_only_the_current_directory_counts(session, program):
    beside = session.dir / "program"
    beside.mkdir()
    shutil.copy(rig.WIN_DIR / rig.EXE_NAME, beside)
    (beside / "reminder.wav").write_bytes(REMINDER_FILE)
    program.launch(exe=beside / rig.EXE_NAME)
    program.menu_command("Test Alarm")
    sound = session.wait_playing(TONE, copies=2)
    assert sound.format == TONE_FORMAT
