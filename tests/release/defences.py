#!/usr/bin/env python3
"""Reads a 32-bit Windows program's headers and says which defences it has:

    defences.py orvane.exe
    defences.py --nsis setup.exe uninstall.exe

Exit status 0 when it has all of them, 1 when any is missing (each named),
2 when the file is no 32-bit PE program at all. Checked in orvane.exe:

- ASLR: DYNAMIC_BASE, with the relocations kept (a program without them
  loads at its preferred address whatever the flag says), their table inside
  the image;
- it imports the system DLLs named in docs/security.md and no others;
- DEP: NX_COMPAT;
- no section both writable and executable, none both writable and shared;
- NO_SEH: the program registers no exception handlers, so none can be
  forged (mingw-w64 cannot build the SafeSEH table, which this replaces);
- the manifest asks for the user's own rights (asInvoker), without UI access.

NSIS's stub, which setup and the uninstaller are, has no relocations and
registers exception handlers of its own, so it cannot have ASLR or NO_SEH;
in those (--nsis) the headers must claim neither, and have the rest.
"""
import struct
import sys
import xml.etree.ElementTree as ET

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
RELOCS_STRIPPED = 0x0001
SCN_SHARED = 0x10000000
SCN_EXECUTE = 0x20000000
SCN_WRITE = 0x80000000
RT_MANIFEST = 24
TRUST = "{urn:schemas-microsoft-com:asm.v3}"
# What the program may import: Windows' own DLLs, all on the known-DLL list.
IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "shlwapi.dll", "msvcrt.dll"}


class NotAProgram(Exception):
    pass


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ" or len(data) < 0x40:
            raise NotAProgram("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise NotAProgram("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x10B:
            raise NotAProgram("not a 32-bit (PE32) program")
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        self.image_size = struct.unpack_from("<I", data, optional + 56)[0]
        count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(min(count, 16))]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            flags = struct.unpack_from("<I", data, at + 36)[0]
            self.sections.append((name, rva, max(vsize, raw_size), raw, flags))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for _, start, size, raw, _ in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise NotAProgram("address %#x lies in no section" % rva)

    def inside(self, index):
        """Whether the directory lies wholly inside one section of the image."""
        rva, size = self.directory(index)
        return size > 0 and rva + size <= self.image_size and any(
            start <= rva and rva + size <= start + length for _, start, length, _, _ in self.sections)

    def imports(self):
        """The names of the DLLs imported, in lower case."""
        rva, size = self.directory(1)
        names = []
        if size == 0:
            return names
        at = self.offset(rva)
        while True:
            entry = struct.unpack_from("<IIIII", self.data, at)
            if entry == (0, 0, 0, 0, 0):
                return names
            start = self.offset(entry[3])
            names.append(self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace").lower())
            at += 20

    def manifest(self):
        """The process manifest's text (resource 24/1), or None."""
        rva, size = self.directory(2)
        if size == 0:
            return None
        base = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                yield key, target

        def find(at, wanted):
            for key, target in entries(at):
                if not key & 0x80000000 and (wanted is None or key == wanted):
                    return target
            return None

        level = base
        for wanted in (RT_MANIFEST, 1, None):
            target = find(level, wanted)
            if target is None:
                return None
            if wanted is None:
                if target & 0x80000000:
                    return None
                data_rva, data_size = struct.unpack_from("<II", self.data, base + target)
                start = self.offset(data_rva)
                return self.data[start:start + data_size].decode("utf-8", "replace")
            if not target & 0x80000000:
                return None
            level = base + (target & 0x7FFFFFFF)
        return None


def execution_level(manifest):
    """(level, uiAccess) of the manifest's requestedExecutionLevel, or None."""
    try:
        root = ET.fromstring(manifest.lstrip("\ufeff").encode("utf-8"))
    except ET.ParseError:
        return None
    for element in root.iter():
        if element.tag in (TRUST + "requestedExecutionLevel",
                           "{urn:schemas-microsoft-com:asm.v2}requestedExecutionLevel"):
            return element.get("level"), element.get("uiAccess", "false")
    return None


def movable(image):
    return not image.characteristics & RELOCS_STRIPPED and image.directory(5)[1] != 0


def missing(image, nsis=False):
    """The defences that the image lacks, each with what was found; for
    NSIS's stub, what its headers claim that it cannot do."""
    lacks = []
    if nsis:
        if image.dll_characteristics & DYNAMIC_BASE and not movable(image):
            lacks.append("ASLR: DYNAMIC_BASE is set, but the relocations are stripped, so it "
                         "cannot move")
    else:
        if not image.dll_characteristics & DYNAMIC_BASE:
            lacks.append("ASLR: DYNAMIC_BASE is not set")
        if not movable(image):
            lacks.append("ASLR: the relocations are stripped, so the program cannot move")
        elif not image.inside(5):
            lacks.append("ASLR: the relocation table %#x+%#x lies outside the image's sections"
                         % image.directory(5))
        if not image.dll_characteristics & NO_SEH:
            lacks.append("NO_SEH is not set (and there is no SafeSEH table)")
        try:
            imported = image.imports()
        except (NotAProgram, ValueError, struct.error):
            imported = None
        if imported is None or set(imported) - IMPORTS:
            lacks.append("imports: %s, not only %s" % (
                "unreadable" if imported is None else ", ".join(sorted(set(imported) - IMPORTS)),
                ", ".join(sorted(IMPORTS))))
    if not image.dll_characteristics & NX_COMPAT:
        lacks.append("DEP: NX_COMPAT is not set")
    for name, _, _, _, flags in image.sections:
        if flags & SCN_WRITE and flags & SCN_EXECUTE:
            lacks.append("section %s is both writable and executable" % name)
        if flags & SCN_WRITE and flags & SCN_SHARED:
            lacks.append("section %s is both writable and shared" % name)
    text = image.manifest()
    found = execution_level(text) if text is not None else None
    if found is None:
        lacks.append("manifest: no requestedExecutionLevel" if text is not None
                     else "manifest: none in the resources")
    elif found != ("asInvoker", "false"):
        lacks.append("manifest: level %s, uiAccess %s (not asInvoker without UI access)" % found)
    return lacks


def main():
    nsis = sys.argv[1:2] == ["--nsis"]
    paths = sys.argv[2:] if nsis else sys.argv[1:]
    if not paths or (not nsis and len(paths) != 1):
        sys.exit(__doc__.split("\n\n")[1])
    status = 0
    for path in paths:
        try:
            with open(path, "rb") as f:
                lacks = missing(Image(f.read()), nsis)
        except (OSError, NotAProgram, struct.error) as e:
            sys.stderr.write("defences: %s: not a 32-bit Windows program we can read: %s\n"
                             % (path, e))
            return 2
        if lacks:
            sys.stderr.write("defences: %s lacks:\n  %s\n" % (path, "\n  ".join(lacks)))
            status = 1
        elif nsis:
            print("defences: %s has DEP, no writable code and runs asInvoker; like all of "
                  "NSIS's stubs, no relocations (and claims no ASLR) and no NO_SEH" % path)
        else:
            print("defences: %s has ASLR (relocations kept), DEP, NO_SEH, no writable code, "
                  "imports system DLLs only and runs asInvoker" % path)
    return status


if __name__ == "__main__":
    sys.exit(main())
