#!/usr/bin/env python3
"""Checks what the release files carry:

    contents.py SOURCE RELEASE_DIR

- the zip holds exactly orvane.exe (the released one), README.txt (the
  user's guide, docs/readme.txt) and LICENSE, and its comment names the
  version and the commit the files were built from;
- the installer carries the same README.txt, LICENSE and orvane.exe (its
  data unpacked with Python's lzma);
- README.txt reads in any Notepad: plain ASCII, CRLF line ends, no line
  longer than 78 characters, no Markdown links or pictures;
- the program and the guide carry the version that names the files
  (CMakeLists.txt's), in the about box's text and the version resource;
- SHA256SUMS holds the hash of each release file.
Prints each problem and exits 1, or prints what it checked and exits 0.
"""
import hashlib
import lzma
import re
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

NSIS_SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"


def version_of(source):
    return re.search(r"project\(orvane VERSION ([0-9.]+)",
                     (source / "CMakeLists.txt").read_text()).group(1)


def expected_commit(source):
    """What the zip's comment must name: the checkout's HEAD, marked when
    tracked files differ from it (None when the sources are not in git)."""
    try:
        head = subprocess.run(["git", "-C", str(source), "rev-parse", "HEAD"], check=True,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode().strip()
        changed = subprocess.run(["git", "-C", str(source), "status", "--porcelain",
                                  "--untracked-files=no"], check=True, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None
    return head + (" with uncommitted changes" if changed else "")


def installer_data(path):
    """The unpacked data of an NSIS installer made with SetCompressor /SOLID
    lzma: the header's strings and every file it installs, one stream."""
    data = path.read_bytes()
    # The first header sits 512-byte aligned after the stub: flags, then
    # the signature, the header's length and the length of all that follows.
    at = data.find(NSIS_SIGNATURE)
    while at != -1 and (at - 4) % 512:
        at = data.find(NSIS_SIGNATURE, at + 1)
    if at == -1:
        raise ValueError("no NSIS header found")
    start = at - 4
    total = struct.unpack_from("<I", data, start + 24)[0]
    body = data[start + 28:start + total]
    props, dict_size = body[0], struct.unpack_from("<I", body, 1)[0]
    lzma1 = {"id": lzma.FILTER_LZMA1, "dict_size": dict_size,
             "lc": props % 9, "lp": props // 9 % 5, "pb": props // 45}
    return lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[lzma1]).decompress(body[5:])


def text_problems(name, text):
    wrong = []
    if re.search(rb"[^\x09\x0a\x0d\x20-\x7e]", text):
        wrong.append("%s holds bytes other than printable ASCII" % name)
    if re.search(rb"(?<!\r)\n", text) or re.search(rb"\r(?!\n)", text):
        wrong.append("%s has line ends other than CRLF" % name)
    lines = text.replace(b"\r\n", b"\n").split(b"\n")
    long_lines = [i + 1 for i, line in enumerate(lines) if len(line) > 78]
    if long_lines:
        wrong.append("%s has lines longer than 78 characters: %s" % (name, long_lines))
    if re.search(rb"\]\(|!\[", text):
        wrong.append("%s holds a Markdown link or picture" % name)
    return wrong


def utf16(text):
    return text.encode("utf-16-le")


def version_problems(version, exe, guide):
    wrong = []
    if ("Orvane ver %s\n" % version).encode() not in exe:
        wrong.append("orvane.exe's about text does not say version %s" % version)
    for key in ("FileVersion", "ProductVersion"):
        # A version resource string: key, NUL, padding to 4 bytes, value, NUL.
        if not re.search(re.escape(utf16(key)) + rb"\x00\x00(?:\x00\x00)?"
                         + re.escape(utf16(version)) + rb"\x00\x00", exe):
            wrong.append("orvane.exe's %s is not %s" % (key, version))
    if not guide.startswith(("Orvane %s " % version).encode()):
        wrong.append("docs/readme.txt does not begin with Orvane %s" % version)
    return wrong


def problems(source, release):
    source, release = Path(source).resolve(), Path(release).resolve()
    version = version_of(source)
    guide = (source / "docs" / "readme.txt").read_bytes()
    licence = (source / "LICENSE").read_bytes()
    exe_path = release / "orvane.exe"
    zip_path = release / ("orvane-%s-win32.zip" % version)
    setup_path = release / ("orvane-%s-setup.exe" % version)
    missing = [p.name for p in (exe_path, zip_path, setup_path, release / "SHA256SUMS")
               if not p.is_file()]
    if missing:
        return ["missing from %s: %s" % (release, ", ".join(missing))]
    exe = exe_path.read_bytes()
    wrong = text_problems("docs/readme.txt", guide) + version_problems(version, exe, guide)

    want = {"orvane.exe": exe, "README.txt": guide, "LICENSE": licence}
    with zipfile.ZipFile(zip_path) as z:
        names = sorted(z.namelist())
        if names != sorted(want):
            wrong.append("%s holds %s, not %s" % (zip_path.name, names, sorted(want)))
        for name in set(names) & set(want):
            if z.read(name) != want[name]:
                wrong.append("%s: %s is not the release's own" % (zip_path.name, name))
        comment = z.comment.decode("ascii", "replace")
    commit = expected_commit(source)
    if commit is None:
        pattern = r"Orvane %s, commit .+" % re.escape(version)
    else:
        pattern = re.escape("Orvane %s, commit %s" % (version, commit))
    if not re.fullmatch(pattern, comment):
        wrong.append("%s: comment %r does not name version %s and commit %s"
                     % (zip_path.name, comment, version, commit or "(any)"))

    try:
        unpacked = installer_data(setup_path)
    except (ValueError, lzma.LZMAError, struct.error, IndexError) as e:
        wrong.append("%s cannot be unpacked: %s" % (setup_path.name, e))
    else:
        for name, data in want.items():
            if data not in unpacked:
                wrong.append("%s does not carry %s" % (setup_path.name, name))
        # Unicode installer: its strings are UTF-16.
        if "README.txt".encode("utf-16-le") not in unpacked:
            wrong.append("%s does not name README.txt" % setup_path.name)

    sums = {}
    for line in (release / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split("  ", 1)
        sums[name] = digest
    for path in (exe_path, zip_path, setup_path):
        if sums.get(path.name) != hashlib.sha256(path.read_bytes()).hexdigest():
            wrong.append("SHA256SUMS has no right hash for %s" % path.name)
    return wrong


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    wrong = problems(sys.argv[1], sys.argv[2])
    if wrong:
        print("release contents wrong:\n  " + "\n  ".join(wrong))
        return 1
    print("the zip and the installer carry orvane.exe, README.txt and LICENSE;"
          " the zip names its commit; SHA256SUMS is right")
    return 0


if __name__ == "__main__":
    sys.exit(main())
