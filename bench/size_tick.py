"""Size and tick: the size of the built orvane.exe (bytes, imported DLLs,
code and resource shares) against the limit of 64 KB, and the work per tick
on the native Win32 stand-in over a simulated hour (build/bench/tick_bench,
the program's own sources on a timer that ticks exactly every 100 ms),
against the targets tick_bench itself checks (no allocation on the tick, no
platform call on an idle tick, and the others it prints)."""
import struct
import subprocess

from common import BUILD, MINGW, figure, step, verdict

SIZE_LIMIT = 64 * 1024
# DLLs that every 32-bit Windows installation carries in its system folder.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "shlwapi.dll",
               "advapi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
               "msvcrt.dll", "ntdll.dll"}


def pe_header(blob):
    """The offset of a PE file's signature; ValueError if it is not one."""
    pe = struct.unpack_from("<I", blob, 0x3C)[0]
    if blob[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    return pe


def pe_sections(blob):
    """(name, virtual size, raw size) of each section of a PE file."""
    pe = pe_header(blob)
    count = struct.unpack_from("<H", blob, pe + 6)[0]
    optional_size = struct.unpack_from("<H", blob, pe + 20)[0]
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        entry = table + 40 * i
        name = blob[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        vsize, _, raw = struct.unpack_from("<III", blob, entry + 8)
        sections.append((name, vsize, raw))
    return sections


def image_base(blob):
    """The preferred load address of a 32- or 64-bit PE file."""
    pe = pe_header(blob)
    magic = struct.unpack_from("<H", blob, pe + 24)[0]
    if magic == 0x20B:
        return struct.unpack_from("<Q", blob, pe + 24 + 24)[0]
    return struct.unpack_from("<I", blob, pe + 24 + 28)[0]


def imported_dlls(exe):
    out = subprocess.run([MINGW + "objdump", "-p", str(exe)], check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    return [line.split(":", 1)[1].strip() for line in out.splitlines()
            if line.strip().startswith("DLL Name:")]


def size_report(exe):
    step("Size of orvane.exe (target: at most 64 KB, imports only Windows system DLLs)")
    blob = exe.read_bytes()
    size = len(blob)
    figure("size", "Size of orvane.exe", "%d bytes = %.1f KB" % (size, size / 1024),
           "at most 64 KB", size <= SIZE_LIMIT)
    dlls = imported_dlls(exe)
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    verdict("imported DLLs", not foreign and bool(dlls), ", ".join(dlls)
            + ("; not system DLLs: " + ", ".join(foreign) if foreign else ""))
    sections = pe_sections(blob)
    print("  sections (raw bytes in the file / size in memory):")
    for name, vsize, raw in sections:
        print("    %-8s %6d / %6d  %5.1f%% of the file" % (name, raw, vsize, 100.0 * raw / size))
    code = sum(raw for name, _, raw in sections if name == ".text")
    rsrc = sum(raw for name, _, raw in sections if name == ".rsrc")
    data = sum(raw for name, _, raw in sections if name not in (".text", ".rsrc"))
    headers = size - sum(raw for _, _, raw in sections)
    print("  code (.text) %d bytes = %.1f%%; resources (.rsrc) %d bytes = %.1f%%; other sections"
          " %d bytes = %.1f%%; headers %d bytes" % (code, 100.0 * code / size, rsrc,
                                                   100.0 * rsrc / size, data,
                                                   100.0 * data / size, headers))


def tick_report():
    step("Work per tick (native, on the Win32 stand-in)")
    # The working directory must hold no reminder.wav: the alarm looks there.
    p = subprocess.run([str(BUILD / "tick_bench")], cwd=BUILD, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    print(p.stdout.decode(), end="")
    figure("tick", "Work per tick on the stand-in: every target above",
           "tick_bench exit code %d" % p.returncode, "exit code 0", p.returncode == 0)
