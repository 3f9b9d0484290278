#!/usr/bin/env python3
"""Makes the release files from a built orvane.exe and prints their SHA-256:

    release.py --version V --source DIR --exe orvane.exe --out DIR

- orvane-V-win32.zip: orvane.exe, README.txt (docs/readme.txt) and LICENSE,
  with the version and the commit in the zip's comment;
- orvane-V-setup.exe: the per-user installer (installer/orvane.nsi);
- SHA256SUMS: the three files' hashes, as `sha256sum` prints them;
- the manifests for winget and Scoop (scripts/manifests.py), with the
  files fetched from --download-url (by default the maker's site).

Two runs on the same sources give the same bytes: the zip's entries are
sorted, carry the time of SOURCE_DATE_EPOCH (by default the date of the
commit checked out), the ordinary mode rw-r--r-- and no extra fields; the
installer stores no file dates. The commit is git's HEAD, or ORVANE_COMMIT
in a tree without git.

Signing (docs/security.md): orvane.exe, the uninstaller (before setup packs
it) and setup get an Authenticode signature, made with the inputs

    ORVANE_SIGN_CERT       the code-signing certificate (and its chain), PEM
    ORVANE_SIGN_KEY        its private key
    ORVANE_SIGN_PASS_FILE  a file holding the key's password, if it has one
    ORVANE_SIGN_TIMESTAMP  an RFC 3161 timestamp server's address (optional)
    ORVANE_SIGN_CAFILE     roots that the signatures chain to, when not the
                           system's (a test's own authority, say)

or attached from a detached signature in ORVANE_SIGNATURES (by default the
sources' signatures/), named after the file and the SHA-256 of its unsigned
bytes, which signing writes there. A file with neither stays unsigned, the
same bytes as without any of this. ORVANE_MINISIGN_KEY (a minisign secret
key; its password, if any, in ORVANE_MINISIGN_PASS_FILE) signs SHA256SUMS
into SHA256SUMS.minisig.

The program must have its defences (tests/release/defences.py) or nothing is
made.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import manifests


def fail(message):
    sys.stderr.write("release: error: %s\n" % message)
    sys.exit(1)


# The release commit is the newest one that changes anything but the detached
# signatures: the commit that adds a release's signatures (and that its tag
# names) builds the same bytes as the commit they were made at.
RELEASE_LOG = ["log", "-1", "--", ":(top,exclude)signatures"]


def release_log(source, form):
    out = subprocess.run(["git", "-C", str(source)] + RELEASE_LOG[:2] + ["--format=" + form]
                         + RELEASE_LOG[2:], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode().strip()
    if not out:
        raise subprocess.CalledProcessError(1, "git log")
    return out


def source_date_epoch(source):
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if not value:
        try:
            value = release_log(source, "%ct")
        except (OSError, subprocess.CalledProcessError):
            fail("no SOURCE_DATE_EPOCH and %s is not a git checkout: set SOURCE_DATE_EPOCH "
                 "to the release commit's time (git log -1 --format=%%ct -- "
                 "':(top,exclude)signatures')" % source)
    if not value.isdigit():
        fail("SOURCE_DATE_EPOCH is not a number of seconds: %r" % value)
    return int(value)


def source_commit(source):
    """The commit the files are built from, as the zip's comment names it."""
    value = os.environ.get("ORVANE_COMMIT")
    if value:
        return value
    try:
        head = release_log(source, "%H")
        changed = subprocess.run(["git", "-C", str(source), "status", "--porcelain",
                                  "--untracked-files=no"], check=True, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown (a tree without git and no ORVANE_COMMIT)"
    # A build of changed files is not that commit's release.
    return head + (" with uncommitted changes" if changed else "")


def make_zip(path, files, epoch, comment):
    # Zip times are local times without a zone, from 1980 on, in 2-s steps:
    # the commit's UTC time stands for every file.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    tmp = path.with_suffix(".tmp")
    with zipfile.ZipFile(tmp, "w") as z:
        z.comment = comment.encode("ascii")
        for name, source in sorted(files.items()):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            # Made on Unix with mode rw-r--r--, as unzip then gives it (zipfile
            # would put rw------- for a mode of 0); no owner is stored.
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            z.writestr(info, Path(source).read_bytes(), compresslevel=9)
    tmp.replace(path)


def make_installer(path, version, source, exe, signing, hook):
    makensis = shutil.which("makensis")
    if makensis is None:
        fail("makensis not found: install Debian's nsis package (scripts/deps.sh does)")
    defines = ["-DVERSION=" + version, "-DSOURCE=" + str(source), "-DEXE=" + str(exe),
               "-DOUTFILE=" + str(path)]
    if hook:
        # makensis runs this on the uninstaller before packing it, and on setup.
        defines.append('-DSIGN_HOOK="%s" "%s" --sign-hook' % (sys.executable,
                                                             os.path.abspath(__file__)))
    p = subprocess.run([makensis, "-V2", "-NOCD"] + defines +
                       [str(source / "installer" / "orvane.nsi")],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=signing.env())
    if p.returncode != 0:
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("makensis failed with exit code %d" % p.returncode)


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def osslsigncode(args, what, out):
    """Runs osslsigncode, which writes out; on failure out is removed."""
    tool = shutil.which("osslsigncode")
    if tool is None:
        fail("osslsigncode not found: install Debian's osslsigncode package (scripts/deps.sh does)")
    if out.exists():
        out.unlink()
    p = subprocess.run([tool] + args + ["-out", str(out)], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        if out.exists():
            out.unlink()
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("osslsigncode could not %s" % what)


class Signing:
    """The signing inputs, from the environment (see the top of this file)."""

    def __init__(self, source, epoch):
        e = os.environ
        self.cert, self.key = e.get("ORVANE_SIGN_CERT"), e.get("ORVANE_SIGN_KEY")
        self.password = e.get("ORVANE_SIGN_PASS_FILE")
        self.timestamp = e.get("ORVANE_SIGN_TIMESTAMP")
        self.ca = e.get("ORVANE_SIGN_CAFILE")
        self.folder = Path(e.get("ORVANE_SIGNATURES") or source / "signatures").resolve()
        self.log = e.get("ORVANE_SIGN_LOG")
        self.epoch = epoch
        if bool(self.cert) != bool(self.key):
            fail("give both ORVANE_SIGN_CERT and ORVANE_SIGN_KEY, or neither")
        for name in ("cert", "key", "password", "ca"):
            value = getattr(self, name)
            if value and not os.path.isfile(value):
                fail("no such file: %s" % value)

    def signs(self):
        return bool(self.cert)

    def active(self, exe):
        """Whether this build signs, or is of a signed release: every one has
        a signature of its orvane.exe. Only then does makensis run the hook,
        which changes how setup packs the uninstaller."""
        return self.signs() or self.signature_of("orvane.exe", exe).exists()

    def env(self):
        return dict(os.environ, ORVANE_SIGNATURES=str(self.folder), ORVANE_SIGN_LOG=self.log or "",
                    SOURCE_DATE_EPOCH=str(self.epoch))

    def signature_of(self, name, path):
        return self.folder / ("%s.%s.p7s" % (name, sha256(path)))

    def attach(self, signature, path, out, name):
        # osslsigncode checks the signature on the file it makes: it must fit
        # these bytes and chain to a trusted root (the system's, or
        # ORVANE_SIGN_CAFILE) at the release commit's time, the same for
        # every build of it, whenever it is made.
        args = ["attach-signature", "-sigin", str(signature), "-time", str(self.epoch)]
        if self.ca:
            args += ["-CAfile", self.ca, "-TSA-CAfile", self.ca]
        osslsigncode(args + ["-in", str(path)], "attach %s to %s" % (signature, name), out)

    def apply(self, name, path):
        """Signs the file in place, or attaches its detached signature;
        returns what was done."""
        path = Path(path)
        signature = self.signature_of(name, path)
        signed = path.with_name(path.name + ".signed")
        if self.signs():
            args = ["sign", "-certs", self.cert, "-key", self.key, "-h", "sha256", "-n", "Orvane"]
            if self.password:
                args += ["-readpass", self.password]
            if self.timestamp:
                args += ["-ts", self.timestamp]
            osslsigncode(args + ["-in", str(path)], "sign %s" % name, signed)
            self.folder.mkdir(parents=True, exist_ok=True)
            osslsigncode(["extract-signature", "-pem", "-in", str(signed)],
                         "extract the signature of %s" % name, signature)
            # What a build of the tag will do: the signature attached to the
            # unsigned bytes must give these signed bytes again.
            again = path.with_name(path.name + ".again")
            self.attach(signature, path, again, name)
            same = again.read_bytes() == signed.read_bytes()
            again.unlink()
            if not same:
                signed.unlink()
                fail("%s: the detached signature does not give the signed file again" % name)
            done = "signed, signature in %s" % signature
        elif signature.exists():
            self.attach(signature, path, signed, name)
            done = "signature attached from %s" % signature
        else:
            done = "unsigned (no signature for these bytes in %s)" % self.folder
        if signed.exists():
            signed.replace(path)
        if self.log:
            with open(self.log, "a") as f:
                f.write("%s: %s\n" % (name, done))
        return done


def check_defences(source, exe):
    p = subprocess.run([sys.executable, str(source / "tests" / "release" / "defences.py"), str(exe)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("%s lacks defences that a release must have" % exe)


def sign_sums(sums, version):
    key = os.environ.get("ORVANE_MINISIGN_KEY")
    if not key:
        return None
    tool = shutil.which("minisign")
    if tool is None:
        fail("minisign not found: install Debian's minisign package (scripts/deps.sh does)")
    signature = sums.with_name(sums.name + ".minisig")
    password = os.environ.get("ORVANE_MINISIGN_PASS_FILE")
    stdin = open(password, "rb") if password else None
    try:
        # The trusted comment names the release; no time in it, so that the
        # same list signed again gives the same signature.
        p = subprocess.run([tool, "-S", "-s", key, "-m", str(sums), "-x", str(signature),
                            "-t", "orvane %s SHA256SUMS" % version], stdin=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    finally:
        if stdin is not None:
            stdin.close()
    if p.returncode != 0:
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("minisign could not sign %s" % sums)
    return signature


def sign_hook(name, path):
    """Run by makensis on the uninstaller and on setup."""
    if name == "setup":
        name = Path(path).name
    Signing(Path(__file__).resolve().parent.parent,
            int(os.environ["SOURCE_DATE_EPOCH"])).apply(name, path)
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--sign-hook":
        return sign_hook(sys.argv[2], sys.argv[3])
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--exe", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--download-url", default=manifests.DOWNLOAD_URL)
    args = parser.parse_args()
    source, out = args.source.resolve(), args.out.resolve()
    epoch = source_date_epoch(source)
    check_defences(source, args.exe)
    signing = Signing(source, epoch)
    out.mkdir(parents=True, exist_ok=True)
    for stale in ("SHA256SUMS.minisig", "signing.log"):
        if (out / stale).exists():
            (out / stale).unlink()
    log = out / "signing.log"
    signing.log = str(log) if signing.active(args.exe) else None

    made = [out / "orvane.exe"]
    shutil.copyfile(args.exe, made[0])
    if signing.log:
        signing.apply("orvane.exe", made[0])
    made.append(out / ("orvane-%s-win32.zip" % args.version))
    commit = source_commit(source)
    # Windows users get the plain-text guide, not the repository's front page.
    make_zip(made[-1], {"orvane.exe": made[0], "README.txt": source / "docs" / "readme.txt",
                        "LICENSE": source / "LICENSE"}, epoch,
             "Orvane %s, commit %s" % (args.version, commit))
    made.append(out / ("orvane-%s-setup.exe" % args.version))
    make_installer(made[-1], args.version, source, made[0], signing, signing.log is not None)

    sums = "".join("%s  %s\n" % (sha256(f), f.name) for f in made)
    (out / "SHA256SUMS").write_text(sums)
    signed_sums = sign_sums(out / "SHA256SUMS", args.version)
    manifests.write(out, args.version, args.download_url)
    print("Release files in %s (commit %s, SOURCE_DATE_EPOCH=%d), SHA-256:"
          % (out, commit, epoch))
    sys.stdout.write(sums)
    if log.exists():
        sys.stdout.write("Authenticode:\n" + "".join("  " + line for line in open(log)))
        log.unlink()
    else:
        print("Authenticode: unsigned (no signing key given, and %s holds no signature of "
              "this orvane.exe)" % signing.folder)
    if signed_sums is not None:
        print("SHA256SUMS signed: %s" % signed_sums)
    return 0


if __name__ == "__main__":
    sys.exit(main())
