"""Setup given folders that are not simply its own, and a machine that is
not its alone: a full disk, a folder with spaces and letters outside ASCII,
a second folder, folders that are somebody else's, an older setup's
README.md, an elevated Orvane, an Orvane of another session, two setups at
once, another setup of this user's."""
import re
import shutil
import subprocess

import pytest

import rig
from test_install import FILES, IN_USE_MESSAGE, SETUP, VERSION, install  # noqa: F401 (fixture)
from test_install_guard import REMINDER, Held, Stranger, folder_files
from test_install_managers import (BAD_FOLDER, BUSY, DENYMUTEX, ELSEWHERE, NO_SHORTCUT, NOT_OURS,
                                   NOT_WRITABLE, NOT_WRITTEN, RUNNING, Disk, wine_processes)

HOLDMUTEX = rig.WIN_DIR / "holdmutex.exe"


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


def test_a_folder_that_cannot_be_written_is_not_a_full_disk(install, session):
    with Disk(session, 1024 * 1024) as disk:
        disk.read_only()
        assert install.setup(r"/D=R:\Orvane") == NOT_WRITABLE
        assert folder_files(disk.path) == {}
        assert install.state() == (None, None, None)


def test_a_start_menu_that_cannot_be_written_changes_nothing(install, session):
    assert install.setup() == 0
    # The old install, told apart from the new one by its texts.
    for name in ("README.txt", "LICENSE"):
        path = install.dir / name
        path.write_bytes(b"old " + path.read_bytes())
    old = install.state()
    programs = install.shortcut.parent
    with Disk(session, 1024 * 1024) as disk:
        shutil.copy2(install.shortcut, disk.path / install.shortcut.name)
        programs.rename(programs.with_name("Programs.real"))
        programs.symlink_to(disk.path)
        disk.read_only()
        assert install.setup() == NO_SHORTCUT
        assert install.state() == old, "setup changed the install although it failed"
        programs.unlink()
        programs.with_name("Programs.real").rename(programs)
    assert install.setup() == 0
    install.assert_installed()


# A /D= that setup cannot use is refused, never replaced by another folder;
# a trailing backslash is only trimmed.
@pytest.mark.parametrize("given, code", [
    ("C:\\", BAD_FOLDER), ('"C:\\Tools"', BAD_FOLDER), ("Tools", BAD_FOLDER),
    ("C:/Tools", BAD_FOLDER), ("C:\\Tools\\", 0)])
def test_a_folder_given_that_setup_cannot_use_is_refused(install, session, given, code):
    assert install.setup_raw("/S /D=" + given) == code
    tools = install.unix(r"C:\Tools")
    if code == 0:
        install.win_dir, install.dir = r"C:\Tools\Orvane", tools / "Orvane"
        install.assert_installed()
    else:
        assert install.state() == (None, None, None)
        assert not tools.exists() and not install.unix(r"C:\Orvane").exists()
        assert not (session.prefix / "drive_c" / "users" / "root" / "Tools").exists()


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
    # So it does with the first install damaged: the entry says where it is.
    (install.dir / "orvane.exe").unlink()
    damaged = install.state()
    assert install.setup(r"/D=C:\Other") == ELSEWHERE
    assert install.state() == damaged
    assert not install.unix(r"C:\Other").exists()
    assert install.setup() == 0
    first = install.state()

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


# What setups of Orvane leave in its folder without an entry: an interrupted
# first setup, an uninstall of an older release that kept a held orvane.exe
# and dropped the entry, an older setup's files, the user's sounds after an
# uninstall. Setup takes such a folder over (no Orvane folder inside it):
# what setups left goes, the user's sounds stay, and the shortcut starts
# Orvane where they are.
@pytest.mark.parametrize("left, kept", [
    ({name + ".new": b"half written" for name in FILES}, {}),
    ({"orvane.exe": b"MZ an older Orvane"}, {}),
    ({"README.md": b"# Orvane\r\n", "orvane.exe.old": b"MZ", "LICENSE.old": b"old",
      "uninstall.exe": b"MZ an older uninstaller"}, {}),
    ({}, {"reminder.wav": REMINDER, "bell.wav": REMINDER[:300]}),
], ids=["interrupted", "held-program", "older-setup", "sounds"])
def test_a_folder_that_setups_left_is_taken_over(install, session, left, kept):
    install.dir.mkdir(parents=True)
    for name, data in dict(left, **kept).items():
        (install.dir / name).write_bytes(data)
    assert install.setup() == 0
    assert not (install.dir / "Orvane").exists(), "setup made an Orvane folder inside its own"
    files = folder_files(install.dir)
    assert set(files) == FILES | set(kept)
    assert {name: files[name] for name in kept} == kept
    # The entry's size is the program's alone.
    for name in kept:
        (install.dir / name).rename(install.dir.parent / name)
    install.assert_installed()
    for name in kept:
        (install.dir.parent / name).rename(install.dir / name)
    install.end(install.assert_starts())

    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: folder_files(install.dir) == (kept or None) and
                   not wine_processes(session, "Un.exe"), 15, "the folder to hold only the sounds")
    assert install.state()[1:] == (None, None)


def test_an_orvane_folder_inside_that_is_someone_elses_too_fails(install, session):
    inner = install.unix(r"C:\src\orvane\Orvane")
    inner.mkdir(parents=True)
    (inner / "notes.txt").write_bytes(b"mine\r\n")
    assert install.setup(r"/D=C:\src\orvane") == NOT_OURS
    assert folder_files(inner) == {"notes.txt": b"mine\r\n"}
    assert install.state()[1:] == (None, None)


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
    # Started from the Start menu, it holds the installed program's file.
    with Held(session, install.win_dir + r"\orvane.exe"):
        assert install.setup() == RUNNING
        assert install.quiet_uninstall() == RUNNING
        assert install.state() == before
    p.stdin.close()
    assert p.wait(15) == 0


def test_an_orvane_of_another_session_counts_as_running(install, session):
    # What this session sees of the installed Orvane running in another
    # sign-in of the same user: its file held as a running program's is
    # (no one may write it), and no single-instance mutex of this session.
    assert install.setup() == 0
    before = install.state()
    with Held(session, install.win_dir + r"\orvane.exe"):
        assert install.setup() == RUNNING
        assert install.quiet_uninstall() == RUNNING
        assert install.state() == before
        # With its window, setup says which Orvane must end.
        caption = "Orvane %s Setup" % VERSION
        box = session.start(exe=SETUP, log="setup-in-use")
        texts = rig.wait_until(lambda: [r["text"] for r in session.probe("msgbox", caption)[1]
                                        if r["kind"] == "msgbox"], 15, "setup's message")
        assert texts == [IN_USE_MESSAGE % (install.win_dir, "install")]
        # Cancel (Esc) gives up; the X focus follows the pointer.
        window = session.x.xdotool("search", "--onlyvisible", "--name", "^%s$" % caption)[1]
        x, y, w, h = session.x.geometry(int(window.split()[0]))
        session.x.xdotool("mousemove", x + w // 2, y + 10, "sleep", "0.2", "key", "Escape")
        assert box.wait(10) == RUNNING
        assert install.state() == before
    assert install.setup() == 0
    install.assert_installed()


# The user's own setup mutex, named for every session of theirs, and the
# session's, which setups up to 2.12 hold: either held, setup (after its
# wait) and the uninstaller are refused.
@pytest.mark.parametrize("name, sid", [("Global\\orvane setup ", True), ("orvane setup", False)])
def test_a_setup_of_this_user_elsewhere_is_waited_for(install, session, name, sid):
    if not HOLDMUTEX.is_file():
        pytest.fail("end-to-end tests cannot run, missing: %s" % HOLDMUTEX)
    assert install.setup() == 0
    before = install.state()
    with Stranger(session, HOLDMUTEX, [name] + (["sid"] if sid else []), "held " + name,
                  "own the mutex " + name) as holder:
        if sid:
            assert re.fullmatch(r"held Global\\orvane setup S-1-5-[0-9-]+", holder.said)
        assert install.setup() == BUSY
        assert install.quiet_uninstall() == BUSY
        assert install.state() == before
    assert install.setup() == 0
    install.assert_installed()


def test_an_orvane_run_from_elsewhere_is_left_running(install, session):
    # A copy unpacked from the zip holds the same single-instance mutex, but
    # setup and the uninstaller touch none of its files.
    assert install.setup() == 0
    portable = install.unix(r"C:\Portable")
    portable.mkdir()
    shutil.copy2(rig.EXE, portable / rig.EXE_NAME)
    app = rig.Orvane(session).launch(exe=portable / rig.EXE_NAME, log="portable")
    running = install.programs()
    assert running and all(cwd != str(install.dir) for _, cwd in running)
    assert install.setup() == 0
    install.assert_installed()
    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert install.state()[1:] == (None, None)
    assert install.programs() == running and app.visible(), "the copy from the zip ended"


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
