#!/usr/bin/env python3
"""Makes the release files from a built orvane.exe and prints their SHA-256:

    release.py --version V --source DIR --exe orvane.exe --out DIR

- orvane-V-win32.zip: orvane.exe, README.txt (docs/readme.txt) and LICENSE,
  with the version and the commit in the zip's comment;
- orvane-V-setup.exe: the per-user installer (installer/orvane.nsi);
- SHA256SUMS: the three files' hashes, as `sha256sum` prints them, and
  when a minisign key is given SHA256SUMS.minisig and minisign.pub;
- the manifests for winget and Scoop (scripts/manifests.py), with the
  files fetched from --download-url (by default the maker's site).

Two runs on the same sources give the same bytes: the zip's entries are
sorted, carry the time of the release commit (below), the ordinary mode
rw-r--r-- and no extra fields; the installer stores no file dates.

Signing (docs/security.md): orvane.exe, the uninstaller (before setup packs
it) and setup get an Authenticode signature, made with the inputs

    ORVANE_SIGN_CERT          the code-signing certificate (and its chain), PEM
    ORVANE_SIGN_KEY           its private key
    ORVANE_SIGN_PASS_FILE     a file holding the key's password, if it has one
    ORVANE_SIGN_TIMESTAMP     an RFC 3161 timestamp server's address
    ORVANE_SIGN_NO_TIMESTAMP  1 to sign without a timestamp, else refused
    ORVANE_SIGN_CAFILE        the roots the signer must chain to, in place of
                              the system's (a test's own authority, say)
    ORVANE_SIGN_TSA_CAFILE    the roots the timestamp authority must chain to,
                              in place of the system's

or attached from a detached signature in ORVANE_SIGNATURES (by default the
sources' signatures/), named after the file and the SHA-256 of its unsigned
bytes. Signing writes the three signatures there, in place of any others,
and signer.sha256, the signer's certificate's SHA-256, which every attached
signature must match. A build whose orvane.exe has no signature there stays
unsigned, the same bytes as without any of this; one whose orvane.exe has
one must end with all three files signed. ORVANE_MINISIGN_KEY (a minisign
secret key; its password, if any, in ORVANE_MINISIGN_PASS_FILE) signs
SHA256SUMS into SHA256SUMS.minisig, which must verify with
signatures/minisign.pub; that key is published beside it.

The zip's time and commit come from the release commit, the newest commit of
the sources' own git checkout that changes anything but signatures/. A
SOURCE_DATE_EPOCH or ORVANE_COMMIT that differs from it is refused, and so
is a shallow clone; a tree that is no checkout of its own (an unpacked source
archive, even inside another repository) needs both.

The files are made in a fresh folder beside --out, which replaces --out only
when everything passed. The program must have its defences
(tests/release/defences.py) or nothing is made.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import authenticode
import manifests


def fail(message):
    sys.stderr.write("release: error: %s\n" % message)
    sys.exit(1)


# The release commit is the newest one that changes anything but the detached
# signatures: the commit that adds a release's signatures (and that its tag
# names) builds the same bytes as the commit they were made at.
RELEASE_LOG = ["log", "-1", "--", ":(top,exclude)signatures"]


def git(source, *args):
    return subprocess.run(["git", "-C", str(source)] + list(args), check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()


def own_checkout(source):
    """Whether the sources are a git checkout of their own, not a tree
    inside another repository (whose commits are not theirs)."""
    try:
        top = git(source, "rev-parse", "--show-toplevel")
    except (OSError, subprocess.CalledProcessError):
        return False
    return Path(top).resolve() == Path(source).resolve()


def release_commit(source):
    """(commit, time) of the release commit, or None in a tree that is no
    checkout of its own."""
    if not own_checkout(source):
        return None
    if git(source, "rev-parse", "--is-shallow-repository") == "true":
        # Its oldest commit seems to add every file, so the release commit
        # would be the wrong one: other bytes than the published ones.
        fail("%s is a shallow clone, from which the release commit cannot be found: "
             "clone in full (git clone without --depth, or git fetch --unshallow)" % source)
    out = git(source, RELEASE_LOG[0], RELEASE_LOG[1], "--format=%H %ct", *RELEASE_LOG[2:])
    if not out:
        fail("%s has no commit" % source)
    commit, epoch = out.split()
    return commit, int(epoch)


def release_inputs(source):
    """(commit as the zip's comment names it, SOURCE_DATE_EPOCH)."""
    given_epoch, given_commit = os.environ.get("SOURCE_DATE_EPOCH"), os.environ.get("ORVANE_COMMIT")
    if given_epoch is not None and not given_epoch.isdigit():
        fail("SOURCE_DATE_EPOCH is not a number of seconds: %r" % given_epoch)
    found = release_commit(source)
    if found is None:
        if not given_epoch or not given_commit:
            fail("%s is not a git checkout of its own: set SOURCE_DATE_EPOCH and ORVANE_COMMIT "
                 "to the release commit's time and hash (git log -1 --format='%%ct %%H' -- "
                 "':(top,exclude)signatures' in a full clone)" % source)
        return given_commit, int(given_epoch)
    commit, epoch = found
    # The checkout decides; a different value (dpkg-buildpackage sets its
    # own SOURCE_DATE_EPOCH) would give other bytes than the published ones.
    if given_epoch is not None and int(given_epoch) != epoch:
        fail("SOURCE_DATE_EPOCH=%s, but the release commit %s is of %d: unset it (the "
             "checkout's commit decides)" % (given_epoch, commit, epoch))
    if given_commit and given_commit != commit:
        fail("ORVANE_COMMIT=%s, but the checkout's release commit is %s: unset it"
             % (given_commit, commit))
    changed = git(source, "status", "--porcelain", "--untracked-files=no")
    # A build of changed files is not that commit's release.
    return commit + (" with uncommitted changes" if changed else ""), epoch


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


def make_installer(path, version, source, exe, signing):
    makensis = shutil.which("makensis")
    if makensis is None:
        fail("makensis not found: install Debian's nsis package (scripts/deps.sh does)")
    defines = ["-DVERSION=" + version, "-DSOURCE=" + str(source), "-DEXE=" + str(exe),
               "-DOUTFILE=" + str(path)]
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


def osslsigncode():
    tool = shutil.which("osslsigncode")
    if tool is None:
        fail("osslsigncode not found: install Debian's osslsigncode package (scripts/deps.sh does)")
    return tool


def offline_option(tool):
    """osslsigncode 2.9 fetches the certificate's revocation list while it
    verifies, unless told not to; 2.5 neither does nor takes the option."""
    p = subprocess.run([tool, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return ["-ignore-crl"] if b"-ignore-crl" in p.stdout else []


def subject(certificate):
    p = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-subject", "-nameopt",
                        "RFC2253"], input=certificate, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        fail("openssl cannot read the signer's certificate")
    return p.stdout.decode("utf-8", "replace").strip().split("=", 1)[-1]


PIN = "signer.sha256"


class Signing:
    """The signing inputs, from the environment (see the top of this file)."""

    def __init__(self, source, epoch):
        e = os.environ
        self.cert, self.key = e.get("ORVANE_SIGN_CERT"), e.get("ORVANE_SIGN_KEY")
        self.password = e.get("ORVANE_SIGN_PASS_FILE")
        self.timestamp = e.get("ORVANE_SIGN_TIMESTAMP")
        self.untimed = e.get("ORVANE_SIGN_NO_TIMESTAMP") == "1"
        self.ca, self.tsa_ca = e.get("ORVANE_SIGN_CAFILE"), e.get("ORVANE_SIGN_TSA_CAFILE")
        self.source = source
        self.folder = Path(e.get("ORVANE_SIGNATURES") or source / "signatures").resolve()
        # Where signing writes the new signatures, until the release passed.
        self.new = Path(e["ORVANE_SIGN_NEW"]) if e.get("ORVANE_SIGN_NEW") else None
        self.log = e.get("ORVANE_SIGN_LOG")
        self.epoch = epoch
        if bool(self.cert) != bool(self.key):
            fail("give both ORVANE_SIGN_CERT and ORVANE_SIGN_KEY, or neither")
        if self.cert and not self.timestamp and not self.untimed:
            fail("no ORVANE_SIGN_TIMESTAMP: without a timestamp, Windows refuses the signature "
                 "once the certificate expires; give a timestamp server, or "
                 "ORVANE_SIGN_NO_TIMESTAMP=1 to sign without one")
        if self.timestamp and self.untimed:
            fail("give ORVANE_SIGN_TIMESTAMP or ORVANE_SIGN_NO_TIMESTAMP=1, not both")
        for name in ("cert", "key", "password", "ca", "tsa_ca"):
            value = getattr(self, name)
            if value and not os.path.isfile(value):
                fail("no such file: %s" % value)

    def signs(self):
        return bool(self.cert)

    def active(self, exe):
        """Whether this build signs, or is of a signed release: every one has
        a signature of its orvane.exe."""
        return self.signs() or self.signature_of("orvane.exe", exe).exists()

    def env(self):
        return dict(os.environ, ORVANE_SIGNATURES=str(self.folder), ORVANE_SIGN_LOG=self.log or "",
                    ORVANE_SIGN_NEW=str(self.new or ""), SOURCE_DATE_EPOCH=str(self.epoch))

    def signature_of(self, name, path, folder=None):
        return (folder or self.folder) / ("%s.%s.p7s" % (name, sha256(path)))

    def pinned(self):
        try:
            text = (self.folder / PIN).read_text()
        except OSError:
            fail("%s holds signatures but no %s, the SHA-256 of the signer's certificate "
                 "that they must have" % (self.folder, PIN))
        return text.split()[0].upper() if text.split() else ""

    def check(self, name, signed, pin):
        """Refuses a signed file that is not what it claims; returns what
        it carries."""
        try:
            signature = authenticode.Signature(authenticode.table_signature(signed.read_bytes()))
        except authenticode.Bad as e:
            fail("%s: %s" % (name, e))
        who = "%s, SHA-256 %s" % (subject(signature.certificate), signature.fingerprint())
        if pin is not None and signature.fingerprint() != pin:
            fail("%s: signed by %s, not by the certificate in %s (SHA-256 %s)"
                 % (name, who, self.folder / PIN, pin))
        tool = osslsigncode()
        args = [tool, "verify", "-time", str(self.epoch)] + offline_option(tool)
        if self.ca:
            args += ["-CAfile", self.ca]
        if self.tsa_ca:
            args += ["-TSA-CAfile", self.tsa_ca]
        p = subprocess.run(args + ["-in", str(signed)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        out = p.stdout.decode("utf-8", "replace")
        lines = [line.strip() for line in out.splitlines() if line.strip()]
        # osslsigncode ends "Succeeded" even when the timestamp failed.
        failed = [line for line in lines if re.search(r"\bfail", line, re.I)
                  or re.search(r"verification: (?!ok$)", line)]
        timed = signature.timestamped
        if timed and not any(re.match(r"Timestamp Server Signature verification: ok$", line)
                             for line in lines):
            failed.append("no line says the timestamp verified")
        if p.returncode != 0 or not lines or lines[-1] != "Succeeded" or failed:
            sys.stderr.write(out)
            fail("%s: the signature does not verify%s" % (
                name, (": " + "; ".join(failed)) if failed else ""))
        when = [line.split(":", 1)[1].strip() for line in lines if line.startswith("Timestamp time:")]
        return "signer %s; %s" % (who, ("timestamp verified (%s)" % when[0] if when else
                                        "timestamp verified") if timed else "no timestamp")

    def apply(self, name, path):
        """Signs the file in place, or attaches its detached signature;
        returns what was done."""
        path = Path(path)
        signed = path.with_name(path.name + ".signed")
        if signed.exists():
            signed.unlink()
        if self.signs():
            signature = self.signature_of(name, path, self.new)
            args = [osslsigncode(), "sign", "-certs", self.cert, "-key", self.key,
                    "-h", "sha256", "-n", "Orvane"]
            if self.password:
                args += ["-readpass", self.password]
            if self.timestamp:
                args += ["-ts", self.timestamp]
            p = subprocess.run(args + ["-in", str(path), "-out", str(signed)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if p.returncode != 0:
                sys.stderr.write(p.stdout.decode("utf-8", "replace"))
                fail("osslsigncode could not sign %s" % name)
            carries = self.check(name, signed, None)
            der = authenticode.table_signature(signed.read_bytes())
            # What a build of the tag will do: the signature attached to the
            # unsigned bytes must give these signed bytes again.
            if authenticode.attach(path.read_bytes(), der) != signed.read_bytes():
                fail("%s: the detached signature does not give the signed file again" % name)
            self.new.mkdir(parents=True, exist_ok=True)
            signature.write_bytes(authenticode.pem_of_der(der))
            pin = authenticode.Signature(der).fingerprint()
            if pin not in (self.source / "docs" / "security.md").read_text():
                fail("%s: docs/security.md does not print the signer's SHA-256 %s, which users "
                     "compare (docs/building.md)" % (name, pin))
            known = self.new / PIN
            if known.exists() and known.read_text().split()[0] != pin:
                fail("%s: signed by another certificate than the files before it" % name)
            known.write_text("%s  %s\n" % (pin, subject(authenticode.Signature(der).certificate)))
            done = "signed, signature in %s; %s" % (self.folder / signature.name, carries)
        else:
            signature = self.signature_of(name, path)
            if not signature.exists():
                if self.log:
                    # orvane.exe is signed, so this must be too.
                    fail("%s: no signature in %s fits these bytes (%s), while orvane.exe is "
                         "signed: the release would be half signed. Sign it again "
                         "(docs/building.md)" % (name, self.folder, signature.name))
                return "unsigned"
            try:
                der = authenticode.der_of_pem(signature.read_bytes())
                signed.write_bytes(authenticode.attach(path.read_bytes(), der))
            except authenticode.Bad as e:
                fail("%s: %s: %s" % (name, signature, e))
            carries = self.check(name, signed, self.pinned())
            done = "signature attached from %s; %s" % (signature, carries)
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


def sign_sums(sums, version, source):
    """Signs the list; returns the signature and the public key, which are
    published with it."""
    key = os.environ.get("ORVANE_MINISIGN_KEY")
    if not key:
        return None, None
    tool = shutil.which("minisign")
    if tool is None:
        fail("minisign not found: install Debian's minisign package (scripts/deps.sh does)")
    public = source / "signatures" / "minisign.pub"
    if not public.is_file():
        fail("no %s: the public key that users check SHA256SUMS with must be in the "
             "sources (docs/building.md)" % public)
    printed = public.read_text().splitlines()[-1].strip()
    if printed not in (source / "docs" / "security.md").read_text():
        fail("docs/security.md does not print the key in %s (%s)" % (public, printed))
    signature = sums.with_name(sums.name + ".minisig")
    password = os.environ.get("ORVANE_MINISIGN_PASS_FILE")
    stdin = open(password, "rb") if password else None
    comment = "orvane %s SHA256SUMS" % version
    try:
        # The trusted comment names the release; no time in it, so that the
        # same list signed again gives the same signature.
        p = subprocess.run([tool, "-S", "-s", key, "-m", str(sums), "-x", str(signature),
                            "-t", comment], stdin=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    finally:
        if stdin is not None:
            stdin.close()
    if p.returncode != 0:
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("minisign could not sign %s" % sums)
    p = subprocess.run([tool, "-V", "-p", str(public), "-m", str(sums), "-x", str(signature)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0 or "Trusted comment: %s" % comment not in p.stdout.decode():
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("SHA256SUMS.minisig does not verify with %s: ORVANE_MINISIGN_KEY is another key"
             % public)
    shutil.copyfile(public, sums.with_name("minisign.pub"))
    return signature, sums.with_name("minisign.pub")


def sign_hook(name, path):
    """Run by makensis on the uninstaller and on setup: checks what their
    headers claim, then signs them when the release is signed."""
    source = Path(__file__).resolve().parent.parent
    p = subprocess.run([sys.executable, str(source / "tests" / "release" / "defences.py"),
                        "--nsis", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        sys.stderr.write(p.stdout.decode("utf-8", "replace"))
        fail("%s: its headers claim what it cannot do, or it lacks a defence" % name)
    if name == "setup":
        name = Path(path).name
    if os.environ.get("ORVANE_SIGN_LOG"):
        Signing(source, int(os.environ["SOURCE_DATE_EPOCH"])).apply(name, path)
    return 0


def replace_folder(new, old):
    """Puts the folder `new` in the place of `old`."""
    if old.exists():
        gone = old.with_name(old.name + ".old")
        if gone.exists():
            shutil.rmtree(gone)
        old.rename(gone)
        new.rename(old)
        shutil.rmtree(gone)
    else:
        new.rename(old)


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
    source, final = args.source.resolve(), args.out.resolve()
    check_defences(source, args.exe)
    commit, epoch = release_inputs(source)
    signing = Signing(source, epoch)
    # Made apart and moved into place when all passed: a failed run leaves
    # no new file beside an old one.
    out = final.with_name(final.name + ".partial")
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    try:
        return make(args, source, final, out, commit, epoch, signing)
    finally:
        if out.exists():
            shutil.rmtree(out)


def make(args, source, final, out, commit, epoch, signing):
    log = out / "signing.log"
    signing.log = str(log) if signing.active(args.exe) else None
    if signing.signs():
        signing.new = out / "signatures"

    made = [out / "orvane.exe"]
    shutil.copyfile(args.exe, made[0])
    if signing.log:
        signing.apply("orvane.exe", made[0])
    made.append(out / ("orvane-%s-win32.zip" % args.version))
    # Windows users get the plain-text guide, not the repository's front page.
    make_zip(made[-1], {"orvane.exe": made[0], "README.txt": source / "docs" / "readme.txt",
                        "LICENSE": source / "LICENSE"}, epoch,
             "Orvane %s, commit %s" % (args.version, commit))
    made.append(out / ("orvane-%s-setup.exe" % args.version))
    make_installer(made[-1], args.version, source, made[0], signing)
    report = log.read_text() if log.exists() else ""
    if signing.log:
        done = [line.split(":", 1)[0] for line in report.splitlines()]
        unsigned = [n for n in ("orvane.exe", "uninstall.exe", made[-1].name) if n not in done]
        if unsigned:
            fail("the release would be half signed: %s not signed" % ", ".join(unsigned))
        log.unlink()

    sums = "".join("%s  %s\n" % (sha256(f), f.name) for f in made)
    (out / "SHA256SUMS").write_text(sums)
    signed_sums, public = sign_sums(out / "SHA256SUMS", args.version, source)
    manifests.write(out, args.version, args.download_url)
    if signing.signs():
        # This release's signatures replace the folder's: one that no
        # longer fits would be committed beside the new ones otherwise.
        signing.folder.mkdir(parents=True, exist_ok=True)
        for old in list(signing.folder.glob("*.p7s")) + [signing.folder / PIN]:
            if old.exists():
                old.unlink()
        for new in sorted(signing.new.iterdir()):
            shutil.move(str(new), str(signing.folder / new.name))
        signing.new.rmdir()
    replace_folder(out, final)
    print("Release files in %s (commit %s, SOURCE_DATE_EPOCH=%d), SHA-256:"
          % (final, commit, epoch))
    sys.stdout.write(sums)
    print("Defences: orvane.exe's, and the headers of the uninstaller and setup "
          "(tests/release/defences.py)")
    if report:
        sys.stdout.write("Authenticode:\n" + "".join("  " + line + "\n"
                                                     for line in report.splitlines()))
    else:
        print("Authenticode: unsigned (no signing key given, and %s holds no signature of "
              "this orvane.exe)" % signing.folder)
    if signed_sums is not None:
        print("SHA256SUMS signed: %s, with the key %s" % (final / signed_sums.name,
                                                          final / public.name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
