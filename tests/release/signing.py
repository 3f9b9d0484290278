#!/usr/bin/env python3
"""Signs a release with a throwaway certificate authority and keys made here,
and checks what a user of it relies on:

    signing.py SOURCE WORK

- the release step signs orvane.exe, the uninstaller and setup, each with a
  timestamp from a timestamp server of the test's own, writes their detached
  signatures into the sources' signatures/ folder, and signs SHA256SUMS with
  minisign;
- the timestamp keeps a signature valid after the certificate expired;
- a second clone, with those signatures committed, builds the same files byte
  for byte by attaching them, with no key;
- the signed files verify against the throwaway authority, and fail against
  another one, when a byte of them changed, and with a signature that belongs
  to another file; the release step refuses such a signature;
- SHA256SUMS.minisig verifies the list, and fails for a changed list; the
  verified list then fails a changed file;
- with no signature that fits, the files are the unsigned ones.

WORK/pki keeps the authority's certificate (ca.pem) and minisign.pub for the
end-to-end tests of the signed files, which use WORK/b/build/release.
"""
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reproducible import copy_sources, commit, first_difference  # noqa: E402

PASSWORD = "throwaway password"
wrong = []


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def must(args, **kw):
    p = run(args, **kw)
    if p.returncode != 0:
        print(p.stdout)
        sys.exit("failed (%d): %s" % (p.returncode, " ".join(map(str, args))))
    return p.stdout


def expect(ok, what):
    print(("ok: " if ok else "WRONG: ") + what, flush=True)
    if not ok:
        wrong.append(what)


def make_pki(pki):
    """A root authority, a code-signing certificate from it, another root
    that signed nothing here, and a minisign key pair with a password."""
    pki.mkdir(parents=True)
    for name, subject in (("ca", "Throwaway test authority"), ("other-ca", "Another authority")):
        must(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
              "-keyout", pki / (name + ".key"), "-out", pki / (name + ".pem"), "-subj", "/CN=" + subject,
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    must(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki / "sign.key",
          "-out", pki / "sign.csr", "-subj", "/CN=Throwaway signer"])
    (pki / "ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                             "extendedKeyUsage=codeSigning\n")
    must(["openssl", "x509", "-req", "-in", pki / "sign.csr", "-CA", pki / "ca.pem",
          "-CAkey", pki / "ca.key", "-CAcreateserial", "-days", "2", "-out", pki / "sign.pem",
          "-extfile", pki / "ext"])
    (pki / "chain.pem").write_text((pki / "sign.pem").read_text() + (pki / "ca.pem").read_text())
    # The timestamp authority's certificate outlives the signer's.
    must(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki / "tsa.key",
          "-out", pki / "tsa.csr", "-subj", "/CN=Throwaway timestamps"])
    (pki / "tsa-ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage=critical,timeStamping\n")
    must(["openssl", "x509", "-req", "-in", pki / "tsa.csr", "-CA", pki / "ca.pem",
          "-CAkey", pki / "ca.key", "-CAcreateserial", "-days", "30", "-out", pki / "tsa.pem",
          "-extfile", pki / "tsa-ext"])
    (pki / "tsa.cnf").write_text(TSA_CONFIG % {"dir": pki})
    (pki / "password").write_text(PASSWORD + "\n")
    # The signing key kept under a password, as a maintainer's is.
    must(["openssl", "pkey", "-in", pki / "sign.key", "-aes256", "-passout", "pass:" + PASSWORD,
          "-out", pki / "sign-locked.key"])
    must(["minisign", "-G", "-f", "-p", pki / "minisign.pub", "-s", pki / "minisign.key"],
         input="%s\n%s\n" % (PASSWORD, PASSWORD))


TSA_CONFIG = """[ tsa ]
default_tsa = here
[ here ]
serial = %(dir)s/tsa.serial
crypto_device = builtin
signer_cert = %(dir)s/tsa.pem
certs = %(dir)s/ca.pem
signer_key = %(dir)s/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def timestamp_server(pki):
    """An RFC 3161 timestamp server on this machine (openssl ts answers);
    returns its address and the server, to be shut down."""
    (pki / "tsa.serial").write_text("01\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with tempfile.TemporaryDirectory() as d:
                (Path(d) / "q").write_bytes(query)
                p = run(["openssl", "ts", "-reply", "-config", str(pki / "tsa.cnf"),
                         "-queryfile", str(Path(d) / "q"), "-out", str(Path(d) / "r")])
                reply = (Path(d) / "r").read_bytes() if p.returncode == 0 else b""
            self.send_response(200 if reply else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
            self.server.requests += 1

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.requests = 0
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d/" % server.server_address[1], server


def release(src, out, env):
    p = run(["sh", str(src / "scripts" / "release.sh"), str(out)], env=env)
    print("-- release in %s:\n%s" % (out, p.stdout), end="", flush=True)
    if p.returncode != 0:
        sys.exit("release build in %s failed with exit code %d" % (out, p.returncode))
    return out / "release"


def verify(path, ca, *more):
    return run(["osslsigncode", "verify", "-CAfile", str(ca), "-TSA-CAfile", str(ca)] +
               list(more) + ["-in", str(path)]).returncode == 0


def attach(signature, path, out, ca):
    if out.exists():
        out.unlink()
    run(["osslsigncode", "attach-signature", "-sigin", str(signature), "-CAfile", str(ca),
         "-in", str(path), "-out", str(out)])
    return out


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def main():
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if work.exists():
        shutil.rmtree(work)
    pki = work / "pki"
    make_pki(pki)
    ca = pki / "ca.pem"
    # The commit's time lies within the throwaway certificate's days.
    epoch = str(int(time.time()))
    base = dict(os.environ, ORVANE_SIGN_CAFILE=str(ca))
    for name in ("SOURCE_DATE_EPOCH", "ORVANE_SIGN_CERT", "ORVANE_SIGN_KEY", "ORVANE_SIGNATURES",
                 "ORVANE_SIGN_PASS_FILE", "ORVANE_SIGN_TIMESTAMP", "ORVANE_MINISIGN_KEY",
                 "ORVANE_MINISIGN_PASS_FILE"):
        base.pop(name, None)

    # The maintainer: signs at the release commit, then commits the signatures.
    a = work / "a" / "orvane"
    copy_sources(source, a, None)
    for old in (a / "signatures").glob("*.p7s"):
        old.unlink()
    commit(a, epoch)
    signer = dict(base, ORVANE_SIGN_CERT=str(pki / "chain.pem"),
                  ORVANE_SIGN_KEY=str(pki / "sign-locked.key"),
                  ORVANE_SIGN_PASS_FILE=str(pki / "password"),
                  ORVANE_MINISIGN_KEY=str(pki / "minisign.key"),
                  ORVANE_MINISIGN_PASS_FILE=str(pki / "password"))
    address, server = timestamp_server(pki)
    signer["ORVANE_SIGN_TIMESTAMP"] = address
    signed = release(a, work / "a" / "build", signer)
    server.shutdown()
    expect(server.requests == 3, "one timestamp for each of the three files (%d)" % server.requests)
    signatures = sorted(p.name.split(".p7s")[0].rsplit(".", 1)[0]
                        for p in (a / "signatures").glob("*.p7s"))
    names = sorted(p.name for p in signed.iterdir())
    setup_name = next(signed.glob("*-setup.exe")).name
    expect(signatures == sorted(["orvane.exe", "uninstall.exe", setup_name]),
           "signatures written for orvane.exe, the uninstaller and setup: %s" % signatures)
    must(["git", "-C", str(a), "add", "signatures"])
    must(["git", "-C", str(a), "-c", "user.name=release test", "-c", "user.email=test@invalid",
          "commit", "-q", "-m", "signatures"],
         env=dict(os.environ, GIT_AUTHOR_DATE="@%s +0000" % epoch,
                  GIT_COMMITTER_DATE="@%s +0000" % epoch))

    # Anyone: a clone of that commit, no key, gets the signed files.
    b = work / "b" / "orvane"
    must(["git", "clone", "-q", str(a), str(b)])
    attached = release(b, work / "b" / "build", base)
    expect(sorted(p.name for p in attached.iterdir()) == [n for n in names if n != "SHA256SUMS.minisig"],
           "the clone made the same files: %s" % sorted(p.name for p in attached.iterdir()))
    for name in names:
        if name == "SHA256SUMS.minisig":
            continue
        x, y = (signed / name).read_bytes(), (attached / name).read_bytes()
        expect(x == y, "%s the same bytes from both clones%s" % (
            name, "" if x == y else " (differs from byte %d)" % first_difference(x, y)))

    exe = attached / "orvane.exe"
    setup = next(attached.glob("*-setup.exe"))
    for path in (exe, setup):
        expect(verify(path, ca), "%s verifies against the throwaway authority" % path.name)
        expect(not verify(path, pki / "other-ca.pem"), "%s fails against another authority" % path.name)
        changed = work / ("changed-" + path.name)
        data = bytearray(path.read_bytes())
        data[0x400 + 100] ^= 0xFF  # a byte of the code
        changed.write_bytes(bytes(data))
        expect(not verify(changed, ca), "%s with a byte changed fails verification" % path.name)

    # The timestamp keeps a signature valid once the certificate has expired
    # (the signer's lasts two days, the timestamps' thirty): five days on,
    # the timestamped file verifies and the same signed without fails.
    later = str(int(time.time()) + 5 * 86400)
    untimed = work / "untimed.exe"
    must(["osslsigncode", "sign", "-certs", pki / "chain.pem", "-key", pki / "sign.key",
          "-h", "sha256", "-in", work / "b" / "build" / "orvane.exe", "-out", untimed])
    expect(verify(exe, ca, "-time", later),
           "the timestamped orvane.exe verifies after its certificate expired")
    expect(verify(untimed, ca) and not verify(untimed, ca, "-time", later),
           "without a timestamp, the same signature fails then")

    # A signature of another file: orvane.exe's, on setup's unsigned bytes.
    unsigned_exe = work / "b" / "build" / "orvane.exe"
    exe_signature = next((b / "signatures").glob("orvane.exe.*.p7s"))
    unsigned_setup = work / "unsigned" / "release"
    p = run([sys.executable, str(b / "scripts" / "release.py"), "--version", setup_name.split("-")[1], "--source", str(b),
             "--exe", str(unsigned_exe), "--out", str(unsigned_setup)],
            env=dict(base, SOURCE_DATE_EPOCH=epoch, ORVANE_SIGNATURES=str(work / "none")))
    expect(p.returncode == 0, "a release with no signatures is made")
    plain_setup = next(unsigned_setup.glob("*-setup.exe"))
    expect(plain_setup.read_bytes() != setup.read_bytes(), "unsigned setup differs from signed")
    expect(sha256(unsigned_setup / "orvane.exe") == sha256(unsigned_exe),
           "with no signature, orvane.exe is the build's own bytes")
    expect(exe_signature.name == "orvane.exe.%s.p7s" % sha256(unsigned_exe),
           "the signature is named after the unsigned file's SHA-256")
    misattached = attach(exe_signature, plain_setup, work / "misattached.exe", ca)
    expect(not verify(misattached, ca), "orvane.exe's signature on setup fails verification")

    # The release step refuses a signature of another file under a fitting
    # name: orvane.exe's in place of setup's.
    forged = work / "forged"
    shutil.copytree(b / "signatures", forged)
    shutil.copy(exe_signature, next(forged.glob(setup_name + ".*.p7s")))
    p = run([sys.executable, str(b / "scripts" / "release.py"), "--version", setup_name.split("-")[1],
             "--source", str(b), "--exe", str(unsigned_exe), "--out", str(work / "forged-release")],
            env=dict(base, SOURCE_DATE_EPOCH=epoch, ORVANE_SIGNATURES=str(forged)))
    expect(p.returncode == 1 and "could not attach" in p.stdout,
           "the release step refuses orvane.exe's signature as setup's (exit %d)" % p.returncode)

    # Signatures that fit nothing: the unsigned bytes, as with none at all.
    stray = work / "stray"
    stray.mkdir()
    for existing in (b / "signatures").glob("*.p7s"):
        shutil.copy(existing, stray / existing.name.replace(".p7s", "0.p7s"))
    p = run([sys.executable, str(b / "scripts" / "release.py"), "--version", setup_name.split("-")[1], "--source", str(b),
             "--exe", str(unsigned_exe), "--out", str(work / "stray-release")],
            env=dict(base, SOURCE_DATE_EPOCH=epoch, ORVANE_SIGNATURES=str(stray)))
    expect(p.returncode == 0 and "unsigned" in p.stdout, "signatures that fit nothing are left out")
    for f in unsigned_setup.iterdir():
        other = work / "stray-release" / f.name
        expect(other.exists() and other.read_bytes() == f.read_bytes(),
               "%s unsigned as with no signatures at all" % f.name)

    # The checksum list.
    sums, minisig = attached / "SHA256SUMS", signed / "SHA256SUMS.minisig"
    pub = pki / "minisign.pub"
    ok = run(["minisign", "-V", "-p", str(pub), "-m", str(sums), "-x", str(minisig)])
    expect(ok.returncode == 0 and "orvane %s SHA256SUMS" % setup_name.split("-")[1] in ok.stdout,
           "SHA256SUMS verifies, with the release named in the trusted comment")
    changed_list = work / "SHA256SUMS"
    lines = sums.read_text().splitlines(True)
    lines[0] = ("0" if lines[0][0] != "0" else "1") + lines[0][1:]
    changed_list.write_text("".join(lines))
    expect(run(["minisign", "-V", "-p", str(pub), "-m", str(changed_list), "-x", str(minisig)]).returncode != 0,
           "a changed SHA256SUMS fails verification")
    downloads = work / "downloads"
    shutil.copytree(attached, downloads)
    expect(run(["sha256sum", "-c", str(sums)], cwd=downloads).returncode == 0,
           "the downloads match the verified list")
    data = bytearray((downloads / "orvane.exe").read_bytes())
    data[-1] ^= 1
    (downloads / "orvane.exe").write_bytes(bytes(data))
    expect(run(["sha256sum", "-c", str(sums)], cwd=downloads).returncode != 0,
           "a changed download fails the verified list")

    if wrong:
        print("SIGNING WRONG:\n  " + "\n  ".join(wrong))
        return 1
    print("signed, attached from a second clone and verified")
    return 0


if __name__ == "__main__":
    sys.exit(main())
