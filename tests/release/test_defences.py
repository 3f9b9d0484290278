#!/usr/bin/env python3
"""The header check on the built orvane.exe, and on copies of it that each
lack one defence, and on a program linked without them; the release step
refuses such a program. The headers of setup and the uninstaller, which
NSIS's stub gives, claim nothing that the stub cannot do; the release step
refuses a setup whose headers would.

    test_defences.py ORVANE_EXE SOURCE
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import defences  # noqa: E402

EXE = SOURCE = None


def patched(data, edit):
    """A copy of the program's bytes with one edit made by edit(bytearray, image)."""
    copy = bytearray(data)
    edit(copy, defences.Image(bytes(copy)))
    return bytes(copy)


def optional_header(image_bytes):
    return struct.unpack_from("<I", image_bytes, 0x3C)[0] + 24


def clear_dll_flag(flag):
    def edit(b, image):
        at = optional_header(b) + 70
        struct.pack_into("<H", b, at, image.dll_characteristics & ~flag)
    return edit


def set_file_flag(flag):
    def edit(b, image):
        at = optional_header(b) - 2
        struct.pack_into("<H", b, at, image.characteristics | flag)
    return edit


def empty_directory(index):
    def edit(b, image):
        struct.pack_into("<II", b, optional_header(b) + 96 + 8 * index, 0, 0)
    return edit


def section_flags(name, flags):
    def edit(b, image):
        pe = struct.unpack_from("<I", b, 0x3C)[0]
        optional_size = struct.unpack_from("<H", b, pe + 20)[0]
        for i, section in enumerate(image.sections):
            if section[0] == name:
                at = pe + 24 + optional_size + 40 * i + 36
                struct.pack_into("<I", b, at, section[4] | flags)
                return
        raise AssertionError("no section %s" % name)
    return edit


def replace(old, new):
    assert len(old) == len(new)

    def edit(b, image):
        at = bytes(b).find(old)
        assert at >= 0 and bytes(b).find(old, at + 1) < 0, "%r not found once" % old
        b[at:at + len(old)] = new
    return edit


def manifest_type(new_type):
    """Renumbers the resource type of the manifest, so that none is found."""
    def edit(b, image):
        root = image.offset(image.directory(2)[0])
        named, ids = struct.unpack_from("<HH", b, root + 12)
        for i in range(named + ids):
            at = root + 16 + 8 * i
            if struct.unpack_from("<I", b, at)[0] == defences.RT_MANIFEST:
                struct.pack_into("<I", b, at, new_type)
                return
        raise AssertionError("no manifest type in the resources")
    return edit


def directory_at(index, rva):
    def edit(b, image):
        at = optional_header(b) + 96 + 8 * index
        struct.pack_into("<I", b, at, rva(image))
    return edit


LEVEL = b'level="asInvoker" uiAccess="false"'

# Each copy lacks one defence; the check names that one and only that one.
WITHOUT = [
    ("ASLR flag", clear_dll_flag(defences.DYNAMIC_BASE), "DYNAMIC_BASE is not set"),
    ("relocations marked stripped", set_file_flag(defences.RELOCS_STRIPPED),
     "relocations are stripped"),
    ("relocation table gone", empty_directory(5), "relocations are stripped"),
    ("relocation table outside the image", directory_at(5, lambda image: image.image_size),
     "lies outside the image"),
    ("relocation table past its section", directory_at(
        5, lambda image: next(s[1] + s[2] - 8 for s in image.sections if s[0] == ".reloc")),
     "lies outside the image"),
    ("a DLL that is not the system's own", replace(b"SHLWAPI.dll", b"WINHTTP.dll"),
     "imports: winhttp.dll, not only"),
    ("DEP flag", clear_dll_flag(defences.NX_COMPAT), "NX_COMPAT is not set"),
    ("NO_SEH flag", clear_dll_flag(defences.NO_SEH), "NO_SEH is not set"),
    ("code writable", section_flags(".text", defences.SCN_WRITE),
     "section .text is both writable and executable"),
    ("data executable", section_flags(".data", defences.SCN_EXECUTE),
     "section .data is both writable and executable"),
    ("data shared", section_flags(".data", defences.SCN_SHARED),
     "section .data is both writable and shared"),
    ("administrator asked for", replace(LEVEL, b'level="requireAdministrator"      '),
     "level requireAdministrator"),
    ("UI access asked for", replace(LEVEL, b'level="asInvoker" uiAccess="true" '),
     "uiAccess true"),
    ("no execution level", replace(b"requestedExecutionLevel level", b"requestedExecutionLevex level"),
     "no requestedExecutionLevel"),
    ("no manifest", manifest_type(25), "none in the resources"),
]


class Defences(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = Path(EXE).read_bytes()
        cls.work = Path(tempfile.mkdtemp(prefix="defences-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def check(self, path):
        return subprocess.run([sys.executable, defences.__file__, str(path)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_the_built_program_has_them_all(self):
        p = self.check(EXE)
        self.assertEqual(0, p.returncode, p.stderr)
        self.assertEqual([], defences.missing(defences.Image(self.data)))

    def test_each_defence_missing_alone_is_named(self):
        for name, edit, expected in WITHOUT:
            with self.subTest(name):
                path = self.work / ("without %s.exe" % name)
                path.write_bytes(patched(self.data, edit))
                p = self.check(path)
                self.assertEqual(1, p.returncode, p.stdout + p.stderr)
                lacks = p.stderr.splitlines()[1:]
                self.assertEqual(1, len(lacks), p.stderr)
                self.assertIn(expected, lacks[0])

    def test_a_program_linked_without_them(self):
        source = self.work / "plain.cpp"
        source.write_text("#include <windows.h>\n"
                          "int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }\n")
        out = self.work / "plain.exe"
        subprocess.run(["i686-w64-mingw32-g++", "-mwindows", "-o", str(out), str(source),
                        "-Wl,--disable-dynamicbase,--disable-nxcompat"], check=True)
        p = self.check(out)
        self.assertEqual(1, p.returncode, p.stdout + p.stderr)
        for expected in ("DYNAMIC_BASE is not set", "NX_COMPAT is not set", "NO_SEH is not set",
                         "manifest: none in the resources"):
            self.assertIn(expected, p.stderr)

    def test_not_a_program(self):
        def pe32_plus(b, image):
            struct.pack_into("<H", b, optional_header(b), 0x20B)
        for name, data in [("text", b"hello"), ("cut short", self.data[:0x100]),
                           ("64-bit header", patched(self.data, pe32_plus))]:
            with self.subTest(name):
                path = self.work / ("%s.exe" % name)
                path.write_bytes(data)
                self.assertEqual(2, self.check(path).returncode)

    def test_the_release_step_refuses_a_program_without_them(self):
        path = self.work / "no aslr.exe"
        path.write_bytes(patched(self.data, clear_dll_flag(defences.DYNAMIC_BASE)))
        out = self.work / "release"
        p = subprocess.run([sys.executable, str(Path(SOURCE) / "scripts" / "release.py"),
                            "--version", "0.0", "--source", str(SOURCE), "--exe", str(path),
                            "--out", str(out)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
        self.assertEqual(1, p.returncode, p.stdout)
        self.assertIn("DYNAMIC_BASE is not set", p.stdout)
        self.assertFalse(out.exists() and any(out.iterdir()), "release files were made")


class Installer(unittest.TestCase):
    """Setup and the uninstaller, as the release step makes them from a copy
    of the sources."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="defences-nsis-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def release(self, name, edit=None):
        source = self.work / name / "orvane"
        shutil.copytree(SOURCE, source, ignore=lambda d, names: [
            n for n in names if n in (".git", "build", "__pycache__")])
        if edit:
            edit(source)
        out = self.work / name / "release"
        p = subprocess.run([sys.executable, str(source / "scripts" / "release.py"),
                            "--version", "0.0", "--source", str(source), "--exe", EXE,
                            "--out", str(out)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000",
                                               ORVANE_COMMIT="test"))
        return p, out

    def nsis(self, path):
        return subprocess.run([sys.executable, defences.__file__, "--nsis", str(path)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_setup_claims_nothing_it_cannot_do(self):
        p, out = self.release("plain")
        self.assertEqual(0, p.returncode, p.stdout)
        self.assertIn("the headers of the uninstaller and setup", p.stdout)
        setup = out / "orvane-0.0-setup.exe"
        data = setup.read_bytes()
        image = defences.Image(data)
        self.assertFalse(defences.movable(image), "NSIS's stub has relocations now: give it ASLR")
        self.assertFalse(image.dll_characteristics & defences.DYNAMIC_BASE)
        self.assertEqual(0, self.nsis(setup).returncode)
        # The stub's own, as the check of the program would see them.
        self.assertIn("ASLR: DYNAMIC_BASE is not set", "\n".join(defences.missing(image)))
        for name, edit, expected in [
                ("ASLR claimed", lambda b, image: struct.pack_into(
                    "<H", b, optional_header(b) + 70, image.dll_characteristics | defences.DYNAMIC_BASE),
                 "DYNAMIC_BASE is set, but the relocations are stripped"),
                ("DEP flag", clear_dll_flag(defences.NX_COMPAT), "NX_COMPAT is not set")]:
            with self.subTest(name):
                path = self.work / ("setup %s.exe" % name)
                path.write_bytes(patched(data, edit))
                p = self.nsis(path)
                self.assertEqual(1, p.returncode, p.stdout + p.stderr)
                self.assertIn(expected, p.stderr)

    def test_the_release_step_refuses_a_stub_that_claims_aslr(self):
        def keep_flag(source):
            nsi = source / "installer" / "orvane.nsi"
            text = nsi.read_text()
            self.assertIn("PEDllCharacteristics 0 0x40\n", text)
            nsi.write_text(text.replace("PEDllCharacteristics 0 0x40\n", ""))
        p, out = self.release("claims", keep_flag)
        self.assertEqual(1, p.returncode, p.stdout)
        # The uninstaller is made first, and checked before it is packed.
        self.assertIn("uninstall.exe: its headers claim", p.stdout)
        self.assertIn("DYNAMIC_BASE is set, but the relocations are stripped", p.stdout)
        self.assertFalse(out.exists(), "release files were made")


if __name__ == "__main__":
    EXE, SOURCE = sys.argv[1], sys.argv[2]
    if not os.path.isfile(EXE):
        sys.exit("no %s: build it first (scripts/build.sh)" % EXE)
    unittest.main(argv=sys.argv[:1], verbosity=2)
