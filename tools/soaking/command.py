"""tools/soak's options, and the soak they start."""

import argparse
import os
import shutil
import sys
import tempfile
import time

from . import host, report, runner
from .rules import PENDING_RULES, RUN_NAMES
from .tree import snapshot, tree_changes, write_file

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def options():
    parser = argparse.ArgumentParser(
        prog="tools/soak", description="Runs kelpair many times over random BBS trees, "
        "faults, signals and neighbours, and checks what every run leaves behind.")
    parser.add_argument("--runs", type=int, default=1000, help="how many runs (1000)")
    parser.add_argument("--seed", type=int, help="the seed of run 0; run i has seed S + i")
    parser.add_argument("--jobs", type=int, help="runs at a time (every core)")
    parser.add_argument("--binary", default=os.path.join(REPO, "build-test", "kelpair"))
    parser.add_argument("--faulty", default=os.path.join(REPO, "build-test", "tests",
                                                         "kelpair_faulty"))
    parser.add_argument("--strict-status", action=argparse.BooleanOptionalAction, default=True,
                        help="hold exit statuses and standard error to the failure numbers and "
                        "the one line per failure (on; --no-strict-status for a binary that "
                        "exits 0 after every ending and says nothing on standard error)")
    parser.add_argument("--undisturbed", action="store_true",
                        help="only the user file, KELVANE.CFG, keys and terminal: no old files, "
                        "look-alikes, faults, signals or neighbours; holds the report model to "
                        "the binary")
    parser.add_argument("--pending", action="append", default=[], metavar="RULE[,RULE]",
                        help="rules the binary does not follow yet, left out of the count: " +
                        "; ".join("%s: %s" % item for item in PENDING_RULES.items()) +
                        ". A rule the binary follows is checked anyway")
    parser.add_argument("--keep", metavar="DIR",
                        help="copy the trees of damaged runs into DIR")
    return parser


def replay_options(parser, args):
    """The options that change what a seed draws, or what runs it: they go with every
    replay."""
    replay = ""
    if args.undisturbed:
        replay += " --undisturbed"
    if not args.strict_status:
        replay += " --no-strict-status"
    if args.pending:
        replay += " --pending " + ",".join(sorted({r for item in args.pending
                                                    for r in item.split(",") if r}))
    for option, path, default in (("--binary", args.binary, parser.get_default("binary")),
                                  ("--faulty", args.faulty, parser.get_default("faulty"))):
        if os.path.abspath(path) != os.path.abspath(default):
            replay += " %s %s" % (option, path)
    return replay


def main():
    parser = options()
    args = parser.parse_args()
    for path in (args.binary, args.faulty):
        if not os.access(path, os.X_OK):
            parser.error("no program at %s (build first, or give --binary and --faulty)" % path)
    if args.runs < 0:
        parser.error("--runs must not be negative")
    pending = set()
    for item in args.pending:
        for rule in filter(None, item.split(",")):
            if rule not in PENDING_RULES:
                parser.error("no rule %r; the rules are %s" % (rule, ", ".join(PENDING_RULES)))
            pending.add(rule)
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "big")
    # Files made readable to every user show only under a umask that lets them.
    os.umask(0o022)
    jobs = max(1, min(args.jobs or len(os.sched_getaffinity(0)), args.runs))
    why_no_mounts = host.private_mounts()
    try:
        for fd in os.openpty():
            os.close(fd)
        why_no_terminals = ""
    except OSError as error:
        why_no_terminals = str(error)
    settings = runner.Settings(
        os.path.abspath(args.binary), os.path.abspath(args.faulty), args.strict_status,
        why_no_mounts == "", args.undisturbed, frozenset(), why_no_terminals == "",
        os.path.abspath(args.keep) if args.keep else None)
    print(report.start_line(args.runs, seed, jobs, settings.strict, why_no_mounts,
                            why_no_terminals), flush=True)

    base = tempfile.mkdtemp(prefix="kelpair-soak-")
    if pending:
        for rule in sorted(pending & runner.rules_followed(settings, base)):
            print("--pending %s: the binary follows it now, so it is checked; drop the option"
                  % rule)
            pending.discard(rule)
        settings.pending = frozenset(pending)
        if pending:
            print("pending, not counted: %s" % "; ".join(PENDING_RULES[r] for r in sorted(pending)))
    outside = os.path.join(base, "outside")
    os.makedirs(outside)
    for name in RUN_NAMES:
        write_file(os.path.join(outside, name), b"outside every run's tree\r\n")
    outside_before = snapshot(outside)
    replay = replay_options(parser, args)
    started = time.monotonic()
    damaged = 0

    def on_result(results):
        nonlocal damaged
        if results[-1].damage:
            damaged += 1
            report.print_damage(results[-1], replay)
        if len(results) % 100 == 0 and len(results) < args.runs:
            print("... %d runs, %d damaged, %.0f s" % (
                len(results), damaged, time.monotonic() - started), flush=True)

    try:
        results = runner.soak(settings, seed, args.runs, jobs, base, on_result)
        for change in tree_changes(outside_before, snapshot(outside)):
            print("outside every run's tree: %s" % change)
            damaged += 1
    finally:
        shutil.rmtree(base, ignore_errors=True)
    report.print_summary(results, settings.strict, time.monotonic() - started)
    print(report.last_line(len(results), damaged))
    return 1 if damaged else 0


if __name__ == "__main__":
    sys.exit(main())
