"""What the soak says: each damaged run with the command that runs it again alone, a summary
of all of them, and the last line "N runs, D damaged"."""

import sys
from dataclasses import dataclass

from .invariants import ending_text


@dataclass
class Result:
    """What a worker hands back of one run."""
    seed: int
    damage: list
    strict: list
    pending: list
    notes: list
    events: list
    ending: tuple | None
    summary: str
    disturbances: list
    terminal: str
    kept: str | None


def result_of(run):
    plan = run.plan
    terms = [plan.terminal, "%s user file (%d bytes)" % (plan.users.kind,
                                                         len(plan.users.data or b""))]
    for kind, value in plan.disturbances.items():
        if kind == "fault":
            terms.append("fault %s at operation %s" % (value["errno"], run.fault_at))
        elif kind == "full disk":
            terms.append("full disk %s" % ("skipped" if value.get("skipped") else
                                           "%d KiB" % value["kib"]))
        else:
            terms.append(kind)
    verdict = run.verdict
    return Result(run.seed, verdict.damage, verdict.strict_misses, verdict.pending,
                  verdict.notes, run.events, verdict.ending, ", ".join(terms),
                  list(plan.disturbances), plan.terminal, run.kept)


def start_line(runs, seed, jobs, strict, why_no_mounts, why_no_terminals):
    return "soak: %d runs from seed %d, %d at a time; strict status %s; full disks %s%s" % (
        runs, seed, jobs, "on" if strict else "off",
        "on" if not why_no_mounts else "skipped (%s)" % why_no_mounts,
        "" if not why_no_terminals else "; pseudo-terminals skipped (%s)" % why_no_terminals)


def print_damage(result, replay):
    print("damaged: tools/soak --seed %d --runs 1%s" % (result.seed, replay))
    print("    run: %s; ended with %s" % (result.summary, ending_text(*result.ending)
                                          if result.ending else "nothing"))
    if result.events:
        print("    events: %s" % "; ".join(result.events))
    for kind, text in result.damage:
        print("    %s: %s" % (kind, text.rstrip().replace("\n", "\n      ")))
    if result.kept:
        print("    kept in %s" % result.kept)
    sys.stdout.flush()


def counted(values):
    tally = {}
    for value in values:
        tally[value] = tally.get(value, 0) + 1
    return ", ".join("%s %d" % (k, v) for k, v in sorted(tally.items(), key=lambda x: -x[1]))


def print_summary(results, strict, seconds):
    print("time: %.1f s" % seconds)
    print("endings: %s" % counted(ending_text(*r.ending) if r.ending else "none"
                                  for r in results))
    print("terminals: %s" % counted(r.terminal for r in results))
    print("disturbances: %s" % counted(d for r in results for d in r.disturbances))
    kinds = [k for r in results for k in sorted({k for k, _ in r.damage})]
    print("damage by kind (runs): %s" % (counted(kinds) or "none"))
    held = [r for r in results if r.pending]
    if held:
        print("pending rules broken in %d runs (not counted): %s; for example %s" % (
            len(held), counted(k for r in held for k in sorted({k for k, _ in r.pending})),
            ", ".join("--seed %d" % r.seed for r in held[:5])))
        for result in held[:5]:
            print("    --seed %d: %s" % (result.seed, result.pending[0][1]))
    unsure = sum(1 for r in results if r.notes)
    if unsure:
        print("the model could not judge %d runs' reports" % unsure)
    if not strict:
        misses = sum(1 for r in results if r.strict)
        print("--strict-status would find %d runs damaged (%s)" % (
            misses, counted(s.split(" after")[0].split(":")[0] for r in results
                            for s in r.strict[:1])))


def last_line(runs, damaged):
    return "%d runs, %d damaged" % (runs, damaged)
