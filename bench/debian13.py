"""The Debian 13 half of bench/run.py: a chroot unpacked from the pristine
tarball that scripts/test-debian13.sh keeps, with this repository's current
commit cloned into it and scripts/deps.sh run inside, in which bench/run.py
runs once more and writes its figures as JSON."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

CACHE_DIR = Path(os.environ.get("ORVANE_CHROOT_CACHE") or "/var/cache/orvane-ci")
MOUNTS = (("proc", "proc", "proc", []), ("sysfs", "sysfs", "sys", []),
          ("devpts", "devpts", "dev/pts", ["-o", "newinstance,ptmxmode=0666"]),
          ("tmpfs", "tmpfs", "dev/shm", ["-o", "mode=1777"]))
READY = "root/.orvane-bench-ready"


def tarball():
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                          stdout=subprocess.PIPE).stdout.decode().strip()
    return CACHE_DIR / ("debian13-trixie-minbase-%s.tar" % arch)


class Chroot:
    """A Debian 13 system of its own under `root` (a new folder in /var/tmp
    unless given). A folder that a former run left ready is used again:
    only the clone is made anew. Removed at the end unless `keep`."""

    def __init__(self, repo, root=None, keep=False, log=print):
        self.repo, self.log = Path(repo), log
        self.keep = keep or root is not None
        if root is None:
            root = tempfile.mkdtemp(prefix="orvane-bench13.", dir="/var/tmp")
        self.root = Path(root)
        self.mounted = []

    def __enter__(self):
        try:
            self.prepare()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def prepare(self):
        if os.geteuid() != 0:
            raise RuntimeError("the Debian 13 half needs root (chroot and mount)")
        ready = (self.root / READY).exists()
        if not ready:
            tar = tarball()
            if not tar.is_file() or tar.stat().st_size == 0:
                raise RuntimeError("no pristine Debian 13 system at %s: scripts/test-debian13.sh "
                                   "makes it" % tar)
            self.root.mkdir(parents=True, exist_ok=True)
            self.log("  debian13: unpacking %s into %s" % (tar, self.root))
            subprocess.run(["tar", "-C", str(self.root), "-xf", str(tar)], check=True)
        for kind, source, target, options in MOUNTS:
            point = self.root / target
            point.mkdir(parents=True, exist_ok=True)
            subprocess.run(["mount", "-t", kind] + options + [source, str(point)], check=True)
            self.mounted.append(point)
        try:
            shutil.copy2("/etc/resolv.conf", self.root / "etc" / "resolv.conf")
        except OSError:
            pass
        clone = self.root / "root" / "orvane"
        if clone.exists():
            shutil.rmtree(clone)
        subprocess.run(["git", "clone", "-q", "--no-hardlinks", str(self.repo), str(clone)],
                       check=True)
        head = subprocess.run(["git", "-C", str(self.repo), "rev-parse", "--short", "HEAD"],
                              check=True, stdout=subprocess.PIPE).stdout.decode().strip()
        self.log("  debian13: commit %s cloned into %s" % (head, clone))
        if not ready:
            self.log("  debian13: scripts/deps.sh inside (a few minutes)")
            self.run(["./scripts/deps.sh"], stdout=subprocess.DEVNULL)
            (self.root / READY).write_text("deps.sh ran\n")

    def command(self, args, env=()):
        """`args` as run inside, in the clone, as root with a clean
        environment and `env` ("NAME=value") added to it."""
        return (["chroot", str(self.root), "/usr/bin/env", "-i", "HOME=/root", "LANG=C.UTF-8",
                 "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"] + list(env)
                + ["/bin/sh", "-c", 'cd /root/orvane && exec "$@"', "sh"] + [str(a) for a in args])

    def run(self, args, check=True, **kw):
        return subprocess.run(self.command(args), check=check, **kw)

    def popen(self, args, env=(), **kw):
        return subprocess.Popen(self.command(args, env), **kw)

    def path(self, inside):
        """The host path of a path inside the chroot."""
        return self.root / str(inside).lstrip("/")

    def close(self):
        for point in reversed(self.mounted):
            if subprocess.run(["umount", str(point)], stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["umount", "-l", str(point)])
        self.mounted = []
        if self.keep:
            return
        with open("/proc/mounts") as f:
            if any((" %s/" % self.root) in line for line in f):
                self.log("  debian13: left %s in place: still mounted" % self.root)
                return
        shutil.rmtree(self.root, ignore_errors=True)
