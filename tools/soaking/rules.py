"""What the soak holds the binary to, as the README states it: the user file's records, the
run's texts and files, its failure numbers and what each host fault may end as."""

import re
import signal

# --- The user file ------------------------------------------------------------------------

RECORD_SIZE = 256
FIELD_OFFSET = 78
FIELD_SIZE = 13
PHONE_SIZE = 12
# The width of a print zone: a comma in a list line goes to the next multiple of it.
ZONE = 14

# --- The texts of a run ---------------------------------------------------------------------

BLOCK_HEAD = b"DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n"
CLOSING_END = b" Press <ANY KEY> to Exit... \r\n"
PROMPT = b"\r\n Please indicate the drive and path\r\n to the main TriBBS subdirectory: "
BANNER = b" Kelvane Pairscan Utility "
BREAK = b"*Break*"
REPORT_LINE = re.compile(
    rb"\r\n([^\r\n]*) in line No line number in module KELPAIR  at address "
    rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")
STDERR_FAILURE = re.compile(rb"^kelpair: (.*) \((\d+)\) at [0-9A-F]{4}:[0-9A-F]{4}: ")
# Standard input ended at the setup prompt: the status is that of the failure before it.
INPUT_ENDED_AT_PROMPT = b"(62) at 0007:0003: "
ANOTHER_RUN = b"kelpair: another run is using the directory "
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"SUMMARY: UndefinedBehaviorSanitizer")
# The status after *Break*.
BREAK_STATUS = 130

# --- Failures -------------------------------------------------------------------------------

MESSAGES = {
    5: b"Illegal function call", 6: b"Overflow", 7: b"Out of memory", 13: b"Type mismatch",
    25: b"Device fault", 52: b"Bad file name or number", 53: b"File not found",
    54: b"Bad file mode", 55: b"File already open", 57: b"Device I/O error", 61: b"Disk full",
    62: b"Input past end of file", 64: b"Bad file name", 67: b"Too many files",
    68: b"Device unavailable", 70: b"Permission denied", 71: b"Disk not ready",
    72: b"Disk-media error", 75: b"Path/File access error", 76: b"Path not found",
}
NUMBERS = {message: number for number, message in MESSAGES.items()}

# The failures an injected errno may end as, whichever host step it hits.
ERRNO_FAILURES = {
    "ENOSPC": {61, 67, 75}, "EDQUOT": {61, 67, 75}, "EIO": {57}, "EACCES": {75},
    "EPERM": {75}, "EROFS": {70}, "EBUSY": {70}, "EMFILE": {53, 67, 75},
    "ENFILE": {53, 67, 75}, "ENOENT": {53, 76}, "ENOTDIR": {76}, "ENXIO": {68},
}
# What a small full file system may make of a run.
FULL_DISK_FAILURES = {61, 67, 75}
# A start housekeeping line that did not take effect ends the run with START_FAILURE at its
# own site, whatever kept it from its effect.
START_LINE_REPORT = re.compile(rb"\(75\) at 0009:002[1-4]: ")
# A file put at one of the run's names after its start stops the open that meets it; the
# prompt that failure brings finds the keys it finds.
PLANTED_FAILURES = {62, 75}
# The failure of a start that stops (a work name there twice, in two letter cases) or of a
# start line that did not take effect.
START_FAILURE = 75
# A run may always meet a file that is open already.
ALREADY_OPEN = 55
# A configuration that brings the setup prompt may also end in one of these.
PROMPT_FAILURES = {55, 64, 68, 76}
INPUT_PAST_END = 62

# --- The run's files ------------------------------------------------------------------------

USER_FILE = "bbs/MWORK/USERS.DAT"
CONFIG_FILE = "KELVANE.CFG"
REPORT = "TWINREP.LST"
REPORT_BACKUP = "TWINREP.BAK"
LIST = "NUMLIST.LST"
LIST_BACKUP = "NUMLIST.BAK"
CHECK_LIST = "PAIRSCAN.LST"
STALE_WORK_FILE = "NUMLIST.DTA"
LOCK_FILE = "KELPAIR.LCK"
OLD_FILES = (REPORT, REPORT_BACKUP, LIST, LIST_BACKUP, STALE_WORK_FILE, CHECK_LIST)
# The names the run may leave, create or remove in its directory; anything else stays.
RUN_NAMES = (CONFIG_FILE, LOCK_FILE) + OLD_FILES
# The start moves these aside, replacing the older backup, and deletes this one.
MOVED_AT_START = ((REPORT, REPORT_BACKUP), (LIST, LIST_BACKUP))
DELETED_AT_START = CHECK_LIST
# The two lists, which a key at the end deletes and a quiet end leaves.
LISTS = (LIST, CHECK_LIST)

# Rules the binary may not follow yet; --pending leaves them out of the count until it does.
PENDING_RULES = {
    "names": "look-alike names (TWINREP.LST.1 and the like) are never taken for work files",
    "modes": "files that hold phone numbers get no permission bit the user file lacks",
    "housekeeping": "a start housekeeping line that did not take effect stops the run",
}

SIGNALS = {"SIGTERM": signal.SIGTERM, "SIGINT": signal.SIGINT, "SIGHUP": signal.SIGHUP,
           "SIGKILL": signal.SIGKILL}
