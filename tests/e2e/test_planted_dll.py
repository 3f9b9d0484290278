"""No stranger's DLL runs inside Orvane, its setup or its uninstaller.

A copy of marker.dll goes under the name of every DLL that the program
imports or loads while it runs (the about box, a countdown to the alarm, a
web page, Exit: as Wine's loader trace shows on a run without plants), less
the known DLLs and what they import, which the system always takes from its
own folder. The plants lie beside the program and in the folder it starts
in, and Wine is told to look for those names as Windows does, in the
program's search path before its own. No marker may appear, and the program
must still work. The same for setup.exe from a download folder and for the
uninstaller in the installation folder."""
import shutil
import zipfile
from pathlib import Path

import pytest

import planted
import rig
from test_about import ABOUT_TEXT
from test_install import SETUP, VERSION, Install, install  # noqa: F401 (fixture)

ZIP = rig.WIN_DIR / "release" / ("orvane-%s-win32.zip" % VERSION)
LOADALL = rig.WIN_DIR / "loadall.exe"
TONE = rig.wave_samples(rig.REPO / "res" / "generated" / "alarm.wav")
HELP_PAGE = "http://www.pomvale.com/orvane.php"
# A short preset, so that the alarm comes soon after Start.
PRESET = [rig.stored_value("ResetValue", 2000)]
# Names that Wine loads into setup and the uninstaller while the process
# starts, before any of NSIS's code runs (its comctl32 loads the theme
# library and the display driver): see tests/e2e/README.md, EXCLUDED.
NSIS_EXCLUDED = {"uxtheme.dll", "winex11.drv"}

# What each program loaded on a run without plants, found once per run.
_loads = {}


def box_texts(session):
    return [r["text"] for r in session.probe("msgbox", "Orvane")[1] if r["kind"] == "msgbox"]


def browser_calls(session):
    log = session.browser_log
    return log.read_text().splitlines() if log.exists() else []


def go_through(app, session):
    """The about box, a countdown to the alarm, a web page and Exit, each
    doing what it should."""
    assert app.focus() == ("#32770", 0), "focus after start"
    # Keys go to the X window under the pointer.
    session.x.xdotool("mousemove", *app.screen_point(rig.DISPLAY_CLIENT, 150, 50))
    app.keys("alt+r")
    assert rig.wait_until(lambda: box_texts(session), 5, "the about box") == [ABOUT_TEXT]
    app.keys("Return")
    rig.wait_until(lambda: box_texts(session) == [], 3, "the box to close")
    app.press("Start")

    def tone_heard():
        sound = session.sound()
        return sound is not None and (rig.copies_of(sound.data, TONE) or 0) >= 1

    rig.wait_until(tone_heard, 8, "the alarm's tone")
    app.press("Reset")
    session.wait_stopped()
    app.menu_command("Online Help", at=(100, 50))
    rig.wait_until(lambda: browser_calls(session) == [HELP_PAGE], 5, "the browser")
    app.menu_command("Exit", at=(100, 50))
    assert app.wait_exit(10) == 0


def assert_plants_found(session, plants, folder, current=False):
    """The control: a careless program in `folder` that loads each planted
    name by plain LoadLibraryA gets the marker beside it every time; with
    `current`, it has none beside it and loads each name by its path in the
    current folder (on drive C:), which gets the marker there: by a plain
    name, or a relative path, Windows and Wine find the system's copy before
    the current folder's. Without it, a marker that never runs or overrides
    that Wine ignores would let every case pass, and so would nothing
    planted at all. Its traces are removed again."""
    assert plants.names, "nothing to plant"
    helper = Path(folder) / LOADALL.name
    Path(folder).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(LOADALL, helper)
    where = ""
    if current:
        where = "C:\\%s\\" % session.cwd.relative_to(session.prefix / "drive_c")
        where = where.replace("/", "\\")
    rc, out, _ = session.wine(helper, *[where + n for n in plants.names])
    helper.unlink()
    assert rc == 0, "the careless loader found not every plant:\n" + out
    loaded = plants.loaded()
    for name in plants.names:
        marker = str(Path(session.cwd if current else folder) / (name + ".loaded"))
        assert LOADALL.name in " ".join(loaded.get(marker, [])), \
            "%s did not run when loaded: %s" % (name, sorted(loaded))
    plants.forget_loads()


def assert_none_loaded(plants, action):
    """Run `action`; then no plant may have been loaded (said first, since a
    loaded plant may well be why the action failed), and the action must
    have succeeded."""
    try:
        action()
        failure = None
    except (AssertionError, rig.subprocess.TimeoutExpired) as e:
        failure = e
    loaded = plants.loaded()
    assert loaded == {}, "planted DLLs loaded (of %s): %s" % (", ".join(plants.names), loaded)
    if failure is not None:
        raise failure


def unpack(session, folder):
    """The zip unpacked into `folder` of the session's drive C:; returns the
    Windows path of its orvane.exe."""
    target = session.prefix / "drive_c" / folder
    with zipfile.ZipFile(ZIP) as z:
        z.extractall(target)
    return "C:\\%s\\orvane.exe" % folder.replace("/", "\\")


def names_to_plant(session, exe, loaded):
    """The names of what `exe` imports that are not known DLLs, and of what
    it loaded beyond the known DLLs and their imports."""
    known = planted.known_closure(session)
    names = (planted.pe_imports(exe) - planted.KNOWN_DLLS) | \
        {n for n in loaded if n not in known and not n.endswith(".exe")}
    return names


def program_loads(new_session):
    """The DLLs that the zip's orvane.exe loaded going through its uses."""
    if "orvane" not in _loads:
        session = new_session()
        session.seed_registry(rig.REG_KEY, PRESET)
        exe = unpack(session, "Downloads/orvane")
        planted.trace_loads(session)
        app = rig.Orvane(session).launch(exe=exe)
        go_through(app, session)
        log = (session.dir / "orvane.log").read_text(errors="replace")
        runs = planted.loaded_by(log, rig.EXE_NAME)
        assert len(runs) == 1, "not one orvane.exe in the trace: %s" % sorted(runs)
        _loads["orvane"] = {planted.base_name(p) for p in next(iter(runs.values()))}
        session.kill()
    return _loads["orvane"]


def test_the_zips_program_runs_no_dll_beside_it(new_session):
    loaded = program_loads(new_session)
    session = new_session()
    session.seed_registry(rig.REG_KEY, PRESET)
    exe = unpack(session, "Downloads/orvane")
    names = names_to_plant(session, rig.WIN_DIR / "release" / "orvane.exe", loaded)
    # The player at least is no known DLL.
    assert "winmm.dll" in names, sorted(loaded)
    # Beside the program, and in another folder that it is started in.
    session.cwd = session.prefix / "drive_c" / "Downloads"
    plants = planted.Plants(session, names, [session.cwd / "orvane", session.cwd])
    assert_plants_found(session, plants, session.cwd / "orvane")
    careless = session.prefix / "drive_c" / "careless"
    assert_plants_found(session, plants, careless, current=True)
    careless.rmdir()
    assert_none_loaded(plants, lambda: go_through(rig.Orvane(session).launch(exe=exe), session))


def test_the_installed_program_runs_no_dll_beside_it(install, new_session, session):
    loaded = program_loads(new_session)
    assert install.setup() == 0
    session.kill(wait=True)
    names = names_to_plant(session, install.dir / "orvane.exe", loaded)
    plants = planted.Plants(session, names, [install.dir])
    session.cwd = install.dir  # where its shortcut starts it
    assert_plants_found(session, plants, install.dir)
    app = rig.Orvane(session)
    app.foreign = set(session.x.visible_windows())
    session.reg_import(['[%s]' % rig.REG_KEY.replace("HKCU", "HKEY_CURRENT_USER"),
                        PRESET[0]])
    assert_none_loaded(plants, lambda: go_through(app.launch(exe=install.win_dir + r"\orvane.exe"),
                                                  session))


def installer_loads(session, run, exe_name):
    """Run `run()` (returning the Wine call's stderr) with the loader trace;
    the DLLs that processes of `exe_name` loaded."""
    planted.trace_loads(session)
    err = run()
    runs = planted.loaded_by(err, exe_name)
    assert runs, "no %s in the trace" % exe_name
    session.env["WINEDEBUG"] = session.env["WINEDEBUG"].replace(",+pid,+loaddll", "")
    return {planted.base_name(p) for paths in runs.values() for p in paths}


def setup_from_downloads(session):
    downloads = session.prefix / "drive_c" / "Downloads"
    downloads.mkdir(exist_ok=True)
    shutil.copyfile(SETUP, downloads / SETUP.name)
    session.cwd = downloads
    return "C:\\Downloads\\" + SETUP.name


def test_setup_and_uninstaller_run_no_dll_beside_them(install, new_session, session):
    # A run without plants, in a session of its own, says what they load.
    bare = new_session()
    bare_install = Install(bare)
    bare_setup = setup_from_downloads(bare)
    setup_loaded = installer_loads(bare, lambda: bare.wine(bare_setup, "/S")[2], SETUP.name)
    assert bare_install.dir.is_dir()
    uninstall_loaded = installer_loads(
        bare, lambda: bare.wine(bare_install.dir / "uninstall.exe", "/S",
                                "_?=" + bare_install.win_dir)[2], "uninstall.exe")
    bare.kill()

    setup = setup_from_downloads(session)
    names = names_to_plant(session, SETUP, setup_loaded) - NSIS_EXCLUDED
    plants = planted.Plants(session, names, [session.cwd])
    assert_plants_found(session, plants, session.cwd)

    def run_setup():
        assert session.wine(setup, "/S")[0] == 0
        install.assert_installed()

    assert_none_loaded(plants, run_setup)

    names = names_to_plant(session, install.dir / "uninstall.exe", uninstall_loaded) - \
        NSIS_EXCLUDED
    plants = planted.Plants(session, names, [install.dir])
    session.cwd = install.dir
    assert_plants_found(session, plants, install.dir)

    def run_uninstaller():
        assert install.quiet_uninstall() == 0
        assert not (install.dir / "orvane.exe").exists()

    assert_none_loaded(plants, run_uninstaller)
