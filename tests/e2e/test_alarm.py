"""The alarm: the built-in tone or the user's reminder.wav from the current
directory, looped or once, until the user reacts. Sound is captured to a WAV
file (see rig.py); the capture runs faster than real time, so only its
samples count, not its length."""
import shutil
import struct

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


# ---- what the system can play --------------------------------------------

def riff(*chunks):
    """A RIFF WAVE file of (id, body) chunks, odd bodies padded."""
    body = b"WAVE" + b"".join(cid + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)
                              for cid, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag, channels, rate, avg, align, bits, extra=None):
    """A format chunk's body; `extra` (a codec's bytes) adds cbSize and them."""
    f = struct.pack("<HHIIHH", tag, channels, rate, avg, align, bits)
    return f if extra is None else f + struct.pack("<H", len(extra)) + extra


def pcm_fmt(channels, rate, bits, tag=1):
    align = channels * bits // 8
    return fmt(tag, channels, rate, rate * align, align, bits)


def subformat(tag, known=True):
    """KSDATAFORMAT_SUBTYPE of a format tag; an unknown GUID when not `known`."""
    tail = bytes([0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71]) if known else b"\x5a" * 8
    return struct.pack("<IHH", tag, 0, 0x10) + tail


def extensible_fmt(channels, rate, bits, valid, sub):
    align = channels * bits // 8
    return fmt(0xFFFE, channels, rate, rate * align, align, bits,
               struct.pack("<HI", valid, 3 if channels == 2 else 4) + sub)


# 16-bit samples with no silence (0) in them.
SAMPLES16 = b"".join(struct.pack("<h", 3000 + (i * 997) % 20000 - 10000 or 1) for i in range(3000))

IMA_STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
             60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
             337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411,
             1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358,
             5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
             20350, 22385, 24623, 27086, 29794, 32767]


def ima_decode(data, block):
    """IMA ADPCM (mono, the block layout of WAVE files) as 16-bit PCM."""
    out = []
    for at in range(0, len(data) - block + 1, block):
        sample, index = struct.unpack("<hB", data[at:at + 3])
        out.append(sample)
        for byte in data[at + 4:at + block]:
            for n in (byte & 15, byte >> 4):
                step = IMA_STEPS[index]
                diff = (step >> 3) + (step >> 2) * (n & 1) + (step >> 1) * (n >> 1 & 1) + \
                    step * (n >> 2 & 1)
                sample = max(-32768, min(32767, sample - diff if n & 8 else sample + diff))
                index = max(0, min(88, index + (-1, -1, -1, -1, 2, 4, 6, 8)[n & 7]))
                out.append(sample)
    return struct.pack("<%dh" % len(out), *out)


def mulaw_decode(data):
    """G.711 mu-law as 16-bit PCM."""
    out = []
    for u in data:
        u = ~u & 0xFF
        s = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)
        out.append(0x84 - s if u & 0x80 else s - 0x84)
    return struct.pack("<%dh" % len(out), *out)


# Eight 256-byte IMA ADPCM blocks of 505 samples: a header (first sample, step
# index) and nibbles.
IMA_DATA = b"".join(struct.pack("<hBB", 9000 - 2500 * b, 20 + 7 * b, 0) +
                    bytes((b * 31 + i * 7) % 256 for i in range(252)) for b in range(8))
MULAW_DATA = bytes(16 + (i * 7) % 96 for i in range(3000))

# reminder.wav as recording tools write it: alignment padding, a broadcast
# extension, tags, and cover art larger than 64 KB before the format.
TOOL_CHUNKS = [(b"JUNK", bytes(28)), (b"bext", b" " * 603),
               (b"LIST", b"INFOISFT\x0e\0\0\0Recorder 2.1\0\0"), (b"id3 ", b"\xff" * 70001)]

# name -> (file, channels, rate and bits heard, samples heard); None: the tone.
SYSTEM_CASES = [
    ("unknown format tag", riff((b"fmt ", fmt(0x7A21, 1, 8000, 8000, 1, 8, b"")),
                                (b"data", REMINDER)), None),
    ("PCM, 16 bits, stereo", riff((b"fmt ", pcm_fmt(2, 44100, 16)), (b"data", SAMPLES16)),
     ((2, 44100, 16), SAMPLES16)),
    ("no channels", riff((b"fmt ", fmt(1, 0, 11025, 11025, 1, 8)), (b"data", REMINDER)), None),
    ("PCM, 24 bits", riff((b"fmt ", pcm_fmt(1, 48000, 24)), (b"data", SAMPLES16[:5997])),
     ((1, 48000, 24), SAMPLES16[:5997])),
    ("no data chunk", riff((b"fmt ", pcm_fmt(1, 11025, 8))), None),
    ("IEEE float", riff((b"fmt ", pcm_fmt(1, 48000, 32, tag=3)), (b"data", SAMPLES16[:5996])),
     ((1, 48000, 32), SAMPLES16[:5996])),
    ("empty data chunk", riff((b"fmt ", pcm_fmt(1, 11025, 8)), (b"data", b"")), None),
    ("extensible PCM", riff((b"fmt ", extensible_fmt(2, 44100, 16, 16, subformat(1))),
                            (b"data", SAMPLES16)), ((2, 44100, 16), SAMPLES16)),
    ("extensible of an unknown subformat",
     riff((b"fmt ", extensible_fmt(2, 44100, 16, 16, subformat(1, False))), (b"data", SAMPLES16)),
     None),
    ("IMA ADPCM", riff((b"fmt ", fmt(0x11, 1, 11025, 5588, 256, 4, struct.pack("<H", 505))),
                       (b"fact", struct.pack("<I", 8 * 505)), (b"data", IMA_DATA)),
     ((1, 11025, 16), ima_decode(IMA_DATA, 256))),
    ("IMA ADPCM of 3 bits a sample",
     riff((b"fmt ", fmt(0x11, 1, 11025, 5588, 256, 3, struct.pack("<H", 505))),
          (b"data", IMA_DATA)), None),
    ("mu-law", riff((b"fmt ", fmt(7, 1, 8000, 8000, 1, 8, b"")), (b"data", MULAW_DATA)),
     ((1, 8000, 16), mulaw_decode(MULAW_DATA))),
    ("block size 0", riff((b"fmt ", fmt(1, 1, 11025, 11025, 0, 8)), (b"data", REMINDER)), None),
    ("recording tool's chunks first", riff(*TOOL_CHUNKS, (b"fmt ", pcm_fmt(1, 11025, 8)),
                                          (b"data", REMINDER)), ((1, 11025, 8), REMINDER)),
]


def test_only_what_the_system_can_play_replaces_the_tone(app, session):
    # One pass each (no loop), in one run: each file that cannot be played
    # is followed by one that can, which must be heard.
    app.menu_command("Loop Alarm")
    path = session.cwd / "reminder.wav"
    for name, blob, heard in SYSTEM_CASES:
        path.write_bytes(blob)
        session.clear_sound()
        app.menu_command("Test Alarm")
        try:
            sound = rig.wait_until(lambda: (lambda s: s if s and s.ended else None)(session.sound()),
                                   8, "the sound to end by itself")
            if heard is None:
                assert sound.format == TONE_FORMAT, "not the tone: %s" % (sound.format,)
                assert sound.data.rstrip(b"\x80") == TONE.rstrip(b"\x80"), "not the tone's samples"
            else:
                (channels, rate, bits), samples = heard
                assert sound.format[1:] == (channels, rate, bits), "heard %s" % (sound.format,)
                silence = b"\x80" if bits == 8 else b"\0"
                assert sound.data.startswith(samples), "other samples (%d bytes)" % len(sound.data)
                assert sound.data[len(samples):].strip(silence) == b"", "more than the file's samples"
        except AssertionError as e:
            raise AssertionError("reminder.wav %s: %s" % (name, e)) from None
