"""Setup and the uninstaller on a machine that is not theirs alone: a file
of the install or a leftover held open by another program, a user's reminder.wav in the
installation folder, a folder given to setup that holds another program's
files."""
import shutil
import subprocess

import pytest

import rig
from test_install import FILES, UNINSTALL_KEY, Install, install  # noqa: F401 (fixture)

HOLD = rig.WIN_DIR / "hold.exe"
# Exit code of setup when a file of the install could not be replaced.
NOT_REPLACED = 11
REMINDER = rig.wave_file(11025, bytes(40 + (i * 7) % 80 for i in range(800)))


class Stranger:
    """A helper of strangers/ that says `ready` (and maybe more, kept as
    `said`) once it holds what it holds and keeps it until its standard
    input ends: until the end of the `with`."""

    def __init__(self, session, exe, args, ready, what):
        self.proc = subprocess.Popen(["wine", str(exe)] + list(args), env=session.env,
                                     cwd=session.cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        session.procs.append(self.proc)
        self.said = self.proc.stdout.readline().decode().strip()
        if not self.said.startswith(ready):
            self.proc.kill()
            raise AssertionError("%s could not %s: %r" % (exe.name, what, self.said))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        assert self.proc.wait(15) == 0


class Held(Stranger):
    """A file kept open by hold.exe (others may read it, not write, rename
    or delete it; with `write`, they may write it too) until the end of the
    `with`."""

    def __init__(self, session, win_path, write=False):
        super().__init__(session, HOLD, [win_path] + (["write"] if write else []), "held",
                         "open " + win_path)


def folder_files(folder):
    """The files of a folder with their bytes (not its subfolders)."""
    return ({f.name: f.read_bytes() for f in folder.iterdir() if f.is_file()}
            if folder.is_dir() else None)


# The file held: the first one setup replaces (by a holder that lets others
# write it, which a running program's file never does), and one after others
# were replaced already (those must be put back).
@pytest.mark.parametrize("held, write", [("orvane.exe", True), ("LICENSE", False)])
def test_a_file_held_open_fails_setup_and_keeps_the_old_install(install, session, held, write):
    if not HOLD.is_file():
        pytest.fail("end-to-end tests cannot run, missing: %s" % HOLD)
    assert install.setup() == 0
    # The old install, told apart from the new one by its texts.
    for name in ("README.txt", "LICENSE"):
        path = install.dir / name
        path.write_bytes(b"old " + path.read_bytes())
    old = install.state()

    with Held(session, install.win_dir + "\\" + held, write):
        assert install.setup() == NOT_REPLACED
        assert install.state() == old, "setup changed the install although it failed"
    install.end(install.assert_starts())

    # Once the file is free, setup replaces the whole install.
    assert install.setup() == 0
    install.assert_installed()


def test_a_held_leftover_fails_setup_and_changes_nothing(install, session):
    # An interrupted setup left a whole copy of the program; a scanner holds it.
    assert install.setup() == 0
    shutil.copy2(install.dir / "orvane.exe", install.dir / "orvane.exe.new")
    before = install.state()
    with Held(session, install.win_dir + r"\orvane.exe.new"):
        assert install.setup() == NOT_REPLACED
        assert install.state() == before
    assert install.setup() == 0
    install.assert_installed()


def test_upgrade_and_uninstall_keep_the_users_reminder(install, session):
    assert install.setup() == 0
    # The shortcut starts Orvane in its folder, where the alarm looks.
    install.end(install.assert_starts())
    (install.dir / "reminder.wav").write_bytes(REMINDER)

    assert install.setup() == 0
    files, _, _ = install.state()
    assert set(files) == FILES | {"reminder.wav"}
    assert files["reminder.wav"] == REMINDER

    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: folder_files(install.dir) == {"reminder.wav": REMINDER} and
                   session.reg_values(UNINSTALL_KEY) is None, 10,
                   "the folder to hold only reminder.wav, and the entry to go")
    assert not install.shortcut.exists()

    # A new install goes into the same folder, beside it.
    assert install.setup() == 0
    files, _, _ = install.state()
    assert set(files) == FILES | {"reminder.wav"}


def test_a_folder_of_another_program_gets_an_orvane_folder_inside(install, session):
    # Another program's files, under the names that Orvane's have.
    tools = install.unix(r"C:\Tools")
    tools.mkdir()
    theirs = {name: ("another program's %s\r\n" % name).encode() for name in FILES}
    for name, data in theirs.items():
        (tools / name).write_bytes(data)

    assert install.setup(r"/D=C:\Tools") == 0
    assert folder_files(tools) == theirs, "setup touched the other program's files"
    install.win_dir = r"C:\Tools\Orvane"
    install.dir = tools / "Orvane"
    install.assert_installed()

    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists(), 10, "the Orvane folder to go")
    assert folder_files(tools) == theirs, "the uninstaller touched the other program's files"
    assert session.reg_values(UNINSTALL_KEY) is None
