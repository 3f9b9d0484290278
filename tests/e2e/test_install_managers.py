"""Setup and the uninstaller driven as a package manager drives them: the
quiet uninstall and setup back to back, a file held while uninstalling, a
wrong _?=, leftovers of a failed setup, a full TEMP, a clean-up copy that
gives up, a damaged setup, an entry that the registry refuses, a putting
back that fails. Their exit codes, and the small disk that other modules use
too."""
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import rig
from test_install import FILES, SETUP, UNINSTALL_KEY, install  # noqa: F401 (fixture)
from test_install_guard import Held, Stranger

# The installer's own exit codes (NSIS's own are 1 and 2).
RUNNING = 10
NOT_REPLACED = 11
NOT_WRITTEN = 12
BUSY = 13
NOT_OURS = 14
ELSEWHERE = 15
NOT_REMOVED = 16
WRONG_FOLDER = 17
BAD_FOLDER = 18
NOT_WRITABLE = 19
NO_SHORTCUT = 20
NO_ENTRY = 21
NOT_PUT_BACK = 22
# How long the uninstaller's clean-up copy goes on trying at most.
CLEANUP_TIME = 30
DENYMUTEX = rig.WIN_DIR / "denymutex.exe"
VOLATILE = rig.WIN_DIR / "volatile.exe"
# The key that holds the entry; in a new prefix, HKCU has none.
UNINSTALL_PARENT = UNINSTALL_KEY.rsplit("\\", 1)[0]


def wine_processes(session, name):
    """Pids of the Wine processes of this prefix that run program `name`
    (by the first word of their command line: a Wine process still
    starting has no name of its own yet)."""
    mark = ("WINEPREFIX=%s" % session.prefix).encode()
    root = os.readlink("/proc/self/root")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        proc = Path("/proc", pid)
        try:
            program = (proc / "cmdline").read_bytes().split(b"\0")[0].lower()
            if program.endswith(name.lower().encode()) and \
                    os.readlink(proc / "root") == root and \
                    mark in (proc / "environ").read_bytes().split(b"\0"):
                found.append(int(pid))
        except OSError:
            pass
    return found


def wait_cleanup_over(session, since):
    """Wait until the uninstaller and its clean-up copy (Un.exe, run by
    NSIS from the temporary folder) have ended, at most the longest time
    the copy goes on trying since `since`."""
    rig.wait_until(lambda: time.monotonic() - since > 1 and
                   not wine_processes(session, "Un.exe") and
                   not wine_processes(session, "uninstall.exe"),
                   CLEANUP_TIME + 10, "the clean-up copy to end")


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
    # Held by a program that lets others write it: not a running program.
    with Held(session, install.win_dir + r"\orvane.exe", write=True):
        code = install.quiet_uninstall()
        assert install.state() == before, "the uninstaller changed the install although it failed"
        assert code == NOT_REMOVED
    # Once the file is free, the same entry's command removes it all.
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)


class Disk:
    """A small filesystem of its own (tmpfs of `size` bytes) mapped as Wine
    drive R:, until the end of the `with`."""

    def __init__(self, session, size):
        self.path = session.dir / "disk"
        self.path.mkdir()
        rc, out, err = rig.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size,
                                "orvane-e2e", str(self.path)])
        if rc != 0:
            raise AssertionError("cannot mount a small filesystem for the full-disk test "
                                 "(needs root with CAP_SYS_ADMIN): " + (out + err).strip())
        (session.prefix / "dosdevices" / "r:").symlink_to(self.path)

    def read_only(self):
        rig.run(["mount", "-o", "remount,ro", str(self.path)], check=True)

    def fill(self, leave):
        """Fill the disk with a file until `leave` bytes are free."""
        st = os.statvfs(self.path)
        free = st.f_bavail * st.f_frsize
        with open(self.path / "filler", "wb") as f:
            f.write(bytes(max(0, free - leave)))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        rig.run(["umount", "-l", str(self.path)])


# A QuietUninstallString gone wrong removes nothing and says so; a folder
# that NSIS itself cannot take (quoted, forward slashes) ends in NSIS's 2.
@pytest.mark.parametrize("arguments, code", [
    (r"/S _?=C:\Wrong", WRONG_FOLDER), ("/S _?={dir} /X", WRONG_FOLDER),
    (r"/S _?=C:\windows", WRONG_FOLDER), ('/S _?="{dir}"', 2), ("/S _?={slashes}", 2)])
def test_a_wrong_folder_after_the_question_mark_removes_nothing(install, session, arguments,
                                                                code):
    assert install.setup() == 0
    before = install.state()
    command = '"%s\\uninstall.exe" %s' % (install.win_dir, arguments.format(
        dir=install.win_dir, slashes=install.win_dir.replace("\\", "/")))
    assert session.wine_raw(command) == code
    assert install.state() == before


# Run without _?= (the entry's UninstallString), the uninstaller starts a
# copy of itself from a folder ~nsu*.tmp in the temporary folder, named Un.exe
# by NSIS 3.09 and Un_A.exe by upstream 3.08: either removes the install. A
# copy anywhere else is not the uninstaller of the folder that _?= names.
@pytest.mark.parametrize("copy, code", [
    (r"~nsuA.tmp\Un.exe", 0), (r"~nsuA.tmp\Un_A.exe", 0), (r"Un.exe", WRONG_FOLDER),
    (r"other\Un.exe", WRONG_FOLDER)])
def test_the_uninstallers_temporary_copy_removes_the_install(install, session, copy, code):
    assert install.setup() == 0
    before = install.state()
    path = install.unix("C:\\TempU\\" + copy)
    path.parent.mkdir(parents=True)
    shutil.copy2(install.dir / "uninstall.exe", path)
    command = r'"C:\TempU\%s" /S _?=%s' % (copy, install.win_dir)
    assert session.wine_raw(command, temp=r"C:\TempU") == code
    if code == 0:
        rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
        assert install.state()[1:] == (None, None)
    else:
        assert install.state() == before


def test_the_uninstall_string_removes_the_install(install, session):
    # As the list of programs runs it: without _?=, through NSIS's copy.
    assert install.setup() == 0
    started = time.monotonic()
    assert session.wine_raw(install.entry()["UninstallString"][1] + " /S") == 0
    wait_cleanup_over(session, started)
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)


def test_a_held_leftover_fails_the_uninstall_and_keeps_the_entry(install, session):
    assert install.setup() == 0
    # A whole copy of the program that a failed setup left, held by a scanner.
    (install.dir / "orvane.exe.new").write_bytes((install.dir / "orvane.exe").read_bytes())
    before = install.state()
    with Held(session, install.win_dir + r"\orvane.exe.new"):
        assert install.quiet_uninstall() == NOT_REMOVED
        assert install.state() == before, "the uninstaller changed the install although it failed"
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)


def test_the_uninstaller_removes_a_failed_setups_leftovers(install, session):
    assert install.setup() == 0
    for name in FILES:
        for end in (".new", ".old"):
            (install.dir / (name + end)).write_bytes(b"left by a setup that failed")
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")


def test_a_full_temporary_folder_fails_the_uninstall_and_changes_nothing(install, session):
    assert install.setup() == 0
    before = install.state()
    with Disk(session, 64 * 1024) as disk:
        disk.fill(leave=0)
        # NSIS itself needs room there before the script runs.
        assert install.quiet_uninstall(temp="R:\\") == 2
        assert install.state() == before
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)


def test_a_clean_up_that_gives_up_keeps_the_entry_and_a_working_uninstaller(install, session):
    assert install.setup() == 0
    with Held(session, install.win_dir + r"\uninstall.exe"):
        started = time.monotonic()
        assert install.quiet_uninstall() == 0
        wait_cleanup_over(session, started)
        files, shortcut, entry = install.state()
        assert set(files) == {"uninstall.exe"} and shortcut is None
        assert entry is not None, "the uninstaller stays without an entry"
    # The entry's command, run again, finishes the removal.
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)


def test_a_damaged_setup_ends_with_nsis_own_code(install, session):
    damaged = session.dir / "damaged-setup.exe"
    data = bytearray(SETUP.read_bytes())
    data[len(data) // 2] ^= 0xFF
    damaged.write_bytes(bytes(data))
    assert session.wine(damaged, "/S", timeout=30)[0] == 2
    assert install.state() == (None, None, None)


def test_setup_waits_a_moment_for_an_uninstaller_that_is_ending(install, session):
    # An uninstaller that has just ended can hold its file a moment longer.
    assert install.setup() == 0
    held = Held(session, install.win_dir + r"\uninstall.exe")
    setup = subprocess.Popen(["wine", str(SETUP), "/S"], env=session.env, cwd=session.cwd,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    session.procs.append(setup)
    time.sleep(2)
    held.__exit__()
    assert setup.wait(30) == 0
    install.assert_installed()


class VolatileKey(Stranger):
    """A key of HKCU made volatile by volatile.exe, which keeps the prefix's
    wineserver (and so the key) until the end of the `with`: the registry
    refuses a lasting key under it."""

    def __init__(self, session, key):
        super().__init__(session, VOLATILE, [key.partition("\\")[2]], "made",
                         "make %s volatile" % key)


# The registry refuses the entry: setup fails, and what was there stays,
# a first install's folder and shortcut gone again, an install whose entry
# an older uninstaller dropped put back as it was.
@pytest.mark.parametrize("before", ["nothing", "an install without its entry"])
def test_an_entry_that_the_registry_refuses_changes_nothing(install, session, before):
    if before != "nothing":
        assert install.setup() == 0
        for name in ("README.txt", "LICENSE"):
            path = install.dir / name
            path.write_bytes(b"old " + path.read_bytes())
        assert session.wine("reg", "delete", UNINSTALL_PARENT, "/f")[0] == 0
    old = install.state()
    with VolatileKey(session, UNINSTALL_PARENT):
        assert install.setup() == NO_ENTRY
        assert install.state() == old, "setup changed what was there although it failed"
        # Only the key was in the way.
        assert session.wine("reg", "delete", UNINSTALL_PARENT, "/f")[0] == 0
        assert install.setup() == 0
        install.assert_installed()


def test_a_failed_putting_back_says_the_install_may_be_broken(install, session):
    assert install.setup() == 0
    for name in ("README.txt", "LICENSE"):
        path = install.dir / name
        path.write_bytes(b"old " + path.read_bytes())
    old_files, old_shortcut, old_entry = install.state()
    # Setup goes on trying to move the held uninstall.exe aside for 5 s; by
    # then the old orvane.exe waits as orvane.exe.old, and a scanner opens
    # it, so that it cannot be renamed back.
    with Held(session, install.win_dir + r"\uninstall.exe"):
        setup = subprocess.Popen(["wine", str(SETUP), "/S"], env=session.env, cwd=session.cwd,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        session.procs.append(setup)
        rig.wait_until(lambda: (install.dir / "orvane.exe.old").exists(), 30,
                       "setup to move orvane.exe aside")
        aside = time.monotonic()
        with Held(session, install.win_dir + r"\orvane.exe.old"):
            late = time.monotonic() - aside
            code = setup.wait(30)
            assert code == NOT_PUT_BACK, "(orvane.exe.old held %.1f s after it appeared)" % late
            files, shortcut, entry = install.state()
    # The old orvane.exe is where setup left it, everything else as it was.
    expected = dict(old_files)
    expected["orvane.exe.old"] = expected.pop("orvane.exe")
    assert files == expected
    assert (shortcut, entry) == (old_shortcut, old_entry)
    # Once nothing holds it, setup repairs the install.
    assert install.setup() == 0
    install.assert_installed()
