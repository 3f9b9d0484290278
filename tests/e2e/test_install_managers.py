"""Setup and the uninstaller driven as a package manager drives them: the
quiet uninstall and setup back to back, a file held while uninstalling, a
full disk, a folder with spaces and letters outside ASCII, a second folder,
a folder that is someone else's, a wrong _?=, leftovers of a failed setup,
an elevated Orvane, two setups at once."""
import os
import subprocess
import time
from pathlib import Path

import pytest

import rig
from test_install import FILES, SETUP, UNINSTALL_KEY, Install, install  # noqa: F401 (fixture)
from test_install_guard import Held, folder_files

# The installer's own exit codes (NSIS's own are 1 and 2).
RUNNING = 10
NOT_REPLACED = 11
NOT_WRITTEN = 12
BUSY = 13
NOT_OURS = 14
ELSEWHERE = 15
NOT_REMOVED = 16
WRONG_FOLDER = 17
# How long the uninstaller's clean-up copy goes on trying at most.
CLEANUP_TIME = 30
DENYMUTEX = rig.WIN_DIR / "denymutex.exe"


def wine_processes(session, name):
    """Pids of the Wine processes of this prefix whose program is `name`."""
    mark = ("WINEPREFIX=%s" % session.prefix).encode()
    root = os.readlink("/proc/self/root")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        proc = Path("/proc", pid)
        try:
            if (proc / "comm").read_text().strip().lower() == name.lower() and \
                    os.readlink(proc / "root") == root and \
                    mark in (proc / "environ").read_bytes().split(b"\0"):
                found.append(int(pid))
        except OSError:
            pass
    return found


def wait_cleanup_over(session, since):
    """Wait until the uninstaller's clean-up copy has ended, or the longest
    time it may run has passed since `since`."""
    rig.wait_until(lambda: not wine_processes(session, "Un.exe") and
                   time.monotonic() - since > 1, CLEANUP_TIME + 10, "the clean-up copy to end")


def test_setup_right_after_the_quiet_uninstall_keeps_its_uninstaller(install, session):
    assert install.setup() == 0
    started = time.monotonic()
    assert install.quiet_uninstall() == 0
    # What winget's uninstallPrevious does: the new setup at once.
    assert install.setup() == 0
    wait_cleanup_over(session, started)
    install.assert_installed()
    # And that uninstaller removes the install.
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)


def test_an_uninstall_that_cannot_remove_the_program_keeps_the_install(install, session):
    assert install.setup() == 0
    before = install.state()
    with Held(session, install.win_dir + r"\orvane.exe"):
        code = install.quiet_uninstall()
        assert install.state() == before, "the uninstaller changed the install although it failed"
        assert code == NOT_REMOVED
    # Once the file is free, the same entry's command removes it all.
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)
