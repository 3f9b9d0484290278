"""The builds the figures need: orvane.exe (scripts/build.sh), the native
stand-in bench (build/bench/tick_bench), the yardsticks and the trial builds
of orvane.exe, each built as orvane.exe is (-Os, static runtime, stripped)."""
import os
import re
import subprocess

from common import BUILD, HERE, MINGW, REPO, WIN_DIR, sh, step

# name -> (resource script or None, libraries): the yardsticks.
YARDSTICKS = {"minimal": (None, []), "facework": ("facework.rc", []),
              "playstart": ("playstart.rc", ["-lwinmm"]),
              "sametick": ("sametick.rc", ["-lwinmm"]),
              "loaded": ("sametick.rc", []), "lazyplay": ("playstart.rc", [])}
# name -> (the macro of bench/trial.h that takes one thing away, the file
# name: short, as a process's name in /proc is cut at 15 characters).
TRIALS = {"no accelerators": ("TRIAL_NO_ACCELERATORS", "t-noaccel.exe"),
          "no player at start": ("TRIAL_NO_PLAYER", "t-noplayer.exe"),
          "no tray icon": ("TRIAL_NO_TRAY_ICON", "t-notray.exe"),
          "tick handled": ("TRIAL_TICK_HANDLED", "t-tickdone.exe")}


def program_sources():
    """The program's sources, as cmake/sources.cmake lists them."""
    text = (REPO / "cmake" / "sources.cmake").read_text()
    return [REPO / s for s in re.findall(r"^\s+(\w+/\w+\.cpp)$", text, re.M)]
# Planted faults, each an orvane.exe of its own folder (the rig knows the
# program by that name): run.py --exe measures one in place of the program.
PLANTED = {"late alarm": ("TRIAL_LATE_ALARM", "planted-late/orvane.exe"),
           "leak": ("TRIAL_LEAK", "planted-leak/orvane.exe"),
           "memory leak": ("TRIAL_MEMORY_LEAK", "planted-growth/orvane.exe"),
           "slow start": ("TRIAL_SLOW_START", "planted-slow/orvane.exe"),
           "memory at start": ("TRIAL_MEMORY_AT_START", "planted-memory/orvane.exe"),
           "fast tick": ("TRIAL_FAST_TICK", "planted-tick/orvane.exe"),
           "fast clock": ("TRIAL_FAST_CLOCK", "planted-clock/orvane.exe")}


def trial_exe(name):
    return BUILD / (TRIALS.get(name) or PLANTED[name])[1]


def build(trials=True):
    step("Building")
    sh([REPO / "scripts" / "build.sh"], stdout=subprocess.DEVNULL)
    sh(["cmake", "-S", HERE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
       stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2)], stdout=subprocess.DEVNULL)
    # The face yardstick with the program's own glyph icons, the sound ones
    # with its built-in sound.
    for name, (rc, libs) in YARDSTICKS.items():
        extra = []
        if rc is not None:
            extra = [BUILD / (name + ".res.o")]
            sh([MINGW + "windres", "-I", REPO / "res" / "generated", "-O", "coff", HERE / rc,
                extra[0]])
        sh([MINGW + "g++", "-std=c++17", "-Os", "-Wall", "-Wextra", "-Werror", "-fno-exceptions",
            "-fno-rtti", "-static", "-s", "-mwindows", "-Wl,--no-insert-timestamp", "-o",
            BUILD / (name + ".exe"),
            HERE / (name + ".cpp")] + extra + libs)
    built = [WIN_DIR / "orvane.exe", BUILD / "tick_bench"] + [BUILD / (n + ".exe") for n in YARDSTICKS]
    if trials:
        res = BUILD / "orvane.res.o"
        sh([MINGW + "windres", "-I", REPO / "res", "-O", "coff", REPO / "res" / "orvane.rc", res])
        for name, (macro, _) in list(TRIALS.items()) + list(PLANTED.items()):
            trial_exe(name).parent.mkdir(parents=True, exist_ok=True)
            # The program's compile and link options (CMakeLists.txt), less
            # -Werror: the forced header may leave a helper unused.
            sh([MINGW + "g++", "-std=c++17", "-Os", "-Wall", "-Wextra", "-fno-exceptions",
                "-Wno-unused-variable", "-fno-rtti", "-fno-asynchronous-unwind-tables",
                "-ffunction-sections",
                "-fdata-sections", "-DWIN32_LEAN_AND_MEAN", "-D" + macro, "-include",
                HERE / "trial.h", "-I", REPO, "-static", "-s", "-mwindows", "-Wl,--gc-sections",
                "-Wl,--no-seh", "-Wl,--no-insert-timestamp", "-o", trial_exe(name)] + program_sources()
               + [res, "-luser32", "-lgdi32", "-lshell32", "-lshlwapi"])
            built.append(trial_exe(name))
    print("  " + ", ".join(str(p) for p in built), flush=True)
