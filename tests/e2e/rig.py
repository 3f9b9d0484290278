"""Runs orvane.exe under Wine in a virtual X server and drives it like a user.

One Wine prefix per run, made once and copied (hard links, registry files
copied for real) for every test, so that each test starts from a clean
registry with its own wineserver. The pytest fixtures that put these pieces
together are in conftest.py.

Run `python3 rig.py make-prefix` to (re)build the prefix; tests build it on
first use when it is missing.
"""
import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import warnings
from pathlib import Path

from PIL import ImageGrab

import face

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
WIN_DIR = Path(os.environ.get("ORVANE_WIN_DIR") or REPO / "build" / "win")
WORK = Path(os.environ.get("ORVANE_E2E_WORK") or REPO / "build" / "e2e-work")
OUT = Path(os.environ.get("ORVANE_E2E_OUT") or WORK / "failures")
# The kind of Wine prefix: win32, or win64, where the 32-bit program runs
# under WoW64 with a 64-bit shell and registry, as on most Windows machines.
WINEARCH = os.environ.get("ORVANE_E2E_WINEARCH") or "win32"
if WINEARCH not in ("win32", "win64"):
    raise SystemExit("ORVANE_E2E_WINEARCH must be win32 or win64, not %r" % WINEARCH)
TEMPLATE = WORK / ("prefix" if WINEARCH == "win32" else "prefix-" + WINEARCH)
READY_MARK = TEMPLATE / ".e2e-ready"

EXE_NAME = "orvane.exe"
# The program under test: the one in WIN_DIR unless ORVANE_EXE names another
# build of it (probe.exe still comes from WIN_DIR).
EXE = Path(os.environ.get("ORVANE_EXE") or WIN_DIR / EXE_NAME)
REG_KEY = r"HKCU\Software\Pomvale\Orvane"

WINDOW_SIZE = (320, 152)
# Offsets from the main window's top-left corner to its client area and to
# the display window's client area (dialog frame, then the display's
# position and sunken edge).
MAIN_CLIENT = (5, 5)
DISPLAY_CLIENT = (15, 15)
DISPLAY_SIZE = (294, 98)
# Push buttons as (left, top) in the main window's client area; all 50 x 24.
BUTTONS = {"Set": (20, 114), "Start": (80, 114), "Reset": (180, 114), "Hide": (240, 114)}
BUTTON_SIZE = (50, 24)

TOOLS = ("wine", "wineserver", "Xvfb", "xdpyinfo", "xdotool")


def missing_requirements():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    for exe in (EXE, WIN_DIR / "probe.exe"):
        if not exe.is_file():
            missing.append(str(exe))
    return missing


def require():
    """Fail, never skip, when the rig cannot run."""
    missing = missing_requirements()
    if missing:
        raise AssertionError("end-to-end tests cannot run, missing: " + ", ".join(missing))


def wait_until(condition, timeout, what="condition", interval=0.05):
    """Poll `condition` until it returns something true; return that value.
    Fails with the last value seen after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.1f s waiting for %s (last: %r)"
                                 % (timeout, what, last))
        time.sleep(interval)


def run(args, env=None, timeout=30, cwd=None, check=False):
    """Run a command; returns (exit code, stdout without CRs, stderr)."""
    p = subprocess.run(args, env=env, cwd=cwd, timeout=timeout, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = p.stdout.decode("utf-8", "replace").replace("\r", "")
    err = p.stderr.decode("utf-8", "replace").replace("\r", "")
    if check and p.returncode != 0:
        raise AssertionError("%s failed (%d): %s %s" % (" ".join(map(str, args)), p.returncode, out, err))
    return p.returncode, out, err


# ---- screenshots ---------------------------------------------------------

def colours(image, x, y, w, h):
    """The set of colours in a rectangle of a picture."""
    return set(image.crop((x, y, x + w, y + h)).getdata())


# ---- X server ------------------------------------------------------------

class Xvfb:
    """A virtual X server of a given screen size on a free display number."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        # When the rig last pressed on the tray icon (Orvane.open_menu).
        self.last_tray_press = -9.0
        read_fd, write_fd = os.pipe()
        # -noreset: by default the server resets whenever its last client
        # leaves (each xdotool call, each ended session), and it drops any
        # connection that arrives meanwhile. Wine's desktop process then
        # starts without a display driver, and so does the program.
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.stop()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        wait_until(lambda: run(["xdpyinfo"], env=self.env, timeout=10)[0] == 0, 10,
                   "xdpyinfo on " + self.display, interval=0.1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- xdotool ----------------------------------------------------------

    def reset_input(self):
        """What a server reset did before each test (see __init__): no key or
        button held, as one test that failed in the middle of a drag leaves
        them, and the pointer in the middle of the screen. Releasing a key or
        button that is not down does nothing."""
        self.xdotool("keyup", "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R",
                     "Super_L", "Super_R", "mouseup", 1, "mouseup", 2, "mouseup", 3,
                     "mousemove", self.size[0] // 2, self.size[1] // 2)

    def xdotool(self, *args, timeout=15):
        return run(["xdotool"] + [str(a) for a in args], env=self.env, timeout=timeout)

    def visible_windows(self, cls=EXE_NAME):
        rc, out, _ = self.xdotool("search", "--onlyvisible", "--class", cls)
        return [int(w) for w in out.split()] if rc == 0 else []

    def geometry(self, window):
        rc, out, _ = self.xdotool("getwindowgeometry", "--shell", window)
        if rc != 0:
            return None
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def tray_rect(self):
        """Wine's stand-alone tray window (there is no taskbar), which stays
        above every other window; None when it is not shown."""
        rc, out, _ = self.xdotool("search", "--onlyvisible", "--name", "^Wine System Tray$")
        return self.geometry(int(out.split()[0])) if rc == 0 and out.split() else None

    def window_name(self, window):
        return self.xdotool("getwindowname", window)[1].rstrip("\n")

    def click(self, x, y, button=1, hold=0.15):
        """Click as a person does, holding the button down for a moment: a
        program that moves the focus meanwhile loses the click."""
        # Never `mousemove --sync` onto the spot where the pointer already
        # is: it waits for a motion that does not come.
        self.xdotool("mousemove", x, y, "sleep", "0.05", "mousedown", button, "sleep", hold,
                     "mouseup", button)

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def drag(self, start, end, steps=8, step_delay=0.03):
        """Left-button drag from `start` to `end` in equal steps."""
        (x0, y0), (x1, y1) = start, end
        args = ["mousemove", x0, y0, "sleep", "0.05", "mousedown", "1", "sleep", "0.05"]
        for i in range(1, steps + 1):
            args += ["mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps,
                     "sleep", str(step_delay)]
        args += ["mouseup", "1"]
        self.xdotool(*args)

    def screenshot(self, x=0, y=0, w=None, h=None):
        w = self.size[0] if w is None else w
        h = self.size[1] if h is None else h
        # Straight from the X server: an RGB image of exactly what it shows.
        return ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=self.display)


# ---- Wine prefix ---------------------------------------------------------

def wine_env(prefix, display):
    env = dict(os.environ)
    # Wine's own diagnostics stay on: a desktop without a display driver
    # says so in the program's log (see Orvane.launch).
    env.update(WINEARCH=WINEARCH, WINEDEBUG="-all,err+winediag", WINEDLLOVERRIDES="mscoree,mshtml=",
               WINEPREFIX=str(prefix), DISPLAY=display)
    # No TMPDIR of our own: Debian's Wine 10 frees the string that getenv
    # returned for it and aborts (tests/e2e/README.md). Each prefix gets a
    # server directory of its own instead (see server_dir).
    env.pop("TMPDIR", None)
    env.pop("WINESERVER", None)
    return env


# Debian's Wine names the directory of a prefix's wineserver socket in the
# prefix's "wineserver" file, made with a random name (mode 0700) on first use.
SERVER_DIR_FILE = "wineserver"


def server_dir(prefix):
    """The directory that holds the prefix's wineserver socket, None when
    Wine keeps it elsewhere (/run/user/UID, or an upstream Wine)."""
    try:
        name = (prefix / SERVER_DIR_FILE).read_text().strip()
    except (FileNotFoundError, UnicodeDecodeError):
        return None
    path = Path("/tmp") / name
    return path if name.startswith("wine-") and "/" not in name and path.is_dir() else None


def remove_server_dir(prefix):
    """Once the prefix's wineserver has ended: its socket directory goes."""
    d = server_dir(prefix)
    if d is not None:
        shutil.rmtree(d, ignore_errors=True)


def make_template(display):
    """A fresh prefix with the program's own X11 driver settings and sound
    through ALSA (captured to a file per test)."""
    if TEMPLATE.exists():
        shutil.rmtree(TEMPLATE)
    env = wine_env(TEMPLATE, display)
    try:
        run(["wineboot", "-i"], env=env, timeout=180, check=True)
        # Unmanaged windows for orvane.exe only: exact window rectangles,
        # immediate hide, and Wine sets the X focus itself.
        run(["wine", "reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver" % EXE_NAME,
             "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"], env=env, timeout=60, check=True)
        run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/t", "REG_SZ",
             "/d", "alsa", "/f"], env=env, timeout=60, check=True)
    finally:
        run(["wineserver", "-w"], env=env, timeout=120)
        remove_server_dir(TEMPLATE)
    READY_MARK.write_text("ready\n")


def ensure_template(display, fresh=False):
    WORK.mkdir(parents=True, exist_ok=True)
    with open(WORK / "prefix.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if fresh or not READY_MARK.exists():
            make_template(display)


ALSA_CONFIG = """pcm.null {{ type null }}
pcm.!default {{ type file; slave.pcm "null"; file "{wav}"; format "wav" }}
"""

XDG_OPEN = """#!/bin/sh
printf '%s\\n' "$1" >> "{log}"
"""


class Session:
    """One test's Wine: its own copy of the prefix, wineserver (with a socket
    directory of its own), sound capture file, browser stand-in and working
    directory."""

    def __init__(self, name, x):
        self.x = x
        tests = "tests" if WINEARCH == "win32" else "tests-" + WINEARCH
        self.dir = WORK / tests / re.sub(r"[^A-Za-z0-9_.-]+", "_", name)
        if self.dir.exists():
            shutil.rmtree(self.dir)
        self.dir.mkdir(parents=True)
        self.prefix = self.dir / "prefix"
        run(["cp", "-al", str(TEMPLATE), str(self.prefix)], check=True)
        for reg in TEMPLATE.glob("*.reg"):
            target = self.prefix / reg.name
            target.unlink()
            shutil.copy2(reg, target)
        # Not the template's server directory: this session's wineserver
        # makes one of its own, which no other session can see.
        (self.prefix / SERVER_DIR_FILE).unlink(missing_ok=True)
        bin_dir = self.dir / "bin"
        self.cwd = self.dir / "cwd"
        for d in (bin_dir, self.cwd):
            d.mkdir()
        self.sound_file = self.dir / "sound.wav"
        self.browser_log = self.dir / "xdg-open.log"
        alsa = self.dir / "asound.conf"
        alsa.write_text(ALSA_CONFIG.format(wav=self.sound_file))
        xdg = bin_dir / "xdg-open"
        xdg.write_text(XDG_OPEN.format(log=self.browser_log))
        xdg.chmod(0o755)
        self.env = wine_env(self.prefix, x.display)
        self.env["ALSA_CONFIG_PATH"] = str(alsa)
        self.env["PATH"] = str(bin_dir) + os.pathsep + self.env.get("PATH", "")
        self.procs = []
        x.reset_input()
        # Screenshots worth saving should the test fail, by name.
        self.shots = {}
        # Whether a Wine process has run (and the wineserver is up).
        self.used = False

    def keep(self, name, image):
        self.shots[name] = image
        return image

    def wine(self, *args, timeout=60):
        self.used = True
        return run(["wine"] + [str(a) for a in args], env=self.env, cwd=self.cwd, timeout=timeout)

    def wine_raw(self, command_line, temp=None, timeout=60):
        """Run a Windows command line as it stands, spaces and quotes and
        all, as the list of programs does (rawexec.exe; `temp`: the TEMP
        and TMP it runs with); its exit code once that program ends. Output
        goes to a file, not a pipe: programs that it leaves running keep
        theirs open, and a pipe would wait for them too."""
        self.used = True
        args = ["/temp", temp] if temp else []
        with open(self.dir / "rawexec.log", "ab") as out:
            p = subprocess.Popen(["wine", str(WIN_DIR / "rawexec.exe")] + args + [command_line],
                                 env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT)
        try:
            return p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise AssertionError("%s did not end within %d s" % (command_line, timeout))

    def start(self, *args, log="orvane", exe=None):
        """Start `wine orvane.exe ARGS` in the background (`exe`: a copy of
        the program elsewhere)."""
        self.used = True
        out = open(self.dir / (log + ".log"), "ab")
        p = subprocess.Popen(["wine", str(exe or EXE)] + [str(a) for a in args],
                             env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self.procs.append(p)
        return p

    def probe(self, *args):
        """Run probe.exe; returns (exit code, records), each record a dict of
        its fields with the kind under 'kind'."""
        rc, out, _ = self.wine(WIN_DIR / "probe.exe", *args, timeout=30)
        records = []
        for line in out.splitlines():
            if not line:
                continue
            kind, *fields = line.split("\t")
            record = {"kind": kind}
            for f in fields:
                key, _, value = f.partition("=")
                record[key] = unescape(value)
            records.append(record)
        return rc, records

    def tray_tips(self):
        return [r["text"] for r in self.probe("traytip")[1] if r["kind"] == "tip"]

    def seed_registry(self, key, lines):
        """Store registry values (.reg lines such as `"v"=dword:1`) under
        `key` of HKCU before the session's first Wine process, straight into
        the prefix's user.reg, which its wineserver loads when it starts:
        as `wine reg import` would, without the seconds a first Wine start
        takes."""
        if self.used:
            raise AssertionError("registry seeded after Wine started in the session")
        relative = key.split("\\", 1)[1].replace("\\", "\\\\")
        with open(self.prefix / "user.reg", "a", encoding="ascii", newline="\n") as f:
            f.write("\n[%s] 0\n%s\n" % (relative, "\n".join(lines)))

    def reg_import(self, lines):
        """Import registry text (REGEDIT4 header added) through `wine reg`."""
        path = self.dir / "seed.reg"
        path.write_bytes(("\r\n".join(["REGEDIT4", ""] + list(lines)) + "\r\n").encode("cp1252"))
        self.used = True
        run(["wine", "reg", "import", str(path)], env=self.env, timeout=60, check=True)

    def reg_values(self, key=REG_KEY):
        """Values of a key as {name: (type, data)}; None when the key is missing."""
        rc, out, _ = self.wine("reg", "query", key)
        if rc != 0:
            return None
        values = {}
        for line in out.splitlines():
            m = re.match(r"^    (\S+)    (REG_\w+)    ?(.*)$", line)
            if m:
                values[m.group(1)] = (m.group(2), m.group(3))
        return values

    def sound(self):
        """What the sound capture holds, None before anything was played."""
        try:
            blob = self.sound_file.read_bytes()
        except FileNotFoundError:
            return None
        # The header comes first in one write; a shorter file is being made.
        return Sound(blob) if len(blob) >= 44 else None

    def clear_sound(self):
        """Forget the last capture, so that the next sound makes a new one."""
        if self.sound_file.exists():
            self.sound_file.unlink()

    # The capture's last bytes that a read of a sound still playing leaves out.
    WRITING = 4096

    def wait_playing(self, samples, copies=2, gaps=False, timeout=5):
        """Wait until the capture holds `copies` whole copies of `samples` and
        the sound still plays; returns the capture. Fails on other samples
        as soon as a second read still holds them."""
        wrong = []

        def enough():
            sound = self.sound()
            if sound is None:
                return None
            # While the sound plays, the file device may still be writing
            # the capture's last bytes: under heavy load a read can meet them
            # unwritten (the finished file is right).
            data = sound.data if sound.ended else sound.data[:max(0, len(sound.data) - self.WRITING)]
            got = copies_of(data, samples, gaps)
            if got is None:
                # Only wrong samples that stay count: a read can also meet the
                # capture while a new play truncates and rewrites it.
                if wrong and data.startswith(wrong[0]):
                    raise AssertionError("captured samples are not copies of the expected ones "
                                         "(format %s, %d bytes)" % (sound.format, len(sound.data)))
                wrong[:] = [data]
                return None
            wrong.clear()
            if sound.ended:
                raise AssertionError("the sound ended by itself after %d copies" % got)
            return sound if got >= copies else None
        return wait_until(enough, timeout, "%d copies of the sound" % copies)

    def wait_stopped(self, timeout=3):
        """Wait until the sound has stopped (the capture's header sizes are
        written) and check that nothing plays after it; returns the capture."""
        sound = wait_until(lambda: (lambda s: s if s and s.ended else None)(self.sound()),
                           timeout, "the sound to stop")
        time.sleep(0.3)
        later = self.sound()
        if later is None or later.data != sound.data or not later.ended:
            raise AssertionError("sound again after it stopped")
        return sound

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def kill(self, wait=False):
        """End every Wine process of the session. They are gone at once, but
        `wineserver -k` itself takes most of a second to return; the next
        test, with its own prefix and wineserver, need not wait for that
        (see `reap`). Before a new start in the same prefix, `wait`."""
        ending = subprocess.Popen(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        _ending.append((ending, self.env))
        if wait:
            reap()


_ending = []


def reap():
    """Wait until the wineservers of all ended sessions are gone."""
    while _ending:
        ending, env = _ending.pop()
        try:
            ending.wait(30)
        except subprocess.TimeoutExpired:
            ending.kill()
            ending.wait()
        run(["wineserver", "-w"], env=env, timeout=30)
        remove_server_dir(Path(env["WINEPREFIX"]))


def stored_value(name, value):
    """A .reg line storing `value` the way the program does: 4 bytes,
    little-endian, registry type 0."""
    data = (value & 0xFFFFFFFF).to_bytes(4, "little")
    return '"%s"=hex(0):%s' % (name, ",".join("%02x" % b for b in data))


def clip_to_screen(rect, size):
    """(x, y, w, h) cut to a screen of `size`: the part a user sees."""
    x, y, w, h = rect
    left, top = max(0, x), max(0, y)
    right, bottom = min(size[0], x + w), min(size[1], y + h)
    return (left, top, max(0, right - left), max(0, bottom - top))


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)),
                  text)


# ---- sound ---------------------------------------------------------------

class Sound:
    """A WAV file as the sound capture writes it: the format from its header,
    the sizes in the header (written when the sound stops) and the samples so
    far."""

    def __init__(self, blob):
        if blob[:4] != b"RIFF" or blob[8:16] != b"WAVEfmt " or blob[36:40] != b"data":
            raise AssertionError("capture is not a plain WAV file: %r" % blob[:44])
        tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", blob[20:36])
        self.format = (tag, channels, rate, bits)
        self.riff_size, = struct.unpack("<I", blob[4:8])
        self.data_size, = struct.unpack("<I", blob[40:44])
        self.data = blob[44:]

    @property
    def ended(self):
        return self.data_size == len(self.data) > 0 and self.riff_size == len(self.data) + 36


def wave_file(rate, samples, channels=1, bits=8):
    """A RIFF WAVE file of PCM samples."""
    frame = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * frame, frame, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + \
        b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wave_samples(path):
    """The samples of a WAV file's data chunk."""
    blob = Path(path).read_bytes()
    at = 12
    while at + 8 <= len(blob):
        size, = struct.unpack("<I", blob[at + 4:at + 8])
        if blob[at:at + 4] == b"data":
            return blob[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in %s" % path)


def copies_of(data, samples, gaps=False):
    """The number of whole copies of `samples` that `data` holds back to back
    (a copy cut short at the end allowed), None when it holds anything else.
    Silence at the very end is allowed: a stopped sound may end with a period
    of it. With `gaps`, runs of silence between copies are allowed too, as the
    player adds when it loops a file; `samples` must not begin with silence
    then."""
    count, at = 0, 0
    while at < len(data):
        if gaps and count:
            while at < len(data) and data[at] == 128:
                at += 1
        piece = data[at:at + len(samples)]
        if piece != samples[:len(piece)]:
            wrong = at + next(i for i, b in enumerate(piece) if b != samples[i])
            return count if data[wrong:].count(128) == len(data) - wrong else None
        count += len(piece) == len(samples)
        at += len(piece)
    return count


# ---- the popup menu ------------------------------------------------------

# The program's icon in Wine's tray window.
TRAY_ICON = (13, 32)
# Wine's double-click time (500 ms), and a margin for our own delays.
DOUBLE_CLICK_TIME = 0.6
# The popup menu's entries from the top (None: a separator), in a 3-px border
# with 17-px items and 9-px separators.
MENU_ENTRIES = ("Hide or Show Orvane", None, "Load New Alarm", "Loop Alarm", "Test Alarm", None,
                "Online Help", "Exit")
MENU_BORDER, MENU_ITEM, MENU_SEPARATOR = 3, 17, 9
MENU_HEIGHT = 2 * MENU_BORDER + sum(MENU_SEPARATOR if e is None else MENU_ITEM
                                    for e in MENU_ENTRIES)


def menu_rows():
    """{entry: (top, height)} within the menu window."""
    rows, top = {}, MENU_BORDER
    for entry in MENU_ENTRIES:
        height = MENU_SEPARATOR if entry is None else MENU_ITEM
        if entry is not None:
            rows[entry] = (top, height)
        top += height
    return rows


def menu_row(image, entry):
    """The pixels of one entry's row in a picture of the whole menu."""
    top, height = menu_rows()[entry]
    return list(image.crop((MENU_BORDER, top, image.width - MENU_BORDER, top + height)).getdata())


def menu_checked(image, entry):
    """Whether an entry has its check mark: dark pixels in the margin left
    of its text."""
    top, height = menu_rows()[entry]
    margin = image.crop((MENU_BORDER, top, 18, top + height))
    return any(sum(c) < 200 for c in margin.getdata())


# ---- the program ---------------------------------------------------------

# What Wine's winediag channel prints when a window is created in a session
# whose desktop process found no display driver.
NO_DRIVER = "no driver could be loaded"


class RestartWarning(UserWarning):
    """The rig started the program a second time (see Orvane.launch)."""


# The sessions whose program the rig had to start again, for the summary.
RESTARTS = []


class Orvane:
    """The running program as the user sees it."""

    def __init__(self, session):
        self.s = session
        self.x = session.x
        self.proc = None
        self.last_face = None
        self.foreign = set()

    def launch(self, timeout=20, exe=None, args=(), log="orvane", launcher=False):
        """Start the program and wait until its window shows a painted face.
        No other Wine process may start in a fresh prefix copy before that:
        it can hang for half a minute while the first one sets up. `exe`,
        `args` and `log` as for Session.start; with `launcher`, `exe` is a
        program that starts Orvane and ends, so only the window is waited for."""
        # Windows of other sessions on the same X server are not ours.
        self.foreign = set(self.x.visible_windows())
        output_file = self.s.dir / (log + ".log")
        for attempt in (1, 2):
            seen = output_file.stat().st_size if output_file.exists() else 0
            self.proc = self.s.start(*args, log=log, exe=exe)
            self.window = wait_until(lambda: self.find_window() or
                                     (not launcher and self.proc.poll() is not None),
                                     timeout, "the main window")
            if self.window is not True:
                break
            output = output_file.read_bytes()[seen:].decode("utf-8", "replace")
            if attempt == 2 or NO_DRIVER not in output:
                raise AssertionError("the program ended (exit code %d) before its window showed;"
                                     " its output: %r" % (self.proc.returncode, output[-2000:]))
            # Last guard: Wine, not the program, could not reach the X server
            # (see Xvfb). Say so, end the session and start once more.
            message = ("Wine started %s without a display driver (%s); ended the session's"
                       " wineserver and started it again" % (EXE_NAME, NO_DRIVER))
            sys.stderr.write("rig: %s\n" % message)
            warnings.warn(RestartWarning(message), stacklevel=2)
            RESTARTS.append(self.s.dir.name)
            with (self.s.dir / "restarts.log").open("a") as f:
                f.write(output)
            self.s.kill(wait=True)
        if self.face_on_screen():
            wait_until(lambda: face.is_clean(self.read()), 5, "the first paint of the face")
        return self

    def face_on_screen(self):
        """The display's client area lies wholly on the screen, and the tray
        window does not cover it."""
        wx, wy = self.position()
        x, y = wx + DISPLAY_CLIENT[0], wy + DISPLAY_CLIENT[1]
        w, h = DISPLAY_SIZE
        if x < 0 or y < 0 or x + w > self.x.size[0] or y + h > self.x.size[1]:
            return False
        tray = self.x.tray_rect()
        return not (tray and tray[0] < x + w and x < tray[0] + tray[2]
                    and tray[1] < y + h and y < tray[1] + tray[3])

    def find_window(self):
        for w in self.x.visible_windows():
            if w in self.foreign:
                continue
            g = self.x.geometry(w)
            if not g or self.x.window_name(w) != "":
                continue
            if (g[2], g[3]) == WINDOW_SIZE or self.clipped_main_window(g):
                return w
        return None

    def clipped_main_window(self, g):
        """Whether X geometry `g`, smaller than the window, is the main window
        cut to the screen. Wine 10 clips the X window of a window that
        reaches past the screen, while Win32 (and Wine 8's X window) keeps
        the whole rectangle: only the probe tells the two apart."""
        if not (g[0] == 0 or g[1] == 0 or g[0] + g[2] == self.x.size[0]
                or g[1] + g[3] == self.x.size[1]):
            return False
        rect = self.window_rect()
        return rect is not None and clip_to_screen(rect, self.x.size) == g

    def visible(self):
        return self.find_window() is not None

    def position(self):
        """The window's top-left corner in screen coordinates: the X window's
        while it is the whole window, else the Win32 rectangle's."""
        g = self.x.geometry(self.window)
        if g is None:
            return None
        if (g[2], g[3]) == WINDOW_SIZE:
            return (g[0], g[1])
        rect = self.window_rect()
        return rect[:2] if rect else None

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout)

    # -- probe ------------------------------------------------------------

    def windows(self):
        """(main window record, its children) from probe.exe."""
        rc, records = self.s.probe("windows")
        tops = [r for r in records if r["kind"] == "top" and r["class"] == "#32770"]
        if len(tops) != 1:
            return None, []
        top = tops[0]
        return top, [r for r in records if r["kind"] == "child" and r["parent"] == top["hwnd"]]

    def window_rect(self):
        top, _ = self.windows()
        return tuple(int(v) for v in top["rect"].split(",")) if top else None

    def focus(self):
        """(class, control id) of the window with the keyboard focus."""
        rc, records = self.s.probe("focus")
        for r in records:
            if r["kind"] == "focus" and r["focus"] != "none":
                hwnd, cls, ident, _ = r["focus"].split(",", 3)
                return cls, int(ident)
        return None

    # -- input ------------------------------------------------------------

    def screen_point(self, origin, x, y):
        wx, wy = self.position()
        return wx + origin[0] + x, wy + origin[1] + y

    def click_main(self, x, y, button=1):
        self.x.click(*self.screen_point(MAIN_CLIENT, x, y), button=button)

    def click_display(self, x, y, button=1):
        self.x.click(*self.screen_point(DISPLAY_CLIENT, x, y), button=button)

    def press(self, name):
        left, top = BUTTONS[name]
        self.click_main(left + BUTTON_SIZE[0] // 2, top + BUTTON_SIZE[1] // 2)

    def open_entry(self):
        """Press "Set" on a closed time entry and wait until the entry is open
        (the first place blinks) and the display holds the keyboard focus, so
        that the keys that follow reach it."""
        self.press("Set")
        wait_until(lambda: self.read()[0] == " ", 3, "time entry to open (the first place blinking)")
        wait_until(lambda: self.focus() == ("SWDispClass", 0), 3, "the focus on the display")

    def keys(self, *keys):
        self.x.key(*keys)

    # -- pictures ---------------------------------------------------------

    def shot(self):
        """The whole main window."""
        wx, wy = self.position()
        return self.x.screenshot(wx, wy, *WINDOW_SIZE)

    def face_shot(self):
        """The display window's client area."""
        wx, wy = self.position()
        return self.x.screenshot(wx + DISPLAY_CLIENT[0], wy + DISPLAY_CLIENT[1], *DISPLAY_SIZE)

    def read(self):
        self.last_face = self.s.keep("last-face", self.face_shot())
        return face.read_face(self.last_face)

    def assert_face(self, image, text, hidden=None, name="face"):
        wrong, examples = face.face_mismatches(image, text, hidden)
        if wrong:
            self.s.keep(name, image)
            raise AssertionError("face is not %s%s: %d wrong pixels, e.g. %s (read as %r)" % (
                text, "" if hidden is None else " with place %d blank" % hidden, wrong,
                examples, face.read_face(image)))

    def wait_face(self, text, timeout=5):
        readings = []

        def shows():
            readings.append(self.read())
            return readings[-1] == text

        try:
            wait_until(shows, timeout, "the face")
        except AssertionError:
            raise AssertionError("face never showed %s within %.1f s; it read %s" % (
                text, timeout, sorted(set(readings)))) from None

    # -- popup menu -------------------------------------------------------

    def menu_window(self):
        """(x, y, width, height) of the open popup menu, None when none is."""
        for w in self.x.visible_windows():
            if w in self.foreign or w == self.window:
                continue
            g = self.x.geometry(w)
            if g and (g[2], g[3]) != WINDOW_SIZE and self.x.window_name(w) == "":
                return g
        return None

    def open_menu(self, at=None):
        """Open the popup menu by a right press on the tray icon, or on the
        display's client point `at`; returns the menu's rectangle. The menu
        must show while the button is still down."""
        if at is None:
            # A second press on the icon within the double-click time comes
            # as a double click, which opens nothing.
            wait = self.x.last_tray_press + DOUBLE_CLICK_TIME - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            point = TRAY_ICON
        else:
            point = self.screen_point(DISPLAY_CLIENT, *at)
        self.x.xdotool("mousemove", *point, "sleep", "0.05", "mousedown", 3)
        if at is None:
            self.x.last_tray_press = time.monotonic()
        try:
            return wait_until(self.menu_window, 2, "the popup menu while the button is down")
        finally:
            self.x.xdotool("mouseup", 3)

    def menu_shot(self, menu):
        return self.x.screenshot(*menu)

    def choose(self, menu, entry):
        """Click an entry of the open menu and wait until it closes."""
        top, height = menu_rows()[entry]
        self.x.click(menu[0] + menu[2] // 2, menu[1] + top + height // 2)
        wait_until(lambda: self.menu_window() is None, 3, "the menu to close")

    def menu_command(self, entry, at=None):
        self.choose(self.open_menu(at), entry)

    def frames(self, duration):
        """Display screenshots taken back to back for `duration` seconds."""
        shots, end = [], time.monotonic() + duration
        while time.monotonic() < end or len(shots) < 2:
            shots.append(self.face_shot())
        return shots


# ---- diagnostics ---------------------------------------------------------

def save_diagnostics(test_id, sessions):
    """Leave what a failed test saw under OUT: its kept screenshots and a
    picture of each screen (PNG), the probe's window list and the logs of
    each session. Returns the directory."""
    out = OUT / re.sub(r"[^A-Za-z0-9_.-]+", "_", test_id)
    out.mkdir(parents=True, exist_ok=True)
    for i, s in enumerate(sessions):
        for name, image in s.shots.items():
            image.save(out / ("%d-%s.png" % (i, name)))
        try:
            s.x.screenshot().save(out / ("screen%d.png" % i))
            rc, text, _ = s.wine(WIN_DIR / "probe.exe", "windows", timeout=20)
            (out / ("windows%d.txt" % i)).write_text(text)
        except Exception as e:  # diagnostics must not hide the failure
            (out / ("diagnostics%d.txt" % i)).write_text(repr(e))
        for log in s.dir.glob("*.log"):
            shutil.copy(log, out / ("%d-%s" % (i, log.name)))
    return out


def main():
    if sys.argv[1:] == ["make-prefix"]:
        try:
            require()
        except AssertionError as e:
            sys.stderr.write("%s\n" % e)
            return 1
        with Xvfb() as x:
            ensure_template(x.display, fresh=True)
        return 0
    sys.stderr.write("usage: rig.py make-prefix\n")
    return 2


if __name__ == "__main__":
    sys.exit(main())
