"""The scratch tree of a run, and what it holds before and after: <root>/work is the working
directory, <root>/bbs/MWORK holds the user file, drive C: is <root>; the other files are
neighbours no run may touch."""

import hashlib
import os

from .rules import CONFIG_FILE, LIST, REPORT, USER_FILE


def in_work(name):
    """The snapshot's path of a file of the working directory."""
    return "work/" + name


def write_file(path, data, mode=0o644):
    with open(path, "wb") as out:
        out.write(data)
    os.chmod(path, mode)


def make_tree(root, plan):
    """Lays out the tree of `plan` under `root`; returns the working directory."""
    work = make_directories(root)
    fill_tree(root, plan)
    return work


def make_directories(root):
    """The tree's directories, for a file system to be mounted on the working directory
    before it is filled; returns the working directory."""
    os.chmod(root, 0o755)
    work = os.path.join(root, "work")
    for directory in (work, os.path.join(root, "bbs"), os.path.join(root, "bbs", "MWORK"),
                      os.path.join(root, "other")):
        os.makedirs(directory, exist_ok=True)
        os.chmod(directory, 0o755)
    return work


def fill_tree(root, plan):
    """The files of `plan` and their neighbours."""
    work = os.path.join(root, "work")
    mwork = os.path.join(root, "bbs", "MWORK")
    if plan.users.data is not None:
        write_file(os.path.join(root, USER_FILE), plan.users.data, plan.users.mode)
    # Neighbours where a wrong path would land: the drive's root, the BBS, another folder.
    for name in (REPORT, LIST, CONFIG_FILE):
        write_file(os.path.join(root, name), b"C: root " + name.encode() + b"\r\n")
        write_file(os.path.join(root, "other", name), b"other " + name.encode() + b"\r\n")
    write_file(os.path.join(root, "bbs", REPORT), b"beside the BBS\r\n")
    write_file(os.path.join(mwork, "USERS.BAK"), b"an old user file\r\n", 0o600)
    files = dict(plan.old)
    files.update(plan.look_alikes)
    if plan.config.data is not None:
        files[CONFIG_FILE] = plan.config.data
    files.update(plan.twins)
    for name, data in files.items():
        try:
            write_file(os.path.join(work, name), data)
        except OSError:
            # A small file system may not take every old file: it is then not there.
            try:
                os.remove(os.path.join(work, name))
            except OSError:
                pass


def digest(data):
    return "<%d bytes, sha1 %s>" % (len(data), hashlib.sha1(data).hexdigest())


def snapshot(root):
    """Every entry under `root`: ("file", bytes, mode, links), ("dir", None, mode) or
    ("link", target, 0); a big file outside the working directory by a digest of it."""
    entries = {}
    for directory, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(directory, name)
            below = os.path.relpath(path, root)
            try:
                info = os.lstat(path)
            except OSError:
                continue
            if os.path.islink(path):
                entries[below] = ("link", os.readlink(path), 0)
            elif os.path.isdir(path):
                entries[below] = ("dir", None, info.st_mode & 0o7777)
            else:
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError as error:
                    data = "<unreadable: %s>" % error
                if len(data) > 1 << 20 and not below.startswith("work" + os.sep):
                    data = digest(data)
                entries[below] = ("file", data, info.st_mode & 0o7777, info.st_nlink)
    return entries


def content(entries, path):
    """The bytes of the file at `path` (a text for one the snapshot could not read or keep
    whole); None when no file is there."""
    entry = entries.get(path)
    return None if entry is None or entry[0] != "file" else entry[1]


def shown(data, most=60):
    if data is None:
        return "absent"
    if isinstance(data, str):
        return data
    return repr(data[:most]) + ("..." if len(data) > most else "")


def tree_changes(before, after, skip=()):
    """What differs between two snapshots, by kind, bytes and mode (not the link count)."""
    changes = []
    for path in sorted(set(before) | set(after)):
        if path in skip:
            continue
        old, new = before.get(path), after.get(path)
        if old == new:
            continue
        if old is None:
            changes.append("created %s" % path)
        elif new is None:
            changes.append("removed %s" % path)
        elif old[:3] != new[:3]:
            changes.append("changed %s (%s, was %s)" % (path, shown(new[1]), shown(old[1])))
    return changes
