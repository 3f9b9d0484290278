"""The per-user installer: silent install, what it leaves on disk and in the
registry, upgrade in place, repair of a damaged install, and an uninstaller
that refuses while Orvane runs and otherwise removes all it installed but the
user's settings."""
import os
import re
import shutil
from pathlib import Path

import pytest

import rig

VERSION = re.search(r"project\(orvane VERSION ([0-9.]+)",
                    (rig.REPO / "CMakeLists.txt").read_text()).group(1)
SETUP = rig.WIN_DIR / "release" / ("orvane-%s-setup.exe" % VERSION)
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
FILES = {"orvane.exe", "README.txt", "LICENSE", "uninstall.exe"}
# Debian's 64-bit Wine loader, beside the 32-bit one that the wine command runs.
WINE64_LOADER = "/usr/lib/wine/wine64"
# Exit code of setup and the uninstaller when they refuse while Orvane runs.
REFUSED = 10
RUNNING_MESSAGE = ("Orvane is running. Choose Exit from its menu (right-click its face), then "
                   "click Retry to %s Orvane.")
# The same when this session shows no Orvane, but the folder's file is held
# as a running program's is: the folder, and what it was started to do.
IN_USE_MESSAGE = ("%s\\orvane.exe is in use: Orvane may be running in another session of yours "
                  "(another sign-in to Windows), or another program holds the file. End it, then "
                  "click Retry to %s Orvane.")
SETTINGS = [rig.stored_value("ResetValue", 754000), rig.stored_value("LoopSound", 0),
            rig.stored_value("xpos", 300), rig.stored_value("ypos", 200)]


def shell_folders(session, *names):
    """Folders of the user's profile as the shell has them (%LOCALAPPDATA%,
    %APPDATA%), read from the prefix's user.reg without a Wine start."""
    text = (session.prefix / "user.reg").read_text("ascii", "replace")
    header = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders]"
    section = text.split(header, 1)[1].split("\n[", 1)[0]
    values = dict(re.findall(r'^"([^"]+)"="(.*)"$', section, re.M))
    return [values[n].replace("\\\\", "\\") for n in names]


def windows_path(path):
    """A host file as Wine's Z: drive shows it."""
    return "Z:" + str(path).replace("/", "\\")


class Install:
    """The installer run in one session, and what an install consists of."""

    def __init__(self, session):
        self.session = session
        # No desktop entries in the host's menus for the shortcut.
        session.seed_registry(rig.REG_KEY, SETTINGS)
        session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        # Where winemenubuilder would write its entries, were it to run.
        self.host_menus = session.dir / "host-menus"
        session.env["XDG_DATA_HOME"] = str(self.host_menus / "data")
        session.env["XDG_CONFIG_HOME"] = str(self.host_menus / "config")
        local, roaming = shell_folders(session, "Local AppData", "AppData")
        self.win_dir = local + r"\Programs\Orvane"
        self.dir = self.unix(self.win_dir)
        self.win_shortcut = roaming + r"\Microsoft\Windows\Start Menu\Programs\Orvane.lnk"
        self.shortcut = self.unix(self.win_shortcut)

    def unix(self, path):
        drive, _, rest = path.partition(":\\")
        return self.session.prefix / ("drive_" + drive.lower()) / rest.replace("\\", "/")

    def setup(self, *args):
        return self.session.wine(SETUP, "/S", *args, timeout=60)[0]

    def setup_raw(self, args):
        """Setup run by a command line as it stands (a /D= with spaces)."""
        return self.session.wine_raw('"%s" %s' % (windows_path(SETUP), args))

    def quiet_uninstall(self, temp=None):
        """Run the uninstall entry's QuietUninstallString as it stands, as
        the list of programs does; its exit code."""
        command = self.entry()["QuietUninstallString"][1]
        return self.session.wine_raw(command, temp=temp)

    def expected_entry(self):
        size = sum((self.dir / f).stat().st_size for f in FILES) // 1024
        return {
            "DisplayName": ("REG_SZ", "Orvane"),
            "DisplayVersion": ("REG_SZ", VERSION),
            "Publisher": ("REG_SZ", "Pomvale"),
            "DisplayIcon": ("REG_SZ", self.win_dir + r"\orvane.exe,0"),
            "InstallLocation": ("REG_SZ", self.win_dir),
            "UninstallString": ("REG_SZ", '"%s\\uninstall.exe"' % self.win_dir),
            "QuietUninstallString": ("REG_SZ", '"%s\\uninstall.exe" /S _?=%s' % (self.win_dir,
                                                                                 self.win_dir)),
            "EstimatedSize": ("REG_DWORD", hex(size)),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }

    def entry(self):
        """The uninstall entry as {name: (type, data)} the way `reg query`
        gives it, None when missing; read through `reg export`, whose
        UTF-16 file keeps letters that reg query's console output loses."""
        path = self.session.dir / "entry.reg"
        path.unlink(missing_ok=True)
        if self.session.wine("reg", "export", UNINSTALL_KEY, path, "/y")[0] != 0:
            return None
        values = {}
        for name, text in re.findall(r'^"((?:[^"\\]|\\.)*)"=(.*)$',
                                     path.read_bytes().decode("utf-16").replace("\r", ""), re.M):
            if text.startswith("dword:"):
                values[name] = ("REG_DWORD", hex(int(text[6:], 16)))
            else:
                values[name] = ("REG_SZ", re.sub(r'\\(.)', r"\1", text[1:-1]))
        return values

    def state(self):
        """Everything an install consists of: the files with their bytes, the
        shortcut and the uninstall entry."""
        files = ({f.name: f.read_bytes() for f in self.dir.iterdir()}
                 if self.dir.is_dir() else None)
        shortcut = self.shortcut.read_bytes() if self.shortcut.exists() else None
        return files, shortcut, self.entry()

    def assert_installed(self):
        files, shortcut, entry = self.state()
        assert files is not None, "no program folder " + self.win_dir
        assert set(files) == FILES
        assert files["orvane.exe"] == (rig.WIN_DIR / "release" / "orvane.exe").read_bytes()
        assert files["README.txt"] == (rig.REPO / "docs" / "readme.txt").read_bytes(), \
            "README.txt is not the user's guide"
        assert shortcut is not None, "no Start-menu shortcut"
        target = self.win_dir + r"\orvane.exe"
        # The .lnk holds it in the system's code page, or in UTF-16.
        assert target.encode("cp1252") in shortcut or target.encode("utf-16-le") in shortcut, \
            "the shortcut does not point at " + target
        assert entry == self.expected_entry()
        made = sorted(str(p) for p in self.host_menus.rglob("*") if p.is_file())
        assert made == [], "winemenubuilder ran (its override was not applied): %s" % made
        if not getattr(self, "builder_seen", False):
            # The control, once: the builder let run on the shortcut writes
            # where the check looks.
            env = dict(self.session.env)
            env["WINEDLLOVERRIDES"] = env["WINEDLLOVERRIDES"].replace(";winemenubuilder.exe=d", "")
            # In a 64-bit prefix the builder is a 64-bit program only, which
            # the wine command (Debian's 32-bit loader) does not find.
            loader = WINE64_LOADER if rig.WINEARCH == "win64" else "wine"
            rig.run([loader, "winemenubuilder.exe", self.win_shortcut], env=env, timeout=60)
            made = sorted(str(p) for p in self.host_menus.rglob("*") if p.is_file())
            assert made, "winemenubuilder run on the shortcut wrote nothing where the check looks"
            shutil.rmtree(self.host_menus)
            self.builder_seen = True

    def programs(self):
        """(command line, working directory) of each orvane.exe in this prefix."""
        mark = ("WINEPREFIX=%s" % self.session.prefix).encode()
        # The same prefix path may exist in another root (a chroot running the
        # suite beside this one).
        root = os.readlink("/proc/self/root")
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            proc = Path("/proc", pid)
            try:
                if (proc / "comm").read_text().strip() == rig.EXE_NAME and \
                        os.readlink(proc / "root") == root and \
                        mark in (proc / "environ").read_bytes().split(b"\0"):
                    found.append(((proc / "cmdline").read_bytes().replace(b"\0", b" ")
                                  .decode().strip(), os.readlink(proc / "cwd")))
            except OSError:
                pass
        return found

    def assert_starts(self):
        """The Start-menu shortcut starts the installed program in its
        folder, and it shows the stored preset and keeps running."""
        app = rig.Orvane(self.session).launch(exe="start", args=(self.win_shortcut,),
                                               log="start", launcher=True)
        app.wait_face("00:12:34", 5)
        assert app.window_rect() == (300, 200) + rig.WINDOW_SIZE
        assert self.programs() == [(self.win_dir + r"\orvane.exe", str(self.dir))]
        return app

    def end(self, app):
        rc, out, err = self.session.wine("taskkill", "/im", rig.EXE_NAME)
        assert rc == 0, out + err
        rig.wait_until(lambda: not self.programs(), 10, "Orvane to end")


@pytest.fixture
def install(session):
    """A session with the user's settings stored, ready to run setup."""
    if not SETUP.is_file():
        pytest.fail("end-to-end tests cannot run, missing: %s (scripts/build.sh makes it)" % SETUP)
    return Install(session)


def test_install_upgrade_and_uninstall(install, session):
    settings = session.reg_values()
    assert install.setup() == 0
    install.assert_installed()
    install.end(install.assert_starts())

    # Again over it: the same install, and it still works.
    assert install.setup() == 0
    install.assert_installed()
    app = install.assert_starts()

    # While it runs, neither setup nor the uninstaller changes anything; the
    # command that the system's list of programs runs says so by its exit
    # code, as setup does.
    before = install.state()
    assert install.setup() == REFUSED, "setup over a running Orvane"
    assert install.state() == before
    assert install.quiet_uninstall() == REFUSED, "uninstall of a running Orvane"
    assert install.state() == before
    # Not silent, it says why; Cancel (Esc) gives up.
    caption = "Orvane %s Uninstall" % VERSION
    uninstaller = install.dir / "uninstall.exe"
    box = session.start("_?=" + install.win_dir, log="uninstall", exe=uninstaller)
    texts = rig.wait_until(lambda: [r["text"] for r in session.probe("msgbox", caption)[1]
                                    if r["kind"] == "msgbox"], 15, "the uninstaller's message")
    assert texts == [RUNNING_MESSAGE % "remove"]
    window = session.x.xdotool("search", "--onlyvisible", "--name", "^%s$" % caption)[1]
    x, y, w, h = session.x.geometry(int(window.split()[0]))
    # The X focus follows the pointer over a managed window.
    session.x.xdotool("mousemove", x + w // 2, y + 10, "sleep", "0.2", "key", "Escape")
    assert box.wait(10) == REFUSED
    assert install.state() == before
    assert install.programs(), "Orvane ended"
    install.end(app)

    # Its 0 comes after the removal; only the uninstaller's own file, which
    # cannot go while it runs, and with it the entry (which stays while any
    # file does) and the folder go a moment later.
    assert install.quiet_uninstall() == 0
    files, shortcut, entry = install.state()
    assert shortcut is None, "shortcut left"
    assert set(files or ()) <= {"uninstall.exe"}, "program files left"
    assert entry is not None or not files, "uninstaller left without an entry"
    rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
    assert session.reg_values(UNINSTALL_KEY) is None, "uninstall entry left"
    assert install.dir.parent.is_dir(), "the uninstaller removed the Programs folder"
    assert session.reg_values() == settings, "the user's settings changed"


# What is gone -> setup run again ends with a complete install that works;
# the uninstall entry stays throughout.
@pytest.mark.parametrize("missing", ["the program", "the whole folder", "shortcut and uninstaller"])
def test_setup_repairs_a_damaged_install(install, session, missing):
    assert install.setup() == 0
    damage = {
        "the program": lambda: (install.dir / "orvane.exe").unlink(),
        "the whole folder": lambda: shutil.rmtree(install.dir),
        "shortcut and uninstaller": lambda: (install.shortcut.unlink(),
                                             (install.dir / "uninstall.exe").unlink()),
    }
    damage[missing]()
    assert session.reg_values(UNINSTALL_KEY) is not None
    assert install.setup() == 0
    install.assert_installed()
    install.end(install.assert_starts())


# Versions before README.txt installed the guide as README.md: setup over
# such an install, or the uninstaller, must not leave it behind.
@pytest.mark.parametrize("then", ["setup", "uninstall"])
def test_the_old_guide_goes(install, then):
    assert install.setup() == 0
    (install.dir / "README.md").write_bytes(b"# Orvane\n")
    if then == "setup":
        assert install.setup() == 0
        install.assert_installed()
    else:
        assert install.quiet_uninstall() == 0
        rig.wait_until(lambda: not install.dir.exists(), 10, "the program folder to go")
