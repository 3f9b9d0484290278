#!/usr/bin/env python3
"""Signs a release with a throwaway certificate authority and keys made here,
and checks what a user of it relies on:

    signing.py SOURCE WORK

- the release step signs orvane.exe, the uninstaller and setup, each with a
  timestamp from a timestamp server of the test's own, writes their detached
  signatures and the signer's SHA-256 into the sources' signatures/ folder,
  and signs SHA256SUMS with minisign, publishing the key beside it;
- the timestamp keeps a signature valid after the certificate expired;
- a second clone, with those signatures committed, builds the same files byte
  for byte by attaching them, with no key and without the network: the
  certificates name a revocation list at an address where no one answers,
  and nothing connects to it;
- the signed files verify against the throwaway authority, and fail against
  another one, when a byte of them changed, and with a signature that belongs
  to another file;
- the release step fails, leaving the files of the run before as they were,
  on a signature of another file, one by another signer with the same name,
  one with another signer's nested in it,
  a timestamp that does not verify, a signature with bytes after it, a
  signed file whose certificate table holds more, a release that would be
  half signed, a shallow clone, and a SOURCE_DATE_EPOCH or a tree that would
  give other bytes; it refuses to sign without a timestamp unless told to,
  and signing again leaves the one release's signatures;
- SHA256SUMS.minisig verifies the list with the published key and names the
  version, as the recipe in docs/security.md checks, run as written; a
  changed list fails, and the verified list then fails a changed file;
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


def make_pki(pki, crl):
    """A root authority, a code-signing certificate from it, another root
    that signed a certificate of the same name, and a minisign key pair with
    a password. The certificates name the revocation list `crl`."""
    pki.mkdir(parents=True)
    for name, subject in (("ca", "Throwaway test authority"), ("other-ca", "Another authority")):
        must(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
              "-keyout", pki / (name + ".key"), "-out", pki / (name + ".pem"), "-subj", "/CN=" + subject,
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    (pki / "ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                             "extendedKeyUsage=codeSigning\ncrlDistributionPoints=URI:%s\n" % crl)
    for name, ca in (("sign", "ca"), ("impostor", "other-ca")):
        must(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki / (name + ".key"),
              "-out", pki / (name + ".csr"), "-subj", "/CN=Throwaway signer"])
        must(["openssl", "x509", "-req", "-in", pki / (name + ".csr"), "-CA", pki / (ca + ".pem"),
              "-CAkey", pki / (ca + ".key"), "-CAcreateserial", "-days", "2",
              "-out", pki / (name + ".pem"), "-extfile", pki / "ext"])
    (pki / "chain.pem").write_text((pki / "sign.pem").read_text() + (pki / "ca.pem").read_text())
    (pki / "impostor-chain.pem").write_text((pki / "impostor.pem").read_text()
                                            + (pki / "other-ca.pem").read_text())
    (pki / "both-roots.pem").write_text((pki / "ca.pem").read_text() + (pki / "other-ca.pem").read_text())
    # The timestamp authority's certificate outlives the signer's.
    must(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki / "tsa.key",
          "-out", pki / "tsa.csr", "-subj", "/CN=Throwaway timestamps"])
    (pki / "tsa-ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage=critical,timeStamping\n"
                                 "crlDistributionPoints=URI:%s\n" % crl)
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


def unserved():
    """An address on this machine where a connection is taken and closed
    at once, as by a server that is gone; returns it and the list of the
    connections made."""
    import socket
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    connections = []

    def take():
        while True:
            try:
                c, _ = listener.accept()
            except OSError:
                return
            connections.append(time.time())
            c.close()
    threading.Thread(target=take, daemon=True).start()
    return "http://127.0.0.1:%d/throwaway.crl" % listener.getsockname()[1], connections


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


LAST = [""]


def release(src, out, env):
    p = run(["sh", str(src / "scripts" / "release.sh"), str(out)], env=env)
    print("-- release in %s:\n%s" % (out, p.stdout), end="", flush=True)
    LAST[0] = p.stdout
    if p.returncode != 0:
        sys.exit("release build in %s failed with exit code %d" % (out, p.returncode))
    return out / "release"


def offline():
    """osslsigncode 2.9 fetches revocation lists while it verifies unless
    told not to; 2.5 does not, and has no such option."""
    return ["-ignore-crl"] if "-ignore-crl" in run(["osslsigncode", "--help"]).stdout else []


def verify(path, ca, *more):
    return run(["osslsigncode", "verify", "-CAfile", str(ca), "-TSA-CAfile", str(ca)] + offline() +
               list(more) + ["-in", str(path)]).returncode == 0


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def fingerprint(pem):
    der = subprocess.run(["openssl", "x509", "-in", str(pem), "-outform", "DER"], check=True,
                         stdout=subprocess.PIPE).stdout
    return hashlib.sha256(der).hexdigest().upper()


def snapshot(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir()} if folder.exists() else None


PAD_TABLE = r"""#!%(python)s
# osslsigncode, whose signed files get 16 bytes more in the certificate table.
import struct, subprocess, sys
rc = subprocess.call(["%(tool)s"] + sys.argv[1:])
if rc == 0 and sys.argv[1] == "sign":
    path = sys.argv[sys.argv.index("-out") + 1]
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    at = pe + 24 + 96 + 8 * 4
    offset, size = struct.unpack_from("<II", data, at)
    struct.pack_into("<II", data, at, offset, size + 16)
    struct.pack_into("<I", data, offset, struct.unpack_from("<I", data, offset)[0] + 16)
    open(path, "wb").write(bytes(data) + b"padding padding!")
sys.exit(rc)
"""


def main():
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if work.exists():
        shutil.rmtree(work)
    sys.path.insert(0, str(source / "scripts"))
    import authenticode
    pki = work / "pki"
    crl, connections = unserved()
    make_pki(pki, crl)
    ca = pki / "ca.pem"
    expect(crl in must(["openssl", "x509", "-in", pki / "sign.pem", "-noout", "-text"]),
           "the signer's certificate names the revocation list %s" % crl)
    # The commit's time lies within the throwaway certificate's days.
    epoch = str(int(time.time()))
    base = dict(os.environ, ORVANE_SIGN_CAFILE=str(ca), ORVANE_SIGN_TSA_CAFILE=str(ca))
    for name in ("SOURCE_DATE_EPOCH", "ORVANE_COMMIT", "ORVANE_SIGN_CERT", "ORVANE_SIGN_KEY",
                 "ORVANE_SIGNATURES", "ORVANE_SIGN_PASS_FILE", "ORVANE_SIGN_TIMESTAMP",
                 "ORVANE_SIGN_NO_TIMESTAMP", "ORVANE_MINISIGN_KEY", "ORVANE_MINISIGN_PASS_FILE"):
        base.pop(name, None)

    # The maintainer: puts the list's public key in the sources and prints it
    # in docs/security.md, signs at the release commit, then commits the
    # signatures.
    a = work / "a" / "orvane"
    copy_sources(source, a, None)
    for old in list((a / "signatures").glob("*.p7s")) + [a / "signatures" / "signer.sha256"]:
        if old.exists():
            old.unlink()
    shutil.copy(pki / "minisign.pub", a / "signatures" / "minisign.pub")
    doc = a / "docs" / "security.md"
    key = (pki / "minisign.pub").read_text().splitlines()[1]
    expect(KEY_PLACE in doc.read_text(), "docs/security.md has the place for the key")
    expect(SIGNER_PLACE in doc.read_text(), "docs/security.md has the place for the signer")
    doc.write_text(doc.read_text().replace(KEY_PLACE, "    " + key + "\n").replace(
        SIGNER_PLACE, "    Publisher: CN=Throwaway signer\n    SHA-256: %s\n" % fingerprint(pki / "sign.pem")))
    commit(a, epoch)
    signer = dict(base, ORVANE_SIGN_CERT=str(pki / "chain.pem"),
                  ORVANE_SIGN_KEY=str(pki / "sign-locked.key"),
                  ORVANE_SIGN_PASS_FILE=str(pki / "password"),
                  ORVANE_MINISIGN_KEY=str(pki / "minisign.key"),
                  ORVANE_MINISIGN_PASS_FILE=str(pki / "password"))
    address, server = timestamp_server(pki)
    p = run(["sh", str(a / "scripts" / "release.sh"), str(work / "a" / "build")], env=signer)
    expect(p.returncode == 1 and "no ORVANE_SIGN_TIMESTAMP" in p.stdout
           and not (work / "a" / "build" / "release").exists() and not list((a / "signatures").glob("*.p7s")),
           "signing without a timestamp, not asked for, is refused and makes nothing")
    signer["ORVANE_SIGN_TIMESTAMP"] = address
    signed = release(a, work / "a" / "build", signer)
    out = LAST[0]
    server.shutdown()
    expect(server.requests == 3, "one timestamp for each of the three files (%d)" % server.requests)
    signatures = sorted(p.name.split(".p7s")[0].rsplit(".", 1)[0]
                        for p in (a / "signatures").glob("*.p7s"))
    names = sorted(p.name for p in signed.iterdir())
    setup_name = next(signed.glob("*-setup.exe")).name
    version = setup_name.split("-")[1]
    expect(signatures == sorted(["orvane.exe", "uninstall.exe", setup_name]),
           "signatures written for orvane.exe, the uninstaller and setup: %s" % signatures)
    pin = fingerprint(pki / "sign.pem")
    written = (a / "signatures" / "signer.sha256").read_text().split()
    expect(written[:2] == [pin, "CN=Throwaway"], "signer.sha256 holds the signer's SHA-256 and name")
    expect(out.count("signer CN=Throwaway signer, SHA-256 %s; timestamp verified" % pin) == 3,
           "the step names the signer, its SHA-256 and the verified timestamp for each file")
    expect((signed / "minisign.pub").read_bytes() == (pki / "minisign.pub").read_bytes(),
           "the list's public key is published with the release")
    must(["git", "-C", str(a), "add", "-A", "signatures"])
    must(["git", "-C", str(a), "-c", "user.name=release test", "-c", "user.email=test@invalid",
          "commit", "-q", "-m", "signatures"],
         env=dict(os.environ, GIT_AUTHOR_DATE="@%s +0000" % epoch,
                  GIT_COMMITTER_DATE="@%s +0000" % epoch))

    # Anyone: a clone of that commit, no key, no network, gets the signed files.
    b = work / "b" / "orvane"
    must(["git", "clone", "-q", str(a), str(b)])
    attached = release(b, work / "b" / "build", base)
    expect(not connections, "nothing asked for the revocation list (%d connections)" % len(connections))
    expect(LAST[0].count("signer CN=Throwaway signer, SHA-256 %s; timestamp verified" % pin) == 3,
           "attaching names the signer, its SHA-256 and the verified timestamp for each file")
    published = [n for n in names if n not in ("SHA256SUMS.minisig", "minisign.pub")]
    expect(sorted(p.name for p in attached.iterdir()) == published,
           "the clone made the same files: %s" % sorted(p.name for p in attached.iterdir()))
    for name in published:
        x, y = (signed / name).read_bytes(), (attached / name).read_bytes()
        expect(x == y, "%s the same bytes from both clones%s" % (
            name, "" if x == y else " (differs from byte %d)" % first_difference(x, y)))

    exe = attached / "orvane.exe"
    setup = next(attached.glob("*-setup.exe"))
    for path in (exe, setup):
        expect(verify(path, ca), "%s verifies against the throwaway authority" % path.name)
        expect(verify(path, ca, "-require-leaf-hash", "sha256:" + pin) and
               not verify(path, ca, "-require-leaf-hash", "sha256:" + fingerprint(pki / "impostor.pem")),
               "%s verifies with the signer's SHA-256 required, and not with another's" % path.name)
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
    unsigned_exe = work / "b" / "build" / "orvane.exe"
    must(["osslsigncode", "sign", "-certs", pki / "chain.pem", "-key", pki / "sign.key",
          "-h", "sha256", "-in", unsigned_exe, "-out", untimed])
    expect(verify(exe, ca, "-time", later),
           "the timestamped orvane.exe verifies after its certificate expired")
    expect(verify(untimed, ca) and not verify(untimed, ca, "-time", later),
           "without a timestamp, the same signature fails then")

    def step(tree, out, env, signatures=None, exe=unsigned_exe):
        if signatures is not None:
            env = dict(env, ORVANE_SIGNATURES=str(signatures))
        return run([sys.executable, str(tree / "scripts" / "release.py"), "--version", version,
                    "--source", str(tree), "--exe", str(exe), "--out", str(out)], env=env)

    # The release step fails on each of these, and leaves the files of the
    # run before as they were.
    prior = work / "prior"
    expect(step(b, prior, base).returncode == 0, "a release is made from the clone")
    before = snapshot(prior)

    def refused(what, p, says):
        expect(p.returncode == 1 and says in p.stdout and snapshot(prior) == before
               and not prior.with_name(prior.name + ".partial").exists(),
               "%s is refused, saying %r, and the files before are left as they were (exit %d)%s"
               % (what, says, p.returncode, "" if says in p.stdout else ":\n" + p.stdout[-1500:]))

    exe_signature = next((b / "signatures").glob("orvane.exe.*.p7s"))
    setup_signature = next((b / "signatures").glob(setup_name + ".*.p7s"))

    def forged(name, change):
        folder = work / name
        shutil.copytree(b / "signatures", folder)
        change(folder)
        return folder

    # A signature of another file under a fitting name: orvane.exe's in
    # place of setup's.
    refused("orvane.exe's signature as setup's",
            step(b, prior, base, forged("forged", lambda f: shutil.copy(
                exe_signature, f / setup_signature.name))), "does not verify")
    # Another authority's signer of the same name, with both authorities
    # trusted: osslsigncode accepts it, the pin does not.
    impostor = work / "impostor.exe"
    must(["osslsigncode", "sign", "-certs", pki / "impostor-chain.pem", "-key", pki / "impostor.key",
          "-h", "sha256", "-n", "Orvane", "-in", unsigned_exe, "-out", impostor])
    expect(verify(impostor, pki / "both-roots.pem"), "the other signer's file verifies with both roots")
    must(["osslsigncode", "extract-signature", "-pem", "-in", impostor, "-out", work / "impostor.p7s"])
    refused("a signer of the same name from another authority",
            step(b, prior, dict(base, ORVANE_SIGN_CAFILE=str(pki / "both-roots.pem")),
                 forged("other-signer", lambda f: shutil.copy(work / "impostor.p7s", f / exe_signature.name))),
            "not by the certificate in")
    # A second signature nested in the first, by the other signer: the
    # pinned signer's alone is what users were told to expect.
    nested_exe = work / "nested.exe"
    must(["osslsigncode", "sign", "-nest", "-certs", pki / "impostor-chain.pem", "-key",
          pki / "impostor.key", "-h", "sha256", "-in", exe, "-out", nested_exe])
    must(["osslsigncode", "extract-signature", "-pem", "-in", nested_exe, "-out", work / "nested.p7s"])
    refused("a signature with another nested in it",
            step(b, prior, dict(base, ORVANE_SIGN_CAFILE=str(pki / "both-roots.pem")),
                 forged("nested", lambda f: shutil.copy(work / "nested.p7s", f / exe_signature.name))),
            "nested signature")
    # The timestamp authority's roots are the system's unless given.
    no_tsa = dict(base)
    del no_tsa["ORVANE_SIGN_TSA_CAFILE"]
    refused("a timestamp whose authority is not trusted", step(b, prior, no_tsa),
            "Timestamp Server Signature verification: failed")
    # Bytes after the signature would go into the certificate table.
    def pad(folder):
        der = authenticode.der_of_pem(exe_signature.read_bytes())
        (folder / exe_signature.name).write_bytes(authenticode.pem_of_der(der + b"\0" * 8 + b"more"))
    refused("a signature with bytes after it", step(b, prior, base, forged("padded", pad)),
            "bytes follow the signature")
    # A release whose setup no longer fits its signature: a guide changed.
    c = work / "c" / "orvane"
    must(["git", "clone", "-q", str(a), str(c)])
    with open(c / "docs" / "readme.txt", "a", newline="") as f:
        f.write("A line more.\r\n")
    refused("a half-signed release (the guide changed)", step(c, prior, base), "half signed")
    expect(setup_name + ": no signature" in run([sys.executable, str(c / "scripts" / "release.py"),
           "--version", version, "--source", str(c), "--exe", str(unsigned_exe), "--out",
           str(prior)], env=base).stdout, "the step names setup as the file left unsigned")
    # A shallow clone's release commit would be the signatures commit.
    shallow = work / "shallow" / "orvane"
    must(["git", "clone", "-q", "--depth", "1", "file://%s" % a, str(shallow)])
    refused("a shallow clone", step(shallow, prior, base), "clone in full")
    # dpkg-buildpackage's SOURCE_DATE_EPOCH, say: the checkout decides.
    refused("another SOURCE_DATE_EPOCH", step(b, prior, dict(base, SOURCE_DATE_EPOCH="1700000000")),
            "unset it")
    refused("another ORVANE_COMMIT", step(b, prior, dict(base, ORVANE_COMMIT="0" * 40)), "unset it")
    # A source tree without git, unpacked inside another repository.
    nested = b / "unpacked" / "orvane"
    copy_sources(b, nested, None)
    refused("a tree inside another repository", step(nested, prior, base),
            "not a git checkout of its own")
    release_hash = must(["git", "-C", str(b), "log", "-1", "--format=%H", "--",
                         ":(top,exclude)signatures"]).strip()
    unpacked = work / "unpacked"
    p = step(nested, unpacked, dict(base, SOURCE_DATE_EPOCH=epoch, ORVANE_COMMIT=release_hash))
    expect(p.returncode == 0 and snapshot(unpacked) == before,
           "that tree with the release commit's time and hash gives the same files")
    shutil.rmtree(b / "unpacked")

    # Signing: a signed file whose certificate table holds more than the
    # signature passes osslsigncode verify, not the release step.
    tools = work / "padding-tool"
    tools.mkdir()
    (tools / "osslsigncode").write_text(PAD_TABLE % {"python": sys.executable,
                                                     "tool": shutil.which("osslsigncode")})
    os.chmod(tools / "osslsigncode", 0o755)
    address, server = timestamp_server(pki)
    padding = dict(signer, ORVANE_SIGN_TIMESTAMP=address, PATH="%s:%s" % (tools, os.environ["PATH"]))
    must([tools / "osslsigncode", "sign", "-certs", pki / "chain.pem", "-key", pki / "sign.key",
          "-h", "sha256", "-in", unsigned_exe, "-out", work / "padded.exe"])
    expect(verify(work / "padded.exe", ca), "a padded certificate table passes osslsigncode verify")
    signed_before = {p.name: p.read_bytes() for p in (a / "signatures").iterdir()}
    refused("a signed file with a padded certificate table",
            step(a, prior, padding, exe=work / "a" / "build" / "orvane.exe"),
            "bytes beyond the signature")
    # A certificate that docs/security.md does not print, users could not
    # compare; nor a list signed with another key than the published one.
    impostor_signer = dict(signer, ORVANE_SIGN_TIMESTAMP=address,
                           ORVANE_SIGN_CERT=str(pki / "impostor-chain.pem"),
                           ORVANE_SIGN_KEY=str(pki / "impostor.key"),
                           ORVANE_SIGN_CAFILE=str(pki / "both-roots.pem"))
    del impostor_signer["ORVANE_SIGN_PASS_FILE"]
    refused("signing with a certificate that docs/security.md does not print",
            step(a, prior, impostor_signer, exe=work / "a" / "build" / "orvane.exe"),
            "docs/security.md does not print the signer's SHA-256")
    must(["minisign", "-G", "-f", "-W", "-p", work / "other-minisign.pub", "-s", work / "other-minisign.key"])
    refused("signing the list with another key than signatures/minisign.pub",
            step(a, prior, dict(signer, ORVANE_SIGN_TIMESTAMP=address,
                                ORVANE_MINISIGN_KEY=str(work / "other-minisign.key")),
                 exe=work / "a" / "build" / "orvane.exe"), "is another key")
    server.shutdown()
    expect({p.name: p.read_bytes() for p in (a / "signatures").iterdir()} == signed_before,
           "a failed signing leaves the signatures as they were")
    # Signing again, without a timestamp as asked: the new signatures replace
    # the old, setup's too, whose name changed with its contents.
    untimed_signer = dict(signer, ORVANE_SIGN_NO_TIMESTAMP="1")
    expect("not both" in step(a, work / "again", untimed_signer, exe=work / "a" / "build" / "orvane.exe").stdout,
           "a timestamp server and no timestamp at once are refused")
    del untimed_signer["ORVANE_SIGN_TIMESTAMP"]
    again = step(a, work / "again", untimed_signer, exe=work / "a" / "build" / "orvane.exe")
    left = sorted(p.name for p in (a / "signatures").glob("*.p7s"))
    expect(again.returncode == 0 and again.stdout.count("; no timestamp") == 3,
           "signing without a timestamp, asked for, says so for each file%s"
           % ("" if again.returncode == 0 else ":\n" + again.stdout[-1500:]))
    expect(len(left) == 3 and setup_signature.name not in left,
           "signing again leaves the one release's three signatures: %s" % left)
    must(["git", "-C", str(a), "checkout", "-q", "--", "signatures"])
    must(["git", "-C", str(a), "clean", "-qfd", "signatures"])

    # Signatures that fit nothing: the unsigned bytes, as with none at all.
    unsigned_setup = work / "unsigned" / "release"
    p = step(b, unsigned_setup, base, work / "none")
    expect(p.returncode == 0, "a release with no signatures is made")
    plain_setup = next(unsigned_setup.glob("*-setup.exe"))
    expect(plain_setup.read_bytes() != setup.read_bytes(), "unsigned setup differs from signed")
    expect(sha256(unsigned_setup / "orvane.exe") == sha256(unsigned_exe),
           "with no signature, orvane.exe is the build's own bytes")
    expect(exe_signature.name == "orvane.exe.%s.p7s" % sha256(unsigned_exe),
           "the signature is named after the unsigned file's SHA-256")
    misattached = work / "misattached.exe"
    misattached.write_bytes(authenticode.attach(plain_setup.read_bytes(),
                                                authenticode.der_of_pem(exe_signature.read_bytes())))
    expect(not verify(misattached, ca), "orvane.exe's signature on setup fails verification")
    stray = work / "stray"
    stray.mkdir()
    for existing in (b / "signatures").glob("*.p7s"):
        shutil.copy(existing, stray / existing.name.replace(".p7s", "0.p7s"))
    # The uninstaller's alone fits a build of the next commits, until the
    # installer changes: a release is signed only when orvane.exe is.
    lone = work / "lone"
    lone.mkdir()
    for existing in (b / "signatures").glob("uninstall.exe.*.p7s"):
        shutil.copy(existing, lone / existing.name)
    shutil.copy(b / "signatures" / "signer.sha256", lone / "signer.sha256")
    for folder, what in ((stray, "signatures that fit nothing"),
                         (lone, "the uninstaller's signature without orvane.exe's")):
        p = step(b, work / (folder.name + "-release"), base, folder)
        expect(p.returncode == 0 and "Authenticode: unsigned" in p.stdout, "%s: left out" % what)
        for f in unsigned_setup.iterdir():
            other = work / (folder.name + "-release") / f.name
            expect(other.exists() and other.read_bytes() == f.read_bytes(),
                   "%s: %s unsigned as with no signatures at all" % (what, f.name))

    # The checksum list, checked as docs/security.md says, in a download
    # folder with the published files.
    downloads = work / "downloads"
    shutil.copytree(attached, downloads)
    for name in ("SHA256SUMS.minisig", "minisign.pub"):
        shutil.copy(signed / name, downloads / name)
    recipe = linux_recipe(b / "docs" / "security.md", version)
    ok = run(["sh", "-ec", recipe], cwd=downloads)
    expect(ok.returncode == 0 and "Trusted comment: orvane %s SHA256SUMS" % version in ok.stdout,
           "the recipe of docs/security.md passes on the downloads:\n%s" % ok.stdout)
    sums, minisig = downloads / "SHA256SUMS", downloads / "SHA256SUMS.minisig"
    good = sums.read_bytes(), minisig.read_bytes()
    lines = sums.read_text().splitlines(True)
    lines[0] = ("0" if lines[0][0] != "0" else "1") + lines[0][1:]
    sums.write_text("".join(lines))
    expect(run(["sh", "-ec", recipe], cwd=downloads).returncode != 0,
           "the recipe fails a changed SHA256SUMS")
    # An older release's list, signed with the same key, names its version.
    sums.write_bytes(good[0])
    minisig.unlink()
    must(["minisign", "-S", "-s", pki / "minisign.key", "-m", sums, "-x", minisig,
          "-t", "orvane 0.9 SHA256SUMS"], input=PASSWORD + "\n")
    expect(run(["minisign", "-V", "-p", str(pki / "minisign.pub"), "-m", str(sums)]).returncode == 0
           and run(["sh", "-ec", recipe], cwd=downloads).returncode != 0,
           "the recipe fails a list that verifies but names another version")
    minisig.write_bytes(good[1])
    data = bytearray((downloads / "orvane.exe").read_bytes())
    data[-1] ^= 1
    (downloads / "orvane.exe").write_bytes(bytes(data))
    expect(run(["sh", "-ec", recipe], cwd=downloads).returncode != 0,
           "the recipe fails a changed download")

    if wrong:
        print("SIGNING WRONG:\n  " + "\n  ".join(wrong))
        return 1
    print("signed, attached from a second clone and verified")
    return 0


# Where docs/security.md prints the minisign key once there is one.
KEY_PLACE = "    (no key yet: the first release signed with minisign prints it here)\n"
SIGNER_PLACE = "    (no signed release yet: the first prints its publisher and SHA-256 here)\n"
RECIPE = "On Linux (Debian's `minisign` package), in the download folder:\n"


def linux_recipe(doc, version):
    """The commands of the Linux recipe, for the release of `version`."""
    text = doc.read_text()
    if RECIPE not in text:
        sys.exit("no Linux recipe for the checksum list in %s" % doc)
    block = []
    for line in text.split(RECIPE, 1)[1].split("\n")[1:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).replace("2.12", version) + "\n"


if __name__ == "__main__":
    sys.exit(main())
