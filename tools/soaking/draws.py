"""What a run is made of, drawn from its seed alone: the user file, KELVANE.CFG, the keys and
how they arrive, the old work files and their neighbours, and the disturbances."""

import random
from dataclasses import dataclass, field

from . import model
from .rules import (CHECK_LIST, FIELD_OFFSET, FIELD_SIZE, LIST, OLD_FILES, RECORD_SIZE, REPORT,
                    STALE_WORK_FILE)

ERRNO_WEIGHTS = {"ENOSPC": 20, "EIO": 20, "EACCES": 15, "EMFILE": 12, "EROFS": 8, "ENFILE": 4,
                 "EPERM": 4, "EDQUOT": 4, "ENOENT": 5, "ENOTDIR": 3, "EBUSY": 3, "ENXIO": 2}
# What a neighbour puts at the names of the run's own files once it has started: a forged
# pair and forged list lines, which the run must never append to nor read back.
PLANTED = {
    REPORT: b"DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n999-FORGED     1 \r\n"
            b"999-FORGED     2 \r\n\r\n",
    LIST: b"999-FORGED    , 1 \r\n999-FORGED    , 2 \r\n",
    CHECK_LIST: b"999-FORGED    , 1 \r\n999-FORGED    , 2 \r\n",
}
# Names that only look like the run's files, by their 8.3 forms or a suffix: never touched.
LOOK_ALIKES = ("TWINREP.LST.1", "twinrep.lst.2.gz", "TWINREP.LSTX", "TWINREPORT.LST",
               "TWINREP.BAKUP", "NUMLIST.LSTX", "NUMLIST.LST~", "NUMLIST.BAK.old",
               "NUMLIST.DTAX", "PAIRSCAN.LST.part", "PAIRSCAN.LS", "KELVANE.CFG.orig",
               "KELVANE.CFGX")
# The disturbances a run may meet, at most a few of them, and the ones timed in seconds
# from the start.
DISTURBANCES = {"fault": 30, "full disk": 12, "signal": 30, "second run": 14, "resize": 14,
                "planted": 10, "reader lock": 8, "ignored hangup": 8}
TIMED = ("signal", "second run", "resize", "ignored hangup")


@dataclass
class Users:
    kind: str
    mode: int
    data: bytes | None = None  # None: there is no user file
    records: int = 0
    repeats: str | None = None


@dataclass
class Config:
    data: bytes | None  # None: there is no KELVANE.CFG
    # "good" (the BBS is found), "prompt" (a failure the trap takes: the prompt follows),
    # "prompt, or 55 once typed", "unknown" (not predicted).
    outcome: str


@dataclass
class Keys:
    keys: bytes
    line: bytes | None  # the line the setup prompt is left with, if any
    leads: object  # "good", a failure number, "eof" or "break"


@dataclass
class Plan:
    seed: int
    users: Users
    config: Config
    terminal: str = "pipe"  # "pipe", "pty-in" (only standard input a terminal) or "pty"
    keys: Keys = None
    old: dict = field(default_factory=dict)  # old work files: name -> bytes
    look_alikes: dict = field(default_factory=dict)
    twins: dict = field(default_factory=dict)  # a work name in another letter case -> bytes
    disturbances: dict = field(default_factory=dict)  # kind -> its draws, in the order drawn
    # The seed of the choices made once the run is under way.
    later_seed: int = 0


def pick(rng, table):
    values = list(table)
    return rng.choices(values, weights=[table[v] for v in values])[0]


def phone_number(rng, style):
    d = rng.randrange
    if style == 0:
        return b"%03d-%03d-%04d" % (d(1000), d(1000), d(10000))
    if style == 1:
        return b"(%03d)%03d-%04d" % (d(1000), d(1000), d(10000))
    if style == 2:
        return b"%010d" % d(10 ** 10)
    if style == 3:
        return b"%d" % d(10 ** rng.randint(1, 7))
    if style == 4:
        return b"+%d %d" % (d(100), d(10 ** 8))
    return bytes(rng.choice(b"0123456789-() .abcXYZ") for _ in range(rng.randint(0, 12)))


ODD_BYTES = (0x00, 0x09, 0x0A, 0x0D, 0x2C, 0x22, 0x1A)


def odd_variant(rng, text):
    """The number changed as a messy user file changes it: some changes read back the same
    (NUL, LF, a separator made a space, a leading TAB or quote), some do not."""
    text = bytearray(text)
    op = rng.randrange(12)
    pos = rng.randint(0, len(text))
    if op == 0:
        text.insert(pos, 0x00)
    elif op == 1:
        text.insert(pos, 0x0A)
    elif op == 2 and text:
        text[rng.randrange(len(text))] = rng.choice((0x2C, 0x0D, 0x1A, 0x20))
    elif op == 3:
        text.insert(0, rng.choice((0x09, 0x22, 0x00, 0x0A)))
    elif op == 4:
        text.insert(pos, 0x22)
    elif op == 5 and text:
        text[rng.randrange(len(text))] = rng.randrange(0x80, 0x100)
    elif op == 6:
        text.append(rng.choice((0x09, 0x20, 0x00)))
    elif op == 7:
        text = bytearray(text.swapcase())
    elif op == 8:
        text.insert(pos, rng.choice(ODD_BYTES))
    elif op == 9:
        text = bytearray(rng.randrange(256) for _ in range(rng.randint(0, 13)))
    elif op == 10:
        text.insert(pos, rng.randrange(0x01, 0x20))
    else:
        text.insert(0, 0x0A)
        text.insert(0, 0x0D)
    return bytes(text)


def make_users(rng):
    """A user file: empty to about 100,000 records, mostly small; repeated numbers; odd bytes
    in the telephone field; now and then a partial last record."""
    kind = pick(rng, {"absent": 3, "empty": 5, "tail only": 3, "small": 60, "medium": 22,
                      "large": 7})
    users = Users(kind, pick(rng, {0o644: 8, 0o600: 3, 0o640: 2, 0o664: 1, 0o444: 1}))
    if kind == "absent":
        return users
    records = {"empty": 0, "tail only": 0, "small": rng.randint(1, 300),
               "medium": rng.randint(300, 5000), "large": rng.randint(5000, 100000)}[kind]
    repeats = pick(rng, {"few": 3, "some": 4, "many": 3, "one number": 1 if records <= 80 else 0})
    pool_size = {"few": records * 10 + 1, "some": max(1, int(records / 1.3)),
                 "many": max(1, records // 4), "one number": 1}[repeats]
    # A report of more than some tens of thousands of blocks would make the soak slow.
    pool_size = max(pool_size, records * records // 60000 + 1)
    odd = pick(rng, {0.0: 5, 0.05: 3, 0.3: 2, 0.8: 1})
    styles = rng.sample(range(6), rng.randint(1, 3))
    pool = [phone_number(rng, rng.choice(styles)) for _ in range(min(pool_size, 20000))]
    filler = pick(rng, {"zeros": 3, "spaces": 2, "random": 2, "text": 2})
    size = records * RECORD_SIZE
    if filler == "zeros":
        data = bytearray(size)
    elif filler == "spaces":
        data = bytearray(b" " * size)
    elif filler == "random":
        data = bytearray(rng.randbytes(size))
    else:
        data = bytearray((b"SYSOP USER  123 MAIN ST  ANYTOWN  " * (size // 34 + 1))[:size])
    fills = (b" ", b" ", b" ", b"\x00", b"\t", b"\xff")
    for k in range(records):
        text = pool[rng.randrange(len(pool))] if pool_size <= 20000 else phone_number(rng, 0)
        if odd and rng.random() < odd:
            text = odd_variant(rng, text)
        lead = 13 if rng.random() < 0.01 else rng.choice((0, 0, 1, 1, 1, 1, 2, 3, 5))
        phone_field = (b" " * lead + text + rng.choice(fills) * FIELD_SIZE)[:FIELD_SIZE]
        at = k * RECORD_SIZE + FIELD_OFFSET
        data[at:at + FIELD_SIZE] = phone_field
    limit_pairs(rng, data, records, 3000 + records // 4)
    if kind == "tail only" or rng.random() < 0.15:
        data += rng.randbytes(rng.randint(1, RECORD_SIZE - 1))
    users.data = bytes(data)
    users.records = records
    users.repeats = repeats
    return users


def limit_pairs(rng, data, records, most):
    """Gives records of the biggest groups numbers of their own until the model counts at
    most `most` pairs: a report of millions of blocks would only make the soak slow."""
    groups = {}
    for k in range(records):
        at = k * RECORD_SIZE + FIELD_OFFSET
        try:
            text = model.read_back(model.list_phone(model.field_phone(
                bytes(data[at:at + FIELD_SIZE]))), k + 1)[0]
        except model.ModelUnsure:
            continue
        groups.setdefault(text, []).append(k)
    pairs = sum(len(g) * (len(g) - 1) // 2 for g in groups.values())
    for group in sorted(groups.values(), key=len, reverse=True):
        if pairs <= most:
            break
        keep = max(2, min(len(group), int((2 * most / max(1, len(groups))) ** 0.5)))
        pairs -= len(group) * (len(group) - 1) // 2 - keep * (keep - 1) // 2
        for k in group[keep:]:
            at = k * RECORD_SIZE + FIELD_OFFSET
            data[at:at + FIELD_SIZE] = (b" " + phone_number(rng, 0))[:FIELD_SIZE]


# KELVANE.CFG: the bytes, what the run makes of them (Config.outcome), and the weight.
CONFIGS = (
    (b"C:\\BBS\r\n", "good", 30), (b"C:\\BBS\\\r\n", "good", 3), (b"c:\\bbs\r\n", "good", 3),
    (b"   C:\\BBS   \r\n", "good", 2), (b"C:\\BBS,OLD\r\n", "good", 2),
    (b"\"C:\\BBS\"\r\n", "good", 2), (b"C:\\BBS", "good", 2),
    (b"C:\\BBS\r\nC:\\NOPE\r\n", "good", 1), (b"C:\\BBS\x1a\r\njunk", "good", 1),
    (b"C:\\B\x00BS\r\n", "good", 1), (b"\\BBS\r\n", "good", 2), (b"..\\BBS\r\n", "good", 1),
    (b"\tC:\\BBS\r\n", "good", 1), (None, "prompt", 12), (b"C:\\NOPE\r\n", "prompt", 6),
    (b"C:\\BBS\\MWORK\r\n", "prompt", 2), (b"D:\\BBS\r\n", "prompt", 2),
    (b"C:\\BB\tS\r\n", "prompt", 1), (b"C:\\BBS\nX\r\n", "prompt", 1),
    (b"   \r\n", "prompt", 1), (b"", "prompt, or 55 once typed", 4),
    (b"     ", "prompt, or 55 once typed", 2), (b"\x1aC:\\BBS\r\n", "prompt, or 55 once typed", 1),
    ("odd", "unknown", 5), ("good+odd", "unknown", 3),
)


def make_config(rng):
    index = rng.choices(range(len(CONFIGS)), weights=[c[2] for c in CONFIGS])[0]
    data, outcome, _ = CONFIGS[index]
    if data == "odd":
        data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 40)))
    elif data == "good+odd":
        data = b"C:\\BBS" + bytes(rng.choice(ODD_BYTES + (0x81, 0xE9, 0xFF, 0x20))
                                  for _ in range(rng.randint(1, 4))) + b"\r\n"
    return Config(data, outcome)


# A typed line: the keys, the line they leave, and where it leads: "good" (the BBS), a
# failure number (the user file's open fails), "eof" (input ends first), "break" (Ctrl-C).
TYPED = {
    "pipe": ((b"C:\\BBS", b"C:\\BBS", "good", 30), (b"c:\\bbs\\", b"c:\\bbs\\", "good", 3),
             (b"\\BBS", b"\\BBS", "good", 2), (b"C:\\BXZ\x08\x08BS", b"C:\\BBS", "good", 2),
             (b"junk\x1bC:\\BBS", b"C:\\BBS", "good", 1), (b"C:\\NOPE", b"C:\\NOPE", 76, 4),
             (b"", b"", 76, 2), (b"D:\\BBS", b"D:\\BBS", 68, 1), (b"C:\\BB", None, "eof", 3),
             (b"C:\\B\x03", None, "break", 3)),
    "pty": ((b"C:\\BBS", b"C:\\BBS", "good", 30), (b"c:\\bbs\\", b"c:\\bbs\\", "good", 3),
            (b"C:\\BXZ\x7f\x7fBS", b"C:\\BBS", "good", 2), (b"C:\\NOPE", b"C:\\NOPE", 76, 4),
            (b"C:\\B\x03", None, "break", 3)),
}


def make_keys(rng, terminal):
    table = TYPED["pipe" if terminal == "pipe" else "pty"]
    index = rng.choices(range(len(table)), weights=[t[3] for t in table])[0]
    typed, line, leads, _ = table[index]
    keys = typed
    if leads not in ("eof", "break"):
        keys += b"\r"
    final = b"k"
    if terminal == "pipe":
        final = pick(rng, {b"k": 6, b"": 3, b"\r": 1, b"\x03": 1, b"\x1b": 1, b"\xe9": 1})
        if leads == "break":
            final = b"k"
        elif leads == "eof":
            # Any byte after the line would be taken as part of it, or end it.
            final = b""
        if rng.random() < 0.04:
            keys, line, leads, final = b"", None, "eof", b""
    return Keys(keys + final, line, leads)


def make_plan(seed, full_disk_possible, undisturbed=False, pending=(), terminals=True):
    rng = random.Random(seed)
    plan = Plan(seed, make_users(rng), make_config(rng))
    plan.terminal = pick(rng, {"pipe": 74, "pty-in": 12, "pty": 14})
    plan.keys = make_keys(rng, plan.terminal)
    if rng.random() < 0.55:
        for name in OLD_FILES:
            if rng.random() < 0.5:
                plan.old[name] = old_file_bytes(rng, name)
    if rng.random() < 0.35:
        for name in rng.sample(LOOK_ALIKES, rng.randint(1, 4)):
            plan.look_alikes[name] = b"not the run's: " + name.encode() + b"\r\n"
    # Two entries of one work name in different letter case: the start stops, changing nothing.
    if rng.random() < 0.04:
        name = rng.choice(OLD_FILES)
        plan.old.setdefault(name, old_file_bytes(rng, name))
        twin = name.lower() if rng.random() < 0.7 else name.capitalize()
        plan.twins[twin] = b"a twin of " + name.encode() + b"\r\n"
    count = pick(rng, {0: 40, 1: 35, 2: 18, 3: 7})
    if undisturbed:
        plan.old, plan.look_alikes, plan.twins, count = {}, {}, {}, 0
    kinds = dict(DISTURBANCES)
    if plan.users.data is None or len(plan.users.data) < RECORD_SIZE:
        del kinds["resize"]
    chosen = []
    while len(chosen) < count and kinds:
        kind = pick(rng, kinds)
        del kinds[kind]
        chosen.append(kind)
    for kind in chosen:
        plan.disturbances[kind] = make_disturbance(rng, kind, plan)
    if "full disk" in plan.disturbances and not full_disk_possible:
        plan.disturbances["full disk"]["skipped"] = True
    plan.later_seed = rng.getrandbits(64)
    # What a pending rule would break is drawn as usual and then left out, so that every
    # other draw of the seed stays the same.
    if "names" in pending:
        plan.look_alikes = {}
    if not terminals:
        plan.terminal = "pipe"
    if "modes" in pending and plan.users.mode & 0o644 != 0o644:
        plan.users.mode = 0o644
    return plan


def old_file_bytes(rng, name):
    if name.startswith("TWINREP"):
        number = b"%03d-%04d" % (rng.randrange(1000), rng.randrange(10000))
        data = model.block_bytes(1, 2, number, number) * rng.randint(0, 3)
    elif name == STALE_WORK_FILE:
        data = b"stale work file\r\n"
    else:
        data = b"".join(model.list_line(b"555-%04d" % rng.randrange(10000), k)
                        for k in range(1, rng.randint(1, 20)))
    if rng.random() < 0.2:
        data += b"\x1a" + rng.randbytes(rng.randint(0, 40))
    return data


def run_estimate(plan):
    """A guess at how long the run takes, to aim the random moments at the run."""
    records = len(plan.users.data or b"") // RECORD_SIZE
    return 0.05 + records * 7e-6


def moment(rng, plan):
    if rng.random() < 0.25:
        return rng.uniform(0, 0.04)
    return rng.uniform(0, run_estimate(plan) * 1.4)


def make_disturbance(rng, kind, plan):
    if kind == "fault":
        # A fault at a random host operation: one of the operations a run without it makes
        # (counted), or one up to a bound.
        return {"errno": pick(rng, ERRNO_WEIGHTS), "counted": rng.random() < 0.6,
                "bound": rng.randint(1, 300)}
    if kind == "full disk":
        return {"kib": rng.choice((4, 8, 12, 16, 24, 32, 64, 128, 256)),
                "inodes": rng.choice((None, None, 3, 4, 5, 6, 8, 12))}
    if kind == "signal":
        return {"signal": pick(rng, {"SIGTERM": 4, "SIGINT": 2, "SIGHUP": 2, "SIGKILL": 2}),
                "at": moment(rng, plan)}
    if kind == "second run":
        return {"at": moment(rng, plan)}
    if kind == "planted":
        # Once NUMLIST.LST shows the run has started: which names, tried without replacing.
        names = [n for n in PLANTED if rng.random() < 0.5] or [REPORT]
        return {"names": names}
    if kind == "reader lock":
        return {}
    if kind == "ignored hangup":
        return {"at": moment(rng, plan)}
    size = len(plan.users.data)
    if rng.random() < 0.6:
        length = rng.randrange(size)
        if rng.random() < 0.6:
            length -= length % RECORD_SIZE
        return {"how": "cut", "length": length, "at": moment(rng, plan)}
    return {"how": "grow", "extra": rng.randbytes(RECORD_SIZE * rng.randint(1, 400)),
            "at": moment(rng, plan)}
