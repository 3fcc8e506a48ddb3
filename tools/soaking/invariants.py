"""What every run must leave, held against what the soak did to it: how it ended, its exit
status and standard error, the report and the lists against the model for every way the scan
and the start housekeeping may have gone, the backups, the user file, KELVANE.CFG, every other
file of its tree, a planted file, the terminal's modes, and a second run beside it."""

import signal
from dataclasses import dataclass, field

from . import model
from .rules import (ALREADY_OPEN, ANOTHER_RUN, BANNER, BREAK, BREAK_STATUS, CHECK_LIST,
                    CLOSING_END, CONFIG_FILE, DELETED_AT_START, ERRNO_FAILURES,
                    FULL_DISK_FAILURES, INPUT_ENDED_AT_PROMPT, INPUT_PAST_END, LIST, LISTS,
                    LOCK_FILE, MESSAGES, MOVED_AT_START, NUMBERS, OLD_FILES, PLANTED_FAILURES,
                    PROMPT, PROMPT_FAILURES, RECORD_SIZE, REPORT, REPORT_LINE, RUN_NAMES,
                    SANITIZER_MARKS, SIGNALS, STALE_WORK_FILE, START_FAILURE,
                    START_LINE_REPORT, STDERR_FAILURE, USER_FILE)
from .tree import content, digest, in_work, shown, tree_changes

# How long a second run, which only finds the directory busy, may take.
SECOND_RUN_SECONDS = 30


@dataclass
class Verdict:
    """What a run broke. A broken rule that --pending names is held apart, not counted."""
    pending_rules: frozenset = frozenset()
    damage: list = field(default_factory=list)  # (kind, text)
    pending: list = field(default_factory=list)
    # What --strict-status would have found, when it is off.
    strict_misses: list = field(default_factory=list)
    notes: list = field(default_factory=list)  # what the model could not judge
    ending: tuple | None = None  # (kind, detail), as ending() tells it

    def broke(self, kind, text):
        if kind == "start housekeeping" and "housekeeping" in self.pending_rules:
            self.pending.append((kind, text))
        else:
            self.damage.append((kind, text))


def ending_text(kind, detail):
    if kind == "failure":
        return "the failure report for %s" % detail
    if kind == "signal":
        return "signal %s" % detail
    return {"closed": "the closing screen", "break": "*Break*"}.get(kind, kind)


def check_second_run(verdict, timed_out, status, out, err, changes, left):
    """A second run in the directory while the first holds it says so, exits with 1 and
    touches nothing."""
    if timed_out:
        verdict.broke("second run", "the second run did not end within %d s"
                      % SECOND_RUN_SECONDS)
    if status != 1:
        verdict.broke("second run", "exit status %d, not 1" % status)
    lines = err.splitlines()
    if len(lines) != 1 or not lines[0].startswith(ANOTHER_RUN):
        verdict.broke("second run", "standard error %s, not the one line %r" % (
            shown(err, 200), ANOTHER_RUN + b"<directory>"))
    if out:
        verdict.broke("second run", "wrote %s to standard output" % shown(out))
    for change in changes:
        verdict.broke("second run", "changed " + change)
    if left:
        verdict.broke("process", "the second run left %s behind" % left)


# --- How the run ended ---------------------------------------------------------------------


def ending(run):
    """How the run ended, from its status and its standard output: ("signal", number),
    ("failure", number), ("closed", None), ("break", None), ("output lost", None),
    ("locked out", None) or ("unknown", None)."""
    code = run.returncode
    if code < 0:
        return "signal", -code
    if run.output_lost and run.plan.terminal != "pty":
        return "output lost", None
    if run.plan.terminal == "pty":
        return ending_on_screen(run)
    out = run.stdout
    if out.endswith(BREAK):
        return "break", None
    match = REPORT_LINE.search(out)
    if match:
        return "failure", NUMBERS.get(match.group(1), match.group(1))
    if out.endswith(CLOSING_END):
        return "closed", None
    if code == 1 and run.stderr.startswith(ANOTHER_RUN):
        return "locked out", None
    return "unknown", None


def ending_on_screen(run):
    # The screen on a terminal is drawn by changed cells; single words stay whole.
    screen = bytes(run.screen)
    if BREAK in screen:
        return "break", None
    if b"KELPAIR" in screen:
        code = run.returncode
        return "failure", code if code in MESSAGES else "on the screen"
    if b"Exit..." in screen:
        return "closed", None
    # What goes out before the screen is first cleared (a start's failure report) goes
    # through the screen's stream on a terminal too: a fault there loses it.
    if run.output_lost:
        return "output lost", None
    return "unknown", None


def natural_failures(plan):
    """The failure numbers the typed line and the configuration can lead to."""
    leads = plan.keys.leads
    numbers = {INPUT_PAST_END} if leads == "eof" else set()
    if isinstance(leads, int):
        numbers.add(leads)
    if plan.config.outcome != "good":
        numbers |= PROMPT_FAILURES
    return numbers


def expected_endings(plan):
    """The endings an undisturbed run can have; None when they cannot be told."""
    config = plan.config.outcome
    leads = plan.keys.leads
    if config == "good":
        return [("closed", None)]
    if config == "unknown":
        return None
    after_prompt = {"good": ("closed", None), "eof": ("failure", INPUT_PAST_END),
                    "break": ("break", None)}.get(leads, ("failure", leads))
    endings = [after_prompt]
    if config.startswith("prompt, or 55") and leads not in ("eof", "break"):
        endings.append(("failure", ALREADY_OPEN))
    return endings


# --- The judge -----------------------------------------------------------------------------


@dataclass
class Met:
    """The disturbances a run met: the fault, the small full disk (not one left out), and
    whether anything at all disturbed it."""
    fault: dict | None
    full: dict | None
    disturbed: bool


def met_disturbances(run):
    disturbances = run.plan.disturbances
    fault = disturbances.get("fault")
    full = disturbances.get("full disk")
    full = full if full and not full.get("skipped") else None
    return Met(fault, full, bool(fault or full or run.signal_sent or run.resized or run.planted))


def judge(run, strict):
    """Holds what `run` left to the rules; what breaks one goes to its verdict."""
    kind, detail = ending(run)
    run.verdict.ending = (kind, detail)
    after = without_planted(run)
    met = met_disturbances(run)
    twins = twins_present(run)
    prompts = run.stdout.count(PROMPT)
    if any(mark in run.stderr for mark in SANITIZER_MARKS):
        run.verdict.broke("crash", "sanitizer report: " + shown(run.stderr, 2000))
    check_signal(run, kind, detail)
    if run.plan.terminal != "pty" and prompts > 1:
        run.verdict.broke("ending", "the prompt appeared %d times" % prompts)
    check_ending(run, kind, detail, met, twins)
    if twins and not (met.fault or met.full) and kind == "failure":
        # Refused before anything took effect: every file as it was. The user file is the
        # soak's own to cut or grow meanwhile.
        for change in tree_changes(run.before, after, skip=[in_work(LOCK_FILE), USER_FILE]):
            run.verdict.broke("start housekeeping", "a start refused for names in two letter "
                              "cases changed %s" % change)
    check_status(run, after, kind, detail, prompts, met.disturbed, strict)
    check_files(run, after, kind, passed_start(run),
                bool(met.fault or met.full or (kind == "signal" and run.signal_sent)))
    if run.modes_before is not None and not (kind == "signal" and detail == signal.SIGKILL):
        if run.modes_after != run.modes_before:
            run.verdict.broke("terminal", "modes after the run differ: %s" % modes_difference(
                run.modes_before, run.modes_after))


def passed_start(run):
    """Whether the run got past its start: the banner is out."""
    if run.plan.terminal == "pty":
        return b"Kelvane" in run.screen
    return BANNER in run.stdout


def check_signal(run, kind, detail):
    """A run ends by a signal only when the soak sent it, or the terminal did for a typed
    Ctrl-C; never by a SIGHUP its caller left ignored."""
    if kind != "signal":
        return
    hung = any(k == "hang" for k, _ in run.verdict.damage)
    sent = run.signal_sent and detail == SIGNALS[run.plan.disturbances["signal"]["signal"]]
    # A Ctrl-C typed before the run has taken the terminal is still the terminal's SIGINT.
    typed = run.plan.terminal != "pipe" and b"\x03" in run.plan.keys.keys and \
        detail == signal.SIGINT
    if detail == signal.SIGHUP and run.ignored:
        run.verdict.broke("signal", "ended by SIGHUP, which its caller left ignored")
    elif not hung and not sent and not typed:
        run.verdict.broke("crash", "ended by signal %d, which the soak did not send" % detail)


def check_ending(run, kind, detail, met, twins):
    """An undisturbed run ends where its configuration and keys lead, a start with twins
    with 75; a disturbed one with a failure only one of its disturbances can bring."""
    plan = run.plan
    verdict = run.verdict
    expected = [("failure", START_FAILURE)] if twins else expected_endings(plan)
    if kind == "unknown":
        verdict.broke("ending", "neither the closing screen, a failure report nor *Break* at "
                      "the end of standard output: %s" % shown(run.stdout[-200:], 200))
    elif kind == "locked out":
        verdict.broke("ending", "the run said another run held its directory")
    elif not met.disturbed and expected is not None and not any(
            kind == k and (detail == d or detail == "on the screen") for k, d in expected):
        verdict.broke("ending", "ended with %s, expected %s" % (
            ending_text(kind, detail), " or ".join(ending_text(*e) for e in expected)))
    elif met.disturbed and kind == "failure":
        allowed = natural_failures(plan) | {ALREADY_OPEN}
        if met.fault:
            allowed |= ERRNO_FAILURES[met.fault["errno"]]
        if (met.fault or met.full or twins) and START_LINE_REPORT.search(run.stderr):
            allowed.add(START_FAILURE)
        if run.planted:
            allowed |= PLANTED_FAILURES
        if met.full:
            allowed |= FULL_DISK_FAILURES
        if detail not in allowed and detail != "on the screen":
            verdict.broke("ending", "ended with %s; this run could meet only the failures %s"
                          % (ending_text(kind, detail), sorted(allowed)))
    if kind == "break" and plan.keys.leads != "break":
        verdict.broke("ending", "*Break* though no Ctrl-C was typed")


def without_planted(run):
    """What a neighbour planted is his: the run neither wrote to it, nor moved nor deleted
    it. Left as it was, it is no file of the run's: the tree after the run without it."""
    after = dict(run.after)
    for name, data in run.planted.items():
        now = content(after, in_work(name))
        if now != data:
            run.verdict.broke("planted", "the %s planted after the start holds %s; it held %s"
                              % (name, shown(now), shown(data)))
        else:
            del after[in_work(name)]
    return after


def twins_present(run):
    """Whether the tree held a work name twice, in two letter cases."""
    for twin in run.plan.twins:
        names = [n for n in OLD_FILES if n.lower() == twin.lower()]
        if names and content(run.before, in_work(twin)) is not None and \
                content(run.before, in_work(names[0])) is not None:
            return True
    return False


def check_status(run, after, kind, detail, prompts, disturbed, strict):
    """Exit status and standard error as the run ended: the failure's number and its line
    after the failure report, 130 after *Break*, 0 and nothing (but the lines a prompt or a
    quiet end brings) after the closing screen. Without --strict-status only what holds for a
    binary that exits 0 after every ending is held to."""
    code = run.returncode
    lines = run.stderr.splitlines()
    lines = [line for line in lines if not line.startswith(b"==") and line.strip()]
    strict_misses = []
    lenient = []
    failures = [STDERR_FAILURE.match(line) for line in lines]
    if kind == "signal":
        pass
    elif kind == "closed":
        if code != 0:
            strict_misses.append("exit status %d after the closing screen" % code)
            lenient.append(strict_misses[-1])
        # After the key a run that recovered from a failure at the prompt says nothing of it;
        # a quiet end (no key left) names the work files it leaves, after that failure. A
        # user file created empty is said either way.
        prompted = prompts > 0 or (run.plan.terminal == "pty" and
                                   run.plan.config.outcome != "good")
        quiet = all(content(after, in_work(n)) is not None for n in LISTS)
        created = 1 if run.users_now is None else 0
        if disturbed:
            most = 2 + (1 if quiet else 0) + created
        elif quiet:
            most = (2 if prompted else 0) + 1 + created
        else:
            most = created
        if len(lines) > most:
            strict_misses.append("standard error after a normal end: %s"
                                 % shown(run.stderr, 300))
    elif kind == "failure":
        number = detail if isinstance(detail, int) else None
        named = [int(m.group(2)) for m in failures if m]
        # Input that ended at the prompt leaves the status to the failure that brought it.
        status = number
        if number == INPUT_PAST_END and len(named) >= 2 and INPUT_ENDED_AT_PROMPT in lines[-1]:
            status = named[0]
        if code != (status or code):
            strict_misses.append("exit status %d after %s" % (code, ending_text(kind, detail)))
        if number is not None and code not in (0, number, status):
            lenient.append("exit status %d after the failure report for %d" % (code, number))
        if not named or named[-1] != number:
            strict_misses.append("no standard-error line 'kelpair: ... (%s) at ...' for the "
                                 "failure report; got %s" % (number, shown(run.stderr, 300)))
    elif kind == "break":
        if code != BREAK_STATUS:
            strict_misses.append("exit status %d after *Break*" % code)
        if code not in (0, BREAK_STATUS):
            lenient.append(strict_misses[-1])
    for line in lines:
        if not line.startswith(b"kelpair: "):
            lenient.append("standard error line not the utility's: %s" % shown(line, 200))
            strict_misses.append(lenient[-1])
    for text in lenient:
        run.verdict.broke("status", text)
    if strict:
        for text in strict_misses:
            if text not in lenient:
                run.verdict.broke("status", text)
    else:
        run.verdict.strict_misses.extend(strict_misses)


# --- The files -----------------------------------------------------------------------------


def check_files(run, after, kind, passed, cut_short_writes):
    """The user file, every other file of the tree, KELVANE.CFG, the backups, the report and
    the lists, the work files at the end, and the modes of the files that hold phone numbers.
    `cut_short_writes`: a fault, a full disk or a signal may have cut a write short."""
    before = run.before
    verdict = run.verdict
    normal_end = kind == "closed"
    fault = run.plan.disturbances.get("fault")

    # The user file: the soak's own bytes, or created empty where it was missing.
    users_after = content(after, USER_FILE)
    if run.users_now is None:
        if users_after not in (None, b""):
            verdict.broke("user file", "the created user file holds %s" % shown(users_after))
    elif users_after is None:
        verdict.broke("user file", "removed")
    elif users_after != (digest(run.users_now) if isinstance(users_after, str)
                         else run.users_now):
        verdict.broke("user file", "changed: now %s; the soak left %d bytes" % (
            shown(users_after), len(run.users_now)))
    if USER_FILE in before and USER_FILE in after and before[USER_FILE][2] != after[USER_FILE][2]:
        verdict.broke("user file", "mode changed from %o to %o" % (
            before[USER_FILE][2], after[USER_FILE][2]))

    # Everything but the run's own files in its directory stays as it was.
    for change in tree_changes(before, after, skip=[in_work(n) for n in RUN_NAMES] + [USER_FILE]):
        verdict.broke("tree", change)

    # KELVANE.CFG: the old bytes, or the typed line.
    old = content(before, in_work(CONFIG_FILE))
    new = content(after, in_work(CONFIG_FILE))
    line = run.plan.keys.line
    typed = None if line is None else line + b"\r\n"
    if new != old and new != typed:
        if not (cut_short_writes and typed is not None and new is not None and
                typed.startswith(new)):
            verdict.broke("config", "KELVANE.CFG holds %s; it held %s and the typed line is %s"
                          % (shown(new), shown(old), shown(typed)))

    states = {name: move_state(run, after, name, backup, passed)
              for name, backup in MOVED_AT_START}
    states[DELETED_AT_START] = delete_state(run, after, DELETED_AT_START, passed)
    check_report_and_lists(run, after, normal_end, states, passed)

    # A normal end with a key deletes the work files; without one it leaves them whole.
    if normal_end:
        left = [n for n in LISTS + (STALE_WORK_FILE,) if content(after, in_work(n)) is not None]
        quiet = all(n in left for n in LISTS)
        keys_left = keys_after_prompt(run.plan, bool(run.stdout.count(PROMPT)))
        if quiet and keys_left and not fault:
            verdict.broke("housekeeping", "the work files %s are still there after the final "
                          "key" % left)
        elif not quiet and left and not fault:
            verdict.broke("housekeeping", "left %s after the end" % left)
        elif not quiet and not left and not keys_left and run.plan.terminal == "pipe":
            verdict.broke("housekeeping", "the work files are gone though no key was left")
    if passed and content(after, in_work(STALE_WORK_FILE)) is not None:
        verdict.broke("start housekeeping", "NUMLIST.DTA was not deleted, and the run went on")

    # Files that hold phone numbers get no permission bit the user file lacks.
    if USER_FILE in before:
        allowed = before[USER_FILE][2]
        for name in (REPORT, LIST, CHECK_LIST):
            entry = after.get(in_work(name))
            untouched = entry is not None and entry == before.get(in_work(name))
            if "moved" in states[name] and entry and not untouched and entry[0] == "file" and \
                    entry[2] & ~allowed & 0o777:
                verdict.broke("mode", "%s has mode %o; the user file %o" % (
                    name, entry[2], allowed))


def keys_after_prompt(plan, prompted):
    """Whether keys are left for the final key press."""
    keys = plan.keys.keys
    if plan.terminal != "pipe":
        return True
    if not prompted:
        return bool(keys)
    end = keys.find(b"\r")
    return end >= 0 and end + 1 < len(keys)


def move_state(run, after, name, backup, passed):
    """How the start's move of `name` to `backup` went, as the ways it may have gone: "moved"
    (or there was nothing to move) and "kept" (still there, the run's text after its old
    one). Empty when the backups hold what neither gives."""
    before = run.before
    old = content(before, in_work(name))
    old_backup = content(before, in_work(backup))
    now = content(after, in_work(name))
    now_backup = content(after, in_work(backup))
    if old is None:
        if now_backup != old_backup:
            run.verdict.broke("backup", "%s changed though there was no %s: %s, was %s" % (
                backup, name, shown(now_backup), shown(old_backup)))
            return set()
        return {"moved"}
    ways = set()
    if now_backup == old:
        ways.add("moved")
    old_text = old[:model.append_start(old)]
    if now_backup == old_backup and (now is None or (isinstance(now, bytes) and
                                                     now.startswith(old_text))):
        ways.add("kept")
    if not ways:
        run.verdict.broke("backup", "%s holds %s; the old %s was %s and the old %s %s" % (
            backup, shown(now_backup), name, shown(old), backup, shown(old_backup)))
    elif ways == {"kept"} and (passed or now != old):
        run.verdict.broke("start housekeeping", "the old %s was not moved to %s, and the run "
                          "went on (%s now %s, was %d bytes)" % (
                              name, backup, name, "gone" if now is None else "%d bytes" % len(now),
                              len(old)))
    return ways


def delete_state(run, after, name, passed):
    """How the start's deletion of `name` went: "moved" (deleted, or not there) and "kept"."""
    old = content(run.before, in_work(name))
    now = content(after, in_work(name))
    if not old:
        return {"moved"}
    if now is None:
        return {"moved", "kept"}  # the end deletes it as well
    if isinstance(now, bytes) and now.startswith(old[:model.append_start(old)]):
        if fresh_list(run, now):
            return {"moved", "kept"}  # the old list was a beginning of this run's own
        if passed or now != old:
            run.verdict.broke("start housekeeping", "the old %s was not deleted, and the run "
                              "went on (now %d bytes, was %d)" % (name, len(now), len(old)))
        return {"kept"}
    return {"moved"}


def fresh_list(run, data):
    """Whether `data` is a beginning of a list this run alone would write."""
    try:
        return any(model.Reference(fields).list_bytes.startswith(data) for fields in scans(run))
    except model.ModelUnsure:
        return False


def scans(run, report=None):
    """The telephone fields the scan may have read, one list for each way it may have gone.
    A cut file's scan took every record up to the cut, and any after it read before; for the
    report, the records up to its last entry are enough (None: all of them)."""
    original = run.plan.users.data
    if original is None:
        return [[]]
    fields = model.records_of(original)
    if run.resized == "grow":
        return [fields, model.records_of(run.users_now)]
    if run.resized == "cut":
        most = len(fields) if report is None else \
            max(len(run.users_now) // RECORD_SIZE, model.last_inner_number(report))
        return [fields[:most], model.records_cut_at(original, len(run.users_now))]
    return [fields]


def check_report_and_lists(run, after, normal_end, states, passed):
    """The report and the lists against the model, for every way the scan and the start
    housekeeping may have gone; a way in which a housekeeping line did not take effect is that
    line's fault, not the report's."""
    before = run.before
    verdict = run.verdict
    report = content(after, in_work(REPORT))
    if isinstance(report, str):
        verdict.broke("report", "TWINREP.LST is %s" % report)
        return
    old = {name: content(before, in_work(name)) or b"" for name in states}
    problems = []
    try:
        references = [model.Reference(fields) for fields in scans(run, report or b"")]
        whole_lists = [model.Reference(fields).list_bytes for fields in scans(run)] \
            if run.resized == "cut" else [r.list_bytes for r in references]
    except model.ModelUnsure as why:
        verdict.notes.append("model unsure: %s" % why)
        return
    for name in LISTS:
        data = content(after, in_work(name))
        if not isinstance(data, bytes):
            continue
        kept = [old[name] if way == "kept" else b"" for way in states[name]]
        if not any(model.appended_part(data, k, whole) is not None
                   for whole in whole_lists for k in kept):
            verdict.broke("lists", "%s is not a beginning of the model's list: %s" % (
                name, list_difference(data, whole_lists[0])))
        elif normal_end and not run.plan.disturbances.get("fault") and not any(
                model.appended_part(data, k, whole) == len(whole) or
                (run.resized == "cut" and data.endswith(b"\r\n") and not k)
                for whole in whole_lists for k in kept):
            verdict.broke("lists", "%s holds less than the model's list (%d bytes) at the end"
                          % (name, len(whole_lists[0])))
    # The ways in which every line took effect come first: a report that fits one of them is
    # blamed on nothing.
    combinations = sorted(
        ((reference, outer, inner, report_way) for reference in references
         for outer in states[LIST] for inner in states[CHECK_LIST]
         for report_way in states[REPORT]),
        key=lambda c: [c[1], c[2], c[3]].count("kept"))
    searched = {}
    for reference, outer_way, inner_way, report_way in combinations:
        key = (id(reference), outer_way, inner_way)
        if key not in searched:
            passes = []
            try:
                for name, way in ((LIST, outer_way), (CHECK_LIST, inner_way)):
                    kept = old[name] if way == "kept" else b""
                    passes.append(model.read_entries(
                        model.appended(kept, reference.list_bytes), len(reference.entries),
                        model.append_start(kept), reference.entries))
                searched[key] = model.search_blocks(*passes)
            except model.ModelUnsure as why:
                searched[key] = None
                problems.append("the model cannot read the lists: %s" % why)
        if searched[key] is None:
            continue
        blocks, whole = searched[key]
        kept = content(before, in_work(REPORT)) if report_way == "kept" else None
        problem = model.appended_report_problem(report, kept, blocks, normal_end and whole)
        if problem is None:
            if passed:
                blame_housekeeping(verdict, outer_way, inner_way, report_way)
            return
        problems.append(problem)
    if problems:
        verdict.broke("report", problems[0])


def blame_housekeeping(verdict, outer_way, inner_way, report_way):
    kept = [name for name, way in ((LIST, outer_way), (CHECK_LIST, inner_way),
                                   (REPORT, report_way)) if way == "kept"]
    if kept and not any(kind == "start housekeeping" for kind, _ in
                        verdict.damage + verdict.pending):
        verdict.broke("start housekeeping", "the report is what the old %s, not moved or "
                      "deleted at the start, gives" % " and ".join(kept))


def list_difference(data, expected):
    at = 0
    while at < len(data) and at < len(expected) and data[at] == expected[at]:
        at += 1
    return "differs at byte %d: %r, the model has %r" % (at, data[at:at + 40], expected[at:at + 40])


def modes_difference(before, after):
    names = ("iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed", "cc")
    return ", ".join("%s %r, was %r" % (n, a, b) for n, a, b in zip(names, after, before) if a != b)
