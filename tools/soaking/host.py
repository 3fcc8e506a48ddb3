"""The host around a run: a mount namespace and small file systems, the processes of a
run's session, the lock of its directory, the signals a caller leaves it, a reader holding
the directory, and the environment it starts with."""

import ctypes
import fcntl
import os
import signal
import struct
import tempfile
import termios
import time

from .rules import LOCK_FILE

# The reader of the work directory, when the soak runs as root.
NOBODY = 65534

# --- Mounts, for the small full file system --------------------------------------------------

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MNT_DETACH = 2
_libc = ctypes.CDLL(None, use_errno=True)


def private_mounts():
    """Gives the soak a mount namespace of its own, so that its mounts never show outside
    and go with it. "" when done, else why not."""
    if os.geteuid() != 0:
        return "not root"
    if _libc.unshare(CLONE_NEWNS) != 0:
        return "unshare: " + os.strerror(ctypes.get_errno())
    if _libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return "private mounts: " + os.strerror(ctypes.get_errno())
    probe = tempfile.mkdtemp(prefix="kelpair-soak-probe-")
    try:
        if _libc.mount(b"tmpfs", probe.encode(), b"tmpfs", 0, b"size=16k") != 0:
            return "tmpfs: " + os.strerror(ctypes.get_errno())
        _libc.umount2(probe.encode(), MNT_DETACH)
    finally:
        os.rmdir(probe)
    return ""


def mount_small_disk(path, kib, inodes):
    options = "size=%dk,mode=0755" % kib
    if inodes:
        options += ",nr_inodes=%d" % inodes
    if _libc.mount(b"tmpfs", path.encode(), b"tmpfs", 0, options.encode()) != 0:
        raise OSError(ctypes.get_errno(), "mount tmpfs on " + path)


def unmount(path):
    _libc.umount2(path.encode(), MNT_DETACH)


# --- Processes ---------------------------------------------------------------------------


def session_members(leader):
    """The processes still in the session or process group that `leader` started, dead ones
    waiting to be reaped (zombies) aside."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        if (int(fields[2]) == leader or int(fields[3]) == leader) and fields[0] not in (b"Z", b"X"):
            found.append(int(name))
    return found


def lingering(leader):
    """What of the session of `leader` is still there a second after it ended (a helper
    that dies with its parent, as the leak checker's, goes within that time); it is killed."""
    deadline = time.monotonic() + 1.0
    while True:
        left = session_members(leader)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    named = []
    for pid in left:
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
            fields = stat[stat.rfind(")") + 2:].split()
            named.append("%d %s (state %s, parent %s)" % (
                pid, stat[stat.find("(") + 1:stat.rfind(")")], fields[0], fields[1]))
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return ", ".join(named)


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(b")") + 2:].split()[0].decode()


def holds_directory_lock(path):
    """Whether a run holds the lock of its work directory: a write lock on the lock file,
    which this look, from a read-only open, neither takes nor disturbs."""
    try:
        fd = os.open(os.path.join(path, LOCK_FILE), os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        return False
    try:
        query = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        answer = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, query)
        return struct.unpack("hhqqi4x", answer)[0] != fcntl.F_UNLCK
    except OSError:
        return False
    finally:
        os.close(fd)


def start_signals(ignored=()):
    """As a shell starts a program: every signal at its default, none blocked, but those the
    caller leaves ignored (nohup's SIGHUP); whatever the soak itself inherited."""
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
        signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


def pty_child(ignored=()):
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    start_signals(ignored)


def hold_as_reader(work):
    """A user who may only read the work directory holds a lock on it, and keeps trying to
    lock its lock file as well; as root the reader is nobody, else the soak's own user, who
    is no reader of the lock file and leaves it alone. Returns the reader's process id."""
    directory = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
    ready, told = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(ready)
            root = os.geteuid() == 0
            if root:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            fcntl.flock(directory, fcntl.LOCK_EX | fcntl.LOCK_NB)
            os.write(told, b"r")
            os.close(told)
            while root:
                try:
                    fd = os.open(LOCK_FILE, os.O_RDONLY, dir_fd=directory)
                    fcntl.fcntl(fd, fcntl.F_OFD_SETLK,
                                struct.pack("hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 0, 0))
                except OSError:
                    pass
                time.sleep(0.005)
            signal.pause()
        finally:
            os._exit(0)
    os.close(told)
    os.close(directory)
    os.read(ready, 1)
    os.close(ready)
    return pid


def run_environment(root, extra=None):
    """A run's environment: drive C: is its tree, and the sanitizers' options go with it."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "KELPAIR_DRIVE_C": root, "TERM": "xterm", "HOME": root}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    if extra:
        env.update(extra)
    return env
