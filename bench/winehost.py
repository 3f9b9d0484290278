"""The Wine side that the families of figures share: the end-to-end rig
(tests/e2e/rig.py) set up for the bench, the processes of a Wine prefix,
and Program, one program in its own copy of the prefix, started and stopped
again and again."""
import os
import subprocess
import sys
import time
from pathlib import Path

from common import BUILD, REPO, WIN_DIR

rig = None


def setup():
    """Imports the rig, its work under build/bench/wine; returns it."""
    global rig
    os.environ.setdefault("ORVANE_E2E_WORK", str(BUILD / "wine"))
    os.environ["ORVANE_WIN_DIR"] = str(WIN_DIR)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    import rig as imported
    rig = imported
    return rig


def session_processes(session):
    """pid -> comm of every process that runs in a session's prefix."""
    mark = ("WINEPREFIX=%s" % session.prefix).encode()
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if mark in Path("/proc", pid, "environ").read_bytes().split(b"\0"):
                found[int(pid)] = Path("/proc", pid, "comm").read_text().strip()
        except OSError:
            pass
    return found


def exe_pid(session, exe_name):
    # The kernel keeps 15 characters of a process's name.
    pids = [pid for pid, comm in session_processes(session).items() if comm == exe_name[:15]]
    if len(pids) != 1:
        raise AssertionError("expected one %s process, found %r" % (exe_name, pids))
    return pids[0]


def own_windows(x, session, exe_name):
    """The visible windows of `exe_name`'s process in `session`'s prefix, told
    by the process that made them (_NET_WM_PID), not by being new: Wine 10
    may map a new X window for another program's dialog at any time."""
    found = []
    for pid, comm in session_processes(session).items():
        if comm == exe_name[:15]:
            rc, out, _ = x.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid),
                                   "--class", exe_name)
            found += [int(w) for w in out.split()] if rc == 0 else []
    return found


def main_window(x, session, exe_name):
    """The exe's own window of the program's size (the yardsticks share it),
    None while it is not shown."""
    for w in own_windows(x, session, exe_name):
        g = x.geometry(w)
        if g and g[2:] == rig.WINDOW_SIZE:
            return w
    return None


def unmanaged(session, exe):
    """Tells the session's Wine to leave `exe`'s windows unmanaged, as the
    program's own are."""
    session.wine("reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver" % Path(exe).name,
                 "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")


class Program:
    """One program in its own copy of the prefix, launched again and again;
    each launch ends with `wineserver -k`, so each starts from the same
    state (no wineserver, no explorer) unless `warm` keeps one running."""

    def __init__(self, x, exe, tag="", position=(200, 700), preset_ms=25 * 60 * 1000,
                 values=()):
        self.x, self.exe = x, Path(exe)
        self.session = rig.Session("bench-" + self.exe.stem + tag, x)
        self.proc = None
        rig.run(["wine", "reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver" % self.exe.name,
                 "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"], env=self.session.env,
                timeout=60, check=True)
        # A preset of 00:25:00 for the countdown, and a place away from the
        # yardstick's centred window, so that no window covers another (the
        # yardsticks ignore these).
        self.session.reg_import([r"[HKEY_CURRENT_USER\Software\Pomvale\Orvane]",
                                 rig.stored_value("ResetValue", preset_ms),
                                 rig.stored_value("xpos", position[0]),
                                 rig.stored_value("ypos", position[1])] + list(values))
        self.stop()

    def start(self, until=None):
        """Starts the program; returns (window, seconds from launch to the
        window being visible, or to `until(window)` being true when given)."""
        started = time.monotonic()
        self.proc = subprocess.Popen(["wine", str(self.exe)], env=self.session.env,
                                     cwd=self.session.cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = None
        while window is None or (until is not None and not until(window)):
            if window is None:
                window = main_window(self.x, self.session, self.exe.name)
            if self.proc.poll() is not None:
                raise AssertionError("%s (%s) ended at start with %d" % (
                    self.exe.name, self.session.dir.name, self.proc.returncode))
            if time.monotonic() - started > 30:
                raise AssertionError("%s (%s) %s within 30 s" % (
                    self.exe.name, self.session.dir.name, "showed no window" if window is None
                    else "showed a window, but not what was waited for"))
        return window, time.monotonic() - started

    def end(self):
        """Ends the program alone; the prefix's wineserver and explorer
        stay (for a warm launch)."""
        if self.proc is not None:
            rig.run(["wine", "taskkill", "/f", "/im", self.exe.name], env=self.session.env,
                    timeout=30)
            self.proc.wait(10)
            self.proc = None

    def stop(self):
        rig.run(["wineserver", "-k"], env=self.session.env, timeout=30)
        if self.proc is not None:
            self.proc.wait(10)
            self.proc = None
        rig.run(["wineserver", "-w"], env=self.session.env, timeout=30)

    def start_again_if_hung(self, until=None):
        """start(), once more if the first start hangs: now and then a Wine
        start on this machine hangs for half a minute. Said in the output."""
        try:
            return self.start(until)
        except AssertionError as e:
            print("  note: %s; started again" % e, flush=True)
            self.stop()
            return self.start(until)

    def launch_time(self, until=None):
        _, seconds = self.start_again_if_hung(until)
        self.stop()
        return seconds

    def processes(self):
        """pid -> comm of every process that runs in this program's prefix."""
        return session_processes(self.session)
