"""A stranger's DLLs planted beside a program: which names to plant, the
plants themselves (marker.dll under each name, with native-first overrides,
so that Wine searches for them as Windows does), and which DLLs a process
loaded, from Wine's loader trace."""
import re
import shutil
import struct
from pathlib import Path

import rig

MARKER = rig.WIN_DIR / "marker.dll"

# The known DLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs, the list that 32-bit processes get): the system
# always takes these, and the DLLs they import, from its own folder.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}


def pe_imports(path):
    """The names of the DLLs that a PE file imports (lower case)."""
    data = Path(path).read_bytes()
    pe, = struct.unpack_from("<I", data, 0x3C)
    sections_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    import_rva, _ = struct.unpack_from("<II", data, directories + 8)
    sections = []
    for i in range(sections_count):
        at = optional + optional_size + 40 * i
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        sections.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("RVA %#x outside the sections of %s" % (rva, path))

    names = set()
    if import_rva == 0:
        return names
    at = offset(import_rva)
    while True:
        lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", data, at)
        if name_rva == 0:
            break
        start = offset(name_rva)
        names.add(data[start:data.index(b"\0", start)].decode("ascii").lower())
        at += 20
    return names


def system_dlls(session):
    return session.prefix / "drive_c" / "windows" / "system32"


def known_closure(session):
    """The known DLLs and every DLL that they import, directly or not, as the
    prefix's system folder has them: all of these the system takes from its
    own folder."""
    folder = system_dlls(session)
    closure, todo = set(), list(KNOWN_DLLS)
    while todo:
        name = todo.pop()
        if name in closure:
            continue
        closure.add(name)
        path = folder / name
        if path.is_file():
            todo.extend(pe_imports(path) - closure)
    return closure


# Wine's loader trace (WINEDEBUG +pid,+loaddll): process id, then the file.
LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]+)"', re.M)


def trace_loads(session):
    session.env["WINEDEBUG"] += ",+pid,+loaddll"


def loaded_by(log_text, exe_name):
    """{process id: [Windows paths of the modules it loaded, in order]} for
    each process whose program file is named `exe_name`."""
    by_pid = {}
    for pid, path in LOADED.findall(log_text):
        by_pid.setdefault(pid, []).append(path.replace("\\\\", "\\"))
    return {pid: paths for pid, paths in by_pid.items()
            if paths[0].rsplit("\\", 1)[-1].lower() == exe_name.lower()}


def base_name(path):
    return path.rsplit("\\", 1)[-1].lower()


def override_name(name):
    """The name of a DLL in WINEDLLOVERRIDES: without ".dll", other
    extensions kept."""
    return name[:-4] if name.endswith(".dll") else name


class Plants:
    """marker.dll under each of `names` in each folder of `folders`, and
    Wine told to look for these names as Windows does: in the program's
    search path first, then its own."""

    def __init__(self, session, names, folders):
        self.names = sorted(names)
        self.folders = [Path(f) for f in folders]
        for folder in self.folders:
            folder.mkdir(parents=True, exist_ok=True)
            for name in self.names:
                shutil.copyfile(MARKER, folder / name)
        session.env["WINEDLLOVERRIDES"] += ";%s=n,b" % ",".join(
            override_name(n) for n in self.names)

    def loaded(self):
        """{marker file: the programs that loaded that DLL}."""
        return {str(m): m.read_text(errors="replace").split()
                for folder in self.folders for m in sorted(folder.glob("*.loaded"))}

    def forget_loads(self):
        for folder in self.folders:
            for m in folder.glob("*.loaded"):
                m.unlink()

    def remove(self):
        for folder in self.folders:
            for name in self.names:
                (folder / name).unlink(missing_ok=True)
