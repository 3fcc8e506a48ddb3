"""The soak's own model of the phone lists and the report, written from their rules (the
README's "The report" and "Files", and how a list line reads back), not from the code: the soak
holds the binary to it."""

import re

from .rules import BLOCK_HEAD, FIELD_OFFSET, FIELD_SIZE, PHONE_SIZE, RECORD_SIZE, ZONE


class ModelUnsure(Exception):
    """The lists read back in a way the model does not follow: the report is not judged."""


def field_phone(field):
    """The phone of a telephone field: leading 0x20 bytes dropped, cut to 12 bytes."""
    start = 0
    while start < len(field) and field[start] == 0x20:
        start += 1
    return field[start:start + PHONE_SIZE]


def list_phone(phone):
    """The phone as the rebuild writes it into the lists: the bytes the lists cannot carry
    (comma, CR, 0x1A, and a double quote where it would open a quoted item) become spaces."""
    out = bytearray()
    leading = True
    for byte in phone:
        if byte in (0x2C, 0x0D, 0x1A):
            out.append(0x20)
        elif byte == 0x22:
            out.append(0x20 if leading else byte)
        else:
            if byte not in (0x00, 0x09, 0x0A, 0x20):
                leading = False
            out.append(byte)
    return bytes(out)


def column_after(text, column=0):
    for byte in text:
        if byte == 0x0D:
            column = 0
        elif byte >= 0x20:
            column = (column + 1) % 256
    return column


def zone_spaces(text):
    return b" " * (ZONE - column_after(text) % ZONE)


def list_line(text, number):
    return text + zone_spaces(text) + b"," + b" %d \r\n" % number


class EndOfList(ModelUnsure):
    """A read met the end of the list before its item began."""


class ItemReader:
    """Read items over the bytes of a text file: the first 0x1A ends it."""

    def __init__(self, data):
        end = data.find(b"\x1a")
        self.data = data if end < 0 else data[:end]
        self.at = 0

    def _skip_spaces(self):
        while self.at < len(self.data) and self.data[self.at] == 0x20:
            self.at += 1

    def _after_cr(self):
        if self.at < len(self.data) and self.data[self.at] == 0x0A:
            self.at += 1

    def _after_item(self):
        self._skip_spaces()
        if self.at >= len(self.data):
            return
        byte = self.data[self.at]
        if byte == 0x2C:
            self.at += 1
        elif byte == 0x0D:
            self.at += 1
            self._after_cr()

    def _collect(self, integer):
        self._skip_spaces()
        if self.at >= len(self.data):
            raise EndOfList("a read meets the end of the list")
        data = self.data
        got = bytearray()
        if not integer and data[self.at] == 0x22:
            self.at += 1
            while self.at < len(data) and data[self.at] != 0x22:
                if data[self.at] != 0:
                    got.append(data[self.at])
                self.at += 1
            if self.at < len(data):
                self.at += 1
            self._after_item()
            return bytes([0x22]) + bytes(got)
        after_lf = False
        while self.at < len(data):
            byte = data[self.at]
            self.at += 1
            if byte == 0x0D:
                if after_lf:
                    after_lf = False
                    continue
                self._after_cr()
                return bytes(got)
            if byte == 0x0A:
                after_lf = True
                if integer:
                    got.append(byte)
                continue
            after_lf = False
            if byte == 0x00:
                continue
            if byte == 0x2C:
                return bytes(got)
            if integer and byte == 0x20:
                self._after_item()
                return bytes(got)
            got.append(byte)
        return bytes(got)

    def text(self):
        got = self._collect(False)
        start = 0
        while start < len(got) and got[start] in (0x20, 0x09, 0x0A):
            start += 1
        got = got[start:]
        if got.startswith(b'"'):
            end = got.find(b'"', 1)
            return got[1:] if end < 0 else got[1:end]
        return got.rstrip(b" ")

    def integer(self):
        got = self._collect(True).lstrip(b" \t\n")
        got = bytes(b for b in got if b not in (0x09, 0x0A, 0x0D))
        if not re.fullmatch(rb"[+-]?[0-9]{1,9}", got):
            raise ModelUnsure("an entry number the model does not read: %r" % got)
        return int(got)


# Bytes that read back as written and end no item: a line of these alone reads as one entry.
PLAIN = frozenset(range(0x21, 0x7F)) - {0x22, 0x2C}


def read_back(text, number):
    """What one list line gives read back: its text and its entry number."""
    if all(byte in PLAIN for byte in text):
        return text, number
    line = list_line(text, number)
    reader = ItemReader(line)
    got = reader.text(), reader.integer()
    if reader.at != len(line):
        raise ModelUnsure("line %d does not read back as one entry" % number)
    return got


def records_of(users):
    """The telephone fields of the whole records of a user file's bytes."""
    if users is None:
        return []
    count = len(users) // RECORD_SIZE
    return [users[k * RECORD_SIZE + FIELD_OFFSET:k * RECORD_SIZE + FIELD_OFFSET + FIELD_SIZE]
            for k in range(count)]


def records_cut_at(users, length):
    """The fields a scan meets when the file was cut to `length` before it read them: every
    record whose field begins inside the file, the last with what is left of its field."""
    fields = []
    k = 0
    while k * RECORD_SIZE + FIELD_OFFSET < length:
        start = k * RECORD_SIZE + FIELD_OFFSET
        fields.append(users[start:min(start + FIELD_SIZE, length)])
        k += 1
    return fields


class Reference:
    """The lists and the pair blocks one scan of `fields` gives."""

    def __init__(self, fields):
        self.texts = [list_phone(field_phone(field)) for field in fields]
        self.list_bytes = b"".join(list_line(t, k) for k, t in enumerate(self.texts, 1))
        entries = [read_back(t, k) for k, t in enumerate(self.texts, 1)]
        self.entries = entries
        groups = {}
        for text, number in entries:
            groups.setdefault(text, []).append(number)
        self.pairs = []  # (outer number, inner number, outer text, inner text)
        for text, number in entries:
            for other in groups[text]:
                if number < other:
                    self.pairs.append((number, other, text, text))

    def blocks(self, most=None):
        """The blocks of the pairs among the first `most` entries (all when None)."""
        return [block_bytes(*pair) for pair in self.pairs if most is None or pair[1] <= most]


def append_start(old):
    """Where appending to a file holding `old` begins: its first 0x1A among the last 128
    bytes, or its end."""
    mark = old.find(b"\x1a", max(0, len(old) - 128))
    return len(old) if mark < 0 else mark


def appended(old, new):
    """The file `old` with `new` appended: the bytes from the start on are overwritten, and
    the file is never shortened."""
    start = append_start(old)
    return old[:start] + new + old[start + len(new):]


def appended_part(data, old, new):
    """How many bytes of `new` the file `data` holds appended to `old` (the rest of `old`
    left where they were not overwritten); None when it is not such a file."""
    start = append_start(old)
    if data[:start] != old[:start]:
        return None
    rest = data[start:]
    if len(data) > len(old):
        return len(rest) if new.startswith(rest) else None
    # The written part is the longest beginning `rest` shares with `new`; after it, old bytes.
    length = 0
    while length < len(rest) and length < len(new) and rest[length] == new[length]:
        length += 1
    return length if rest[length:] == old[start + length:] else None


def read_entries(data, count, start=None, known=()):
    """The entries that `count` reads of (text, number) take from list bytes, and whether all
    of them could be read. Reads that reach `start` exactly take the `known` entries of the
    list that begins there."""
    reader = ItemReader(data)
    got = []
    while len(got) < count:
        if reader.at == start:
            got.extend(known[:count - len(got)])
            return got, len(got) == count
        try:
            got.append((reader.text(), reader.integer()))
        except EndOfList:
            return got, False
    return got, True


def search_blocks(outer, inner):
    """The blocks the search writes over what its passes read, and whether it ends without
    a failure. Every inner pass reads the check copy from its start, so all of them read the
    same entries; one that meets the end of the list fails the first."""
    (rows, rows_whole), (inner_rows, inner_whole) = outer, inner
    groups = {}
    for text, number in inner_rows:
        groups.setdefault(text, []).append(number)
    blocks = []
    for text, number in (rows if inner_whole else rows[:1]):
        for other in groups.get(text, ()):
            if number < other:
                blocks.append(block_bytes(number, other, text, text))
    return blocks, rows_whole and inner_whole


def entry_line(text, number):
    return text + zone_spaces(text) + b" %d \r\n" % number


def block_bytes(outer, inner, outer_text, inner_text):
    return BLOCK_HEAD + entry_line(outer_text, outer) + entry_line(inner_text, inner) + b"\r\n"


def report_problem(report, blocks, complete):
    """None when `report` is whole blocks, the first of `blocks` (all of them when
    `complete`); else what is wrong with it."""
    at = 0
    for index, block in enumerate(blocks):
        if at == len(report):
            if complete:
                return "holds %d of the %d blocks after a normal end" % (index, len(blocks))
            return None
        got = report[at:at + len(block)]
        if got != block:
            if block.startswith(got):
                return "cut inside block %d of %d (%d of its %d bytes)" % (
                    index + 1, len(blocks), len(got), len(block))
            return "block %d differs from the model's: got %r, expected %r" % (
                index + 1, report[at:at + len(block) + 20], block)
        at += len(block)
    if at < len(report):
        return "holds %d bytes beyond the model's %d blocks: %r" % (
            len(report) - at, len(blocks), report[at:at + 120])
    return None


def appended_report_problem(report, old, blocks, complete):
    """None when `report` is the first of `blocks` (all of them when `complete`) appended to
    `old`, the bytes of the report the run found in place (None: it found none); else what is
    wrong with it."""
    if old is None:
        if report is None:
            if complete and blocks:
                return "no TWINREP.LST; the model gives %d blocks" % len(blocks)
            return None
        if report == b"" and complete:
            return "an empty TWINREP.LST after a normal end"
        problem = report_problem(report, blocks, complete)
        return None if problem is None else "TWINREP.LST " + problem
    if report is None:
        return "the TWINREP.LST the run found in place is gone"
    start = append_start(old)
    if report[:start] != old[:start]:
        return "TWINREP.LST does not begin with the old report it was appended to"
    written = b""
    for count in range(len(blocks) + 1):
        if report == old[:start] + written + old[start + len(written):]:
            if complete and count < len(blocks):
                break
            return None
        if count < len(blocks):
            written += blocks[count]
    return "TWINREP.LST is not the old report with the model's blocks appended"


def last_inner_number(report):
    """The highest inner entry number of a report's blocks (0 when none can be read)."""
    best = 0
    for match in re.finditer(rb"PHONE NUMBER  USERS\r\n[^\r\n]*\r\n[^\r\n]* ([0-9]+) \r\n",
                             report):
        best = max(best, int(match.group(1)))
    return best
