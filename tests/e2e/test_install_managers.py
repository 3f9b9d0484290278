"""Setup and the uninstaller driven as a package manager drives them: the
quiet uninstall and setup back to back, a file held while uninstalling, a
full disk, a folder with spaces and letters outside ASCII, a second folder,
a folder that is someone else's, a wrong _?=, leftovers of a failed setup,
an elevated Orvane, two setups at once."""
import os
import shutil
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
    with Held(session, install.win_dir + r"\orvane.exe"):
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


# A full disk: setup fails with its own code, leaves none of its new files,
# and an install that was there stays as it was.
@pytest.mark.parametrize("before", ["nothing", "an install"])
def test_a_full_disk_fails_setup_and_changes_nothing(install, session, before):
    with Disk(session, 1024 * 1024) as disk:
        install.win_dir = r"R:\Orvane"
        install.dir = disk.path / "Orvane"
        if before == "an install":
            assert install.setup(r"/D=R:\Orvane") == 0
            install.assert_installed()
            # Told apart from the new one by its texts.
            for name in ("README.txt", "LICENSE"):
                path = install.dir / name
                path.write_bytes(b"old " + path.read_bytes())
        old = install.state()
        disk.fill(leave=16 * 1024)
        assert install.setup(r"/D=R:\Orvane") == NOT_WRITTEN
        assert install.state() == old, "setup changed what was there although it failed"

        # With room again, setup makes a whole install.
        (disk.path / "filler").unlink()
        assert install.setup(r"/D=R:\Orvane") == 0
        install.assert_installed()


def test_a_folder_with_spaces_and_letters_outside_ascii(install, session):
    # Given by a command line as it stands, /D= last and unquoted.
    assert install.setup_raw(r"/S /D=C:\Mes Outils Ü") == 0
    install.win_dir = r"C:\Mes Outils Ü\Orvane"
    install.dir = install.unix(install.win_dir)
    install.assert_installed()
    app = install.assert_starts()
    install.end(app)
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)
    assert install.dir.parent.is_dir()


def test_a_second_folder_leaves_the_first_install_whole(install, session):
    assert install.setup() == 0
    first = install.state()
    # Setup into another folder refuses while the first install is there.
    assert install.setup(r"/D=C:\Other") == ELSEWHERE
    assert install.state() == first
    assert not install.unix(r"C:\Other").exists()

    # An older setup's second folder: its uninstaller removes its files but
    # neither the entry nor the shortcut of the install they name.
    other = install.unix(r"C:\Other\Orvane")
    other.parent.mkdir()
    shutil.copytree(install.dir, other)
    assert session.wine_raw(r'"C:\Other\Orvane\uninstall.exe" /S _?=C:\Other\Orvane') == 0
    rig.wait_until(lambda: not other.exists() and not wine_processes(session, "Un.exe"), 15,
                   "the second folder to go")
    assert install.state() == first


# Folders that are somebody else's: setup makes an Orvane folder inside and
# neither it nor the uninstaller touches their files.
@pytest.mark.parametrize("folder", [r"C:\src\orvane", r"C:\Tools"])
def test_a_folder_of_someone_else_is_left_alone(install, session, folder):
    theirs_dir = install.unix(folder)
    theirs_dir.mkdir(parents=True)
    theirs = {name: ("somebody's %s\r\n" % name).encode()
              for name in FILES | {"README.md", "orvane.exe.new", "main.cpp"}}
    for name, data in theirs.items():
        (theirs_dir / name).write_bytes(data)

    assert install.setup("/D=" + folder) == 0
    assert folder_files(theirs_dir) == theirs, "setup touched somebody's files"
    install.win_dir = folder + r"\Orvane"
    install.dir = theirs_dir / "Orvane"
    install.assert_installed()
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the Orvane folder to go")
    assert folder_files(theirs_dir) == theirs, "the uninstaller touched somebody's files"
    assert install.state()[1:] == (None, None)


def test_an_orvane_folder_inside_that_is_someone_elses_too_fails(install, session):
    inner = install.unix(r"C:\src\orvane\Orvane")
    inner.mkdir(parents=True)
    (inner / "notes.txt").write_bytes(b"mine\r\n")
    assert install.setup(r"/D=C:\src\orvane") == NOT_OURS
    assert folder_files(inner) == {"notes.txt": b"mine\r\n"}
    assert install.state()[1:] == (None, None)


# A QuietUninstallString gone wrong removes nothing and says so.
@pytest.mark.parametrize("arguments", [r"/S _?=C:\Wrong", "/S _?={dir} /X", r"/S _?=C:\windows"])
def test_a_wrong_folder_after_the_question_mark_removes_nothing(install, session, arguments):
    assert install.setup() == 0
    before = install.state()
    command = '"%s\\uninstall.exe" %s' % (install.win_dir, arguments.format(dir=install.win_dir))
    assert session.wine_raw(command) == WRONG_FOLDER
    assert install.state() == before


def test_the_uninstaller_removes_a_failed_setups_leftovers(install, session):
    assert install.setup() == 0
    for name in FILES:
        for end in (".new", ".old"):
            (install.dir / (name + end)).write_bytes(b"left by a setup that failed")
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")


def test_a_readme_md_of_an_older_setup_goes_and_a_users_stays(install, session):
    assert install.setup() == 0
    ours = (rig.REPO / "README.md").read_bytes()
    (install.dir / "README.md").write_bytes(ours)
    assert install.setup() == 0
    install.assert_installed()

    users = b"# My notes on Orvane\r\n"
    (install.dir / "README.md").write_bytes(users)
    assert install.setup() == 0
    assert install.state()[0]["README.md"] == users
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: folder_files(install.dir) == {"README.md": users}, 10,
                   "the folder to hold only the user's README.md")


def test_an_elevated_orvane_counts_as_running(install, session):
    if not DENYMUTEX.is_file():
        pytest.fail("end-to-end tests cannot run, missing: %s" % DENYMUTEX)
    assert install.setup() == 0
    before = install.state()
    p = subprocess.Popen(["wine", str(DENYMUTEX), "orvane app"], env=session.env,
                         cwd=session.cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    session.procs.append(p)
    # This user may not open its mutex, as with an Orvane started elevated
    # (on Wine, which lets it be opened, the name is an event's).
    assert p.stdout.readline().strip() in (b"held mutex", b"held event")
    assert install.setup() == RUNNING
    assert install.quiet_uninstall() == RUNNING
    assert install.state() == before
    p.stdin.close()
    assert p.wait(15) == 0


def test_a_second_setup_at_once_is_refused(install, session):
    assert install.setup() == 0
    before = install.state()
    # The first one waits on its folder page.
    first = session.start(exe=SETUP, log="first-setup")
    rig.wait_until(lambda: session.x.xdotool("search", "--onlyvisible", "--name",
                                             "^Orvane .* Setup")[0] == 0, 20,
                   "the first setup's window")
    assert install.setup() == BUSY
    assert install.quiet_uninstall() == BUSY
    assert install.state() == before
    first.kill()
    first.wait()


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
