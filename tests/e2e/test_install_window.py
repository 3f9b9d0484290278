"""Setup run as most people run it, with its window: a folder typed on the
folder page is held to the same rules as one given by /D=, and the page
shows the folder that setup will really use before anything is written."""
import pytest

import rig
from test_install import SETUP, VERSION, install  # noqa: F401 (fixture)
from test_install_guard import folder_files
from test_install_managers import wine_processes

CAPTION = "Orvane %s Setup" % VERSION
# The folder page's edit box (NSIS's IDC_DIR).
FOLDER_BOX = "1019"
MOVED = ("{typed} is not a folder of Orvane's own, so Orvane goes into a folder of its own "
         "inside it: {used}. Click Install to install there, or choose another folder.")
NOT_OURS = "{used} holds files that are not Orvane's. Choose another folder."


class Wizard:
    """Setup with its window, driven by keys as a person drives it."""

    def __init__(self, session, *args):
        self.session = session
        self.proc = session.start(*args, exe=SETUP, log="setup")
        self.window = self.wait_window("^%s: Installation Folder$" % CAPTION, "the folder page")

    def wait_window(self, name, what):
        def find():
            rc, out, _ = self.session.x.xdotool("search", "--onlyvisible", "--name", name)
            return int(out.split()[0]) if rc == 0 and out.split() else None
        return rig.wait_until(find, 20, what)

    def point_at(self, window):
        # Wine's managed windows: the X focus follows the pointer.
        x, y, w, h = self.session.x.geometry(window)
        self.session.x.xdotool("mousemove", x + w // 2, y + 10, "sleep", "0.2")

    def keys(self, *keys):
        self.point_at(self.window)
        self.session.x.key(*keys)

    def folder_box(self):
        rc, records = self.session.probe("windows", SETUP.name)
        texts = [r["text"] for r in records if r["kind"] == "child" and r["id"] == FOLDER_BOX
                 and r["class"] == "Edit"]
        return texts[0] if texts else None

    def type_folder(self, folder):
        self.keys("End", "shift+Home")
        self.session.x.xdotool("type", "--delay", "30", folder)
        rig.wait_until(lambda: self.folder_box() == folder, 10, "the folder typed")

    def message(self):
        """The text of setup's message box; Return closes it."""
        def text():
            return [r["text"] for r in self.session.probe("msgbox", CAPTION)[1]
                    if r["kind"] == "msgbox"]
        texts = rig.wait_until(text, 15, "setup's message")
        self.point_at(self.wait_window("^%s$" % CAPTION, "the message box"))
        self.session.x.key("Return")
        rig.wait_until(lambda: not text(), 10, "the message box to close")
        return texts

    def finish(self):
        """Install on the folder page, Close on the last one; the exit code."""
        self.keys("Return")
        self.window = self.wait_window("^%s: Completed$" % CAPTION, "the last page")
        self.keys("Return")
        return self.proc.wait(20)


def other_files(install, folder, names):
    path = install.unix(folder)
    path.mkdir(parents=True)
    files = {name: ("somebody's %s\r\n" % name).encode() for name in names}
    # A source checkout's guide begins as an older setup's did.
    if "README.md" in files:
        files["README.md"] = b"# Orvane\r\nA countdown timer.\r\n"
    for name, data in files.items():
        (path / name).write_bytes(data)
    return path, files


# Typed on the folder page, a folder that is somebody else's gets an Orvane
# folder inside it, shown in the box first; neither setup nor the
# uninstaller touches the files that were there.
@pytest.mark.parametrize("typed, names", [
    (r"C:\Tools", ["uninstall.exe", "README.txt", "LICENSE"]),
    (r"C:\src\orvane", ["README.md", "LICENSE", "CMakeLists.txt", "main.cpp"]),
])
def test_a_folder_typed_that_is_someone_elses_gets_an_orvane_folder(install, session, typed,
                                                                      names):
    theirs_dir, theirs = other_files(install, typed, names)
    used = typed + r"\Orvane"
    wizard = Wizard(session)
    wizard.type_folder(typed)
    wizard.keys("Return")
    assert wizard.message() == [MOVED.format(typed=typed, used=used)]
    assert wizard.folder_box() == used
    assert folder_files(theirs_dir) == theirs and install.state()[1:] == (None, None), \
        "setup wrote before the folder was settled"
    assert wizard.finish() == 0
    assert folder_files(theirs_dir) == theirs, "setup touched somebody's files"
    install.win_dir, install.dir = used, install.unix(used)
    install.assert_installed()

    assert install.quiet_uninstall() == 0
    rig.wait_until(lambda: not install.dir.exists() and not wine_processes(session, "Un.exe"),
                   15, "the Orvane folder to go")
    assert folder_files(theirs_dir) == theirs, "the uninstaller touched somebody's files"
    assert install.state()[1:] == (None, None)


def test_a_folder_typed_whose_orvane_folder_is_someone_elses_too_is_refused(install, session):
    theirs_dir, theirs = other_files(install, r"C:\src\orvane\Orvane", ["notes.txt"])
    wizard = Wizard(session)
    wizard.type_folder(r"C:\src\orvane")
    wizard.keys("Return")
    assert wizard.message() == [NOT_OURS.format(used=r"C:\src\orvane\Orvane")]
    # Still on the folder page, with the folder as typed, and nothing written.
    assert wizard.folder_box() == r"C:\src\orvane"
    assert folder_files(theirs_dir) == theirs
    assert install.state()[1:] == (None, None)
    # Another folder, which is Orvane's own, installs as typed: no message.
    wizard.type_folder(r"C:\Apps\Orvane")
    assert wizard.finish() == 0
    install.win_dir, install.dir = r"C:\Apps\Orvane", install.unix(r"C:\Apps\Orvane")
    install.assert_installed()
    assert folder_files(theirs_dir) == theirs


def test_a_folder_given_by_d_shows_the_folder_setup_will_use(install, session):
    # As winget install --interactive --location runs it.
    theirs_dir, theirs = other_files(install, r"C:\Tools", ["uninstall.exe", "LICENSE"])
    wizard = Wizard(session, r"/D=C:\Tools")
    assert wizard.folder_box() == r"C:\Tools\Orvane"
    assert wizard.finish() == 0
    install.win_dir, install.dir = r"C:\Tools\Orvane", install.unix(r"C:\Tools\Orvane")
    install.assert_installed()
    assert folder_files(theirs_dir) == theirs


def test_cancel_on_the_folder_page_installs_nothing(install, session):
    wizard = Wizard(session)
    wizard.keys("Escape")
    assert wizard.proc.wait(20) == 1
    assert install.state() == (None, None, None)


def test_an_uninstall_started_while_setup_runs_leaves_the_new_install(install, session):
    assert install.setup() == 0
    # The setup mutex is held from setup's first page on.
    wizard = Wizard(session)
    # As the list of programs runs it: NSIS starts a copy of the uninstaller
    # from the temporary folder and ends. That copy does not hold the
    # folder's uninstall.exe, so setup can replace it meanwhile, as Windows
    # lets setup rename the file of an uninstaller that runs in place.
    assert session.wine_raw(install.entry()["UninstallString"][1] + " /S") == 0
    assert wizard.finish() == 0
    rig.wait_until(lambda: not wine_processes(session, "Un.exe"), 15,
                   "the uninstaller's copy to end")
    install.assert_installed()
