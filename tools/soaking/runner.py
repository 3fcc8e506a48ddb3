"""Runs one soak run, and the whole soak: lays out the run's tree, starts the binary on a pipe
or a pseudo-terminal, disturbs it as its plan says (signals, a second run, the user file cut
or grown, files planted at its names), and keeps what it saw for the judge."""

import fcntl
import multiprocessing
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import traceback
from concurrent.futures import ProcessPoolExecutor, as_completed
from dataclasses import dataclass, field

from . import draws, host, invariants, report
from .rules import (CHECK_LIST, FIELD_OFFSET, FIELD_SIZE, LIST, RECORD_SIZE, REPORT, SIGNALS,
                    USER_FILE)
from .tree import (fill_tree, in_work, make_directories, make_tree, snapshot, tree_changes,
                   write_file)


@dataclass
class Settings:
    """What every run of a soak shares: the binaries, the options, what this host allows."""
    binary: str
    faulty: str
    strict: bool = True
    full_disk: bool = False
    undisturbed: bool = False
    pending: frozenset = frozenset()
    terminals: bool = True
    keep: str | None = None


@dataclass
class Run:
    """One soak run: its plan, what the soak did to it, and what it left."""
    seed: int
    plan: draws.Plan
    verdict: invariants.Verdict
    # The choices made once the run is under way, after those of the plan.
    later: random.Random = None
    # The signals the caller leaves ignored (nohup's SIGHUP).
    ignored: tuple = ()
    root: str | None = None
    work: str | None = None
    io: str | None = None  # the run's standard streams and the second run's
    mounted: list = field(default_factory=list)
    before: dict = None
    after: dict = None
    old_list_inode: int | None = None
    # The user file as the soak left it: its plan's bytes, cut or grown meanwhile.
    users_now: bytes | None = None
    resized: str | None = None  # "cut" or "grow"
    user_writer: int | None = None  # the user file, open for the soak to resize it
    fault_at: int | None = None
    trace_file: str | None = None
    signal_sent: bool = False
    planted: dict = field(default_factory=dict)  # name -> the bytes a neighbour put there
    events: list = field(default_factory=list)  # what the soak did to the run, and when
    pid: int | None = None
    returncode: int | None = None
    stdout: bytes = b""
    stderr: bytes = b""
    screen: bytearray = field(default_factory=bytearray)  # a pseudo-terminal's output
    modes_before: list | None = None
    modes_after: list | None = None
    # The fault hit a write of the screen's stream: standard output is lost, and the ending
    # cannot be read from it.
    output_lost: bool = False
    kept: str | None = None


def new_run(seed, settings):
    plan = draws.make_plan(seed, settings.full_disk, settings.undisturbed, settings.pending,
                           settings.terminals)
    return Run(seed, plan, invariants.Verdict(settings.pending), random.Random(plan.later_seed),
               (signal.SIGHUP,) if "ignored hangup" in plan.disturbances else ())


# --- The tree ----------------------------------------------------------------------------


def build(run, base, name):
    """The run's tree in a new directory of `base`, on its small full file system if it
    has one; returns the tree's root and its working directory."""
    root = tempfile.mkdtemp(prefix=name, dir=base)
    work = make_directories(root)
    full = run.plan.disturbances.get("full disk")
    if full is not None and not full.get("skipped"):
        host.mount_small_disk(work, full["kib"], full["inodes"])
        run.mounted.append(work)
    fill_tree(root, run.plan)
    return root, work


def remove_tree(run, root):
    for path in reversed(run.mounted):
        if path.startswith(root + os.sep):
            host.unmount(path)
    run.mounted = [p for p in run.mounted if not p.startswith(root + os.sep)]
    shutil.rmtree(root, ignore_errors=True)


# --- Running -----------------------------------------------------------------------------


def fault_environment(run, settings, base):
    """The environment that injects the plan's fault: at a random operation of those the
    same run makes without it, or up to its bound; None without a fault."""
    fault = run.plan.disturbances.get("fault")
    if fault is None:
        return None
    at = run.later.randint(1, fault["bound"])
    if fault["counted"]:
        count = count_operations(run, settings, base)
        if count:
            # Now and then a number past the last operation: no fault at all.
            at = run.later.randint(1, count + 2)
    run.fault_at = at
    # The kind of each call, to tell a fault in the screen's stream from one in a file.
    run.trace_file = os.path.join(base, "trace-%d" % run.seed)
    return {"KELPAIR_FAULT_AT": str(at), "KELPAIR_FAULT_ERRNO": fault["errno"],
            "KELPAIR_FAULT_TRACE_FILE": run.trace_file}


def count_operations(run, settings, base):
    """The host file operations of the same run without faults, in a tree of its own."""
    root, work = build(run, base, "count-")
    count_file = os.path.join(base, "count-%d" % run.seed)
    try:
        with open(os.devnull, "wb") as null:
            env = host.run_environment(root, {"KELPAIR_FAULT_COUNT_FILE": count_file})
            process = subprocess.Popen([settings.faulty], cwd=work, env=env,
                                       stdin=subprocess.PIPE, stdout=null, stderr=null,
                                       start_new_session=True,
                                       preexec_fn=lambda: host.start_signals(run.ignored))
            try:
                process.communicate(run.plan.keys.keys, timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        with open(count_file) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0
    finally:
        remove_tree(run, root)
        if os.path.exists(count_file):
            os.remove(count_file)


def execute(run, settings, base):
    """Lays out the run's tree, runs the binary there as its plan says, and keeps what the
    run left: its streams, its status, the tree and the terminal's modes."""
    plan = run.plan
    fault_env = fault_environment(run, settings, base)
    run.root, run.work = build(run, base, "run-")
    if "resize" in plan.disturbances:
        run.user_writer = open_user_file(os.path.join(run.root, USER_FILE))
    run.before = snapshot(run.root)
    try:
        run.old_list_inode = os.lstat(os.path.join(run.work, LIST)).st_ino
    except OSError:
        run.old_list_inode = None
    run.users_now = plan.users.data
    program = settings.faulty if fault_env else settings.binary
    env = host.run_environment(run.root, fault_env)
    run.io = os.path.join(base, "io-%d" % run.seed)
    os.makedirs(run.io)
    keys_path = os.path.join(run.io, "keys")
    write_file(keys_path, plan.keys.keys)
    out = open(os.path.join(run.io, "out"), "wb")
    err = open(os.path.join(run.io, "err"), "wb")
    master = slave = None
    reader = None
    try:
        if "reader lock" in plan.disturbances:
            reader = host.hold_as_reader(run.work)
        if plan.terminal == "pipe":
            stdin = open(keys_path, "rb")
            process = subprocess.Popen([program], cwd=run.work, env=env, stdin=stdin,
                                       stdout=out, stderr=err, start_new_session=True,
                                       preexec_fn=lambda: host.start_signals(run.ignored))
            stdin.close()
        else:
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            run.modes_before = terminal_modes(run, slave)
            process = subprocess.Popen([program], cwd=run.work, env=env, stdin=slave,
                                       stdout=slave if plan.terminal == "pty" else out,
                                       stderr=err, preexec_fn=lambda: host.pty_child(run.ignored))
        run.pid = process.pid
        drive(run, process, master, slave, settings)
        run.returncode = process.returncode
        if slave is not None:
            drain(run, master)
            run.modes_after = termios.tcgetattr(slave)
    finally:
        out.close()
        err.close()
        if run.user_writer is not None:
            os.close(run.user_writer)
            run.user_writer = None
        for fd in (master, slave):
            if fd is not None:
                os.close(fd)
        if reader:
            os.kill(reader, signal.SIGKILL)
            os.waitpid(reader, 0)
    with open(os.path.join(run.io, "out"), "rb") as f:
        run.stdout = f.read()
    with open(os.path.join(run.io, "err"), "rb") as f:
        run.stderr = f.read()
    if run.trace_file and os.path.exists(run.trace_file):
        with open(run.trace_file) as f:
            trace = f.read().split()
        os.remove(run.trace_file)
        run.output_lost = run.fault_at <= len(trace) and trace[run.fault_at - 1] == "stream-write"
    run.after = snapshot(run.root)
    left = host.lingering(run.pid)
    if left:
        run.verdict.broke("process", "left behind in the run's session: %s" % left)


def terminal_modes(run, slave):
    """Terminal modes as a shell might leave them, a little different each run, so that a
    restore to anything but these shows."""
    modes = termios.tcgetattr(slave)
    if run.later.random() < 0.5:
        modes[3] ^= termios.ECHOCTL
    if run.later.random() < 0.5:
        modes[0] ^= termios.IXANY
    if run.later.random() < 0.3:
        modes[3] &= ~termios.ECHO
    modes[6][termios.VERASE] = bytes([run.later.choice((0x7F, 0x08))])
    modes[6][termios.VKILL] = bytes([run.later.choice((0x15, 0x18))])
    termios.tcsetattr(slave, termios.TCSANOW, modes)
    return termios.tcgetattr(slave)


def drain(run, master):
    if master is None:
        return
    while select.select([master], [], [], 0)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        if len(run.screen) < 4 << 20:
            run.screen += data


def drive(run, process, master, slave, settings):
    """Waits for the run, typing its keys on a terminal and disturbing it at the moments its
    plan draws; the time a second run takes while it is stopped does not count."""
    plan = run.plan
    records = len(plan.users.data or b"") // RECORD_SIZE
    timeout = 90 + records * 4e-4
    timed = sorted((plan.disturbances[kind]["at"], kind) for kind in draws.TIMED
                   if kind in plan.disturbances)
    to_plant = list(plan.disturbances.get("planted", {}).get("names", ()))
    start = time.monotonic()
    paused = 0.0
    keys_sent = master is None
    next_key = None
    while process.poll() is None:
        now = time.monotonic() - start - paused
        if now > timeout:
            run.verdict.broke("hang", "still running after %.0f s: killed" % timeout)
            run.events.append("killed after %.0f s" % now)
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            break
        if master is not None:
            drain(run, master)
            if not keys_sent and (termios.tcgetattr(slave) != run.modes_before or now > 5):
                # Keys typed while the terminal is still in its own modes would be taken by
                # its line discipline, not by the run.
                os.write(master, plan.keys.keys)
                keys_sent = True
                next_key = now + 1.0
            elif keys_sent and now >= next_key:
                # "Hit any key to return to system" drops what was typed before it.
                os.write(master, b"k")
                next_key = now + 0.4
        while timed and timed[0][0] <= now:
            _, kind = timed.pop(0)
            if process.poll() is not None:
                break
            if kind == "signal":
                name = plan.disturbances["signal"]["signal"]
                os.kill(process.pid, SIGNALS[name])
                run.events.append("%s at %.3f s" % (name, now))
                run.signal_sent = True
            elif kind == "second run":
                stopped = time.monotonic()
                second_run(run, process, settings, now)
                paused += time.monotonic() - stopped
            elif kind == "ignored hangup":
                os.kill(process.pid, signal.SIGHUP)
                run.events.append("SIGHUP, left ignored, at %.3f s" % now)
            else:
                resize(run, now)
        if to_plant and started(run):
            plant(run, to_plant, now)
            to_plant = []
        if master is not None:
            select.select([master], [], [], 0.005)
        else:
            time.sleep(0.002)
    process.wait()


def started(run):
    """Whether the run's own NUMLIST.LST is there: its start is done. An old one, which the
    start moves aside, is another file."""
    try:
        found = os.lstat(os.path.join(run.work, LIST))
    except OSError:
        return False
    return run.before.get(in_work(LIST)) is None or found.st_ino != run.old_list_inode


def plant(run, names, now):
    """A neighbour's files at the run's names, once it has started: made new, never put over
    what is there (the run's own files), so that what is planted is the neighbour's."""
    for name in names:
        try:
            fd = os.open(os.path.join(run.work, name),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o666)
        except OSError:
            continue
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(draws.PLANTED[name])
        except OSError:
            pass
        # A small full disk may take only part of it: what is there is the neighbour's.
        with open(os.path.join(run.work, name), "rb") as f:
            run.planted[name] = f.read()
        run.events.append("%s planted at %.3f s" % (name, now))


def open_user_file(path):
    """The user file, open for the soak to cut or grow while the run reads it. A read-only
    one is the soak's to change all the same: its owner makes it writable for the open alone
    (root writes it as it is), before the run starts, so that the run sees it only as made."""
    mode = os.stat(path).st_mode & 0o7777
    os.chmod(path, mode | 0o200)
    try:
        return os.open(path, os.O_WRONLY)
    finally:
        os.chmod(path, mode)


def resize(run, now):
    change = run.plan.disturbances["resize"]
    if change["how"] == "cut":
        os.ftruncate(run.user_writer, change["length"])
        run.users_now = run.users_now[:change["length"]]
    else:
        os.lseek(run.user_writer, 0, os.SEEK_END)
        extra = memoryview(change["extra"])
        while extra:
            extra = extra[os.write(run.user_writer, extra):]
        run.users_now = run.users_now + change["extra"]
    run.resized = change["how"]
    run.events.append("user file %s to %d bytes at %.3f s" % (
        "cut" if change["how"] == "cut" else "grown", len(run.users_now), now))


def second_run(run, process, settings, now):
    """Stops the run, and while it holds its directory, runs a second one there."""
    try:
        if stop_holding_lock(run, process):
            run_second(run, settings, now)
    finally:
        # Whatever happened, the run goes on: a stop taken late must not leave it stopped.
        os.kill(process.pid, signal.SIGCONT)


def stop_holding_lock(run, process):
    """Stops the run at a moment it holds the lock of its directory; False (and an event)
    when it had ended, would not stop or took no lock."""
    for _ in range(20):
        os.kill(process.pid, signal.SIGSTOP)
        deadline = time.monotonic() + 5
        while host.process_state(process.pid) not in ("T", "t", "Z", None) and \
                time.monotonic() < deadline:
            time.sleep(0.001)
        state = host.process_state(process.pid)
        if state in ("Z", None):
            run.events.append("second run: the first one had ended")
            return False
        if state not in ("T", "t"):
            run.events.append("second run: the first one did not stop (state %s)" % state)
            return False
        if host.holds_directory_lock(run.work):
            return True
        # Not locked yet: let the run go on a little and look again.
        os.kill(process.pid, signal.SIGCONT)
        time.sleep(0.005)
    run.events.append("second run: the first one took no lock")
    return False


def run_second(run, settings, now):
    before = snapshot(run.root)
    out_path = os.path.join(run.io, "second-out")
    err_path = os.path.join(run.io, "second-err")
    timed_out = False
    with open(out_path, "wb") as out, open(err_path, "wb") as err, \
            open(os.devnull, "rb") as null:
        second = subprocess.Popen([settings.binary], cwd=run.work,
                                  env=host.run_environment(run.root), stdin=null, stdout=out,
                                  stderr=err, start_new_session=True,
                                  preexec_fn=host.start_signals)
        try:
            second.wait(timeout=invariants.SECOND_RUN_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(second.pid, signal.SIGKILL)
            second.wait()
            timed_out = True
    with open(out_path, "rb") as f:
        second_out = f.read()
    with open(err_path, "rb") as f:
        second_err = f.read()
    run.events.append("second run at %.3f s: status %d" % (now, second.returncode))
    invariants.check_second_run(run.verdict, timed_out, second.returncode, second_out,
                                second_err, tree_changes(before, snapshot(run.root)),
                                host.lingering(second.pid))


# --- The whole soak ----------------------------------------------------------------------


def soak_one(seed, settings, base):
    run = new_run(seed, settings)
    try:
        execute(run, settings, base)
        invariants.judge(run, settings.strict)
    except Exception:
        run.verdict.broke("soak", "the soak itself failed: " + traceback.format_exc())
    finally:
        if run.root:
            if run.verdict.damage and settings.keep:
                keep = os.path.join(settings.keep, "seed-%d" % seed)
                shutil.copytree(run.root, keep, symlinks=True, dirs_exist_ok=True)
                if run.io:
                    shutil.copytree(run.io, os.path.join(keep, "io"), dirs_exist_ok=True)
                run.kept = keep
            remove_tree(run, run.root)
        if run.io:
            shutil.rmtree(run.io, ignore_errors=True)
    return report.result_of(run)


def rules_followed(settings, base):
    """The pending rules the binary follows already, each from a run in a tree of its own."""
    phone_field = b" 555-555-0100"
    record = b"x" * FIELD_OFFSET + phone_field + b"x" * (RECORD_SIZE - FIELD_OFFSET - FIELD_SIZE)
    followed = set()
    for rule, look_alikes, keys in (("names", {"TWINREP.LST.1": b"1\r\n", "NUMLIST.LSTX": b"x\r\n"},
                                     b"k"), ("modes", {}, b"")):
        plan = draws.Plan(0, draws.Users("small", 0o600, record * 2),
                          draws.Config(b"C:\\BBS\r\n", "good"), look_alikes=look_alikes)
        root = tempfile.mkdtemp(prefix="probe-", dir=base)
        work = make_tree(root, plan)
        before = snapshot(root)
        subprocess.run([settings.binary], cwd=work, input=keys, capture_output=True,
                       env=host.run_environment(root), timeout=60)
        after = snapshot(root)
        if rule == "names":
            if all(before.get(in_work(n)) == after.get(in_work(n)) for n in look_alikes):
                followed.add(rule)
        else:
            made = [after.get(in_work(n)) for n in (REPORT, LIST, CHECK_LIST)]
            if all(entry and entry[2] & 0o077 == 0 for entry in made):
                followed.add(rule)
        shutil.rmtree(root, ignore_errors=True)
    return followed


def soak(settings, seed, runs, jobs, base, on_result):
    """Runs `runs` runs from `seed` on, `jobs` at a time, and gives each result to
    `on_result` as it comes; returns the results."""
    results = []
    with ProcessPoolExecutor(max_workers=jobs,
                             mp_context=multiprocessing.get_context("fork")) as pool:
        futures = [pool.submit(soak_one, seed + i, settings, base) for i in range(runs)]
        for future in as_completed(futures):
            results.append(future.result())
            on_result(results)
    return results
