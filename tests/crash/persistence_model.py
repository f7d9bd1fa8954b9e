"""What a power cut may leave of a folder tree: a strict persistence model.

The recorder's log is replayed call by call. After each call the tree has two
faces: what the program sees (current) and what a power cut is sure to leave
(durable). Between them lie the pending changes: file data not yet flushed,
and directory changes not yet flushed. A crash state is the durable face plus
some of the pending changes, chosen by the rules below.

Rules (each says where real file systems are kinder):

1. Data written to a file is durable only after an fsync or fdatasync of that
   very file. Until then a power cut may leave none of it, part of it cut at a
   block boundary, or all of it; we try none, the first block, half (cut at
   the block boundary at or below half the file), all but the last block,
   and all. Kinder: ext4 (data=ordered) writes a
   file's data before the metadata that names it, and flushes a file replaced
   by rename or truncation (auto_da_alloc); a journal never exposes half of a
   single small write.

2. close() makes nothing durable. Kinder: a few file systems flush on close
   (NFS), none promises it.

3. A change of a directory's entries (create, rename, link, unlink, mkdir,
   rmdir) is durable only after an fsync of that directory (or a sync of the
   whole file system). An fsync of a new file does not make its name durable.
   Kinder: ext4 and XFS commit the file's creation with its fsync, and keep
   the order of directory changes through their journal.

4. The pending changes of a directory may persist in any order: any subset of
   them may be found after the cut, each applied as it was made. Changes
   whose effect is undone by the subset (an unlink of a name whose creation
   did not persist) do nothing. Kinder: journalling file systems persist
   directory changes in the order they were made (a prefix), and a rename is
   atomic on all of them - as it is here: a rename either persisted or not.

5. Metadata set by fchmod, fchown, futimens and extended attributes follows
   rule 1 (durable with the file's fsync); the checker reads only bytes.

6. A file outlives its names: data flushed into a file whose name was
   not (yet) durable is found again once a later rename of it persists.

When few changes are pending all their subsets are tried; otherwise the empty
and the full set, each change alone, each change left out, and random
subsets, bounded per cut point. Likewise each file with unflushed data gets
its own choice of rule 1: all combinations for up to three such files, else
the same choice for all and random mixes.
"""

import itertools
import os
import random
from dataclasses import dataclass, field

BLOCK = 4096
DATA_CHOICES = ("none", "first block", "half", "all but the last block", "all")
ENUMERATE_UP_TO = 6  # pending directory changes whose subsets are all tried


class UnsupportedCall(Exception):
    """The log holds a call the model does not describe."""


@dataclass
class FileData:
    durable: bytes
    current: bytearray
    writes: int = 0  # changes so far: tells apart two versions of equal length
    unflushed: list = field(default_factory=list)  # the calls since its last flush
    flushed: bool = False  # made durable by a flush (or there before the run)

    def kept(self, choice):
        """How much of the current data a choice keeps: "all", or the length
        of the prefix kept over the durable data; equal choices give equal
        states."""
        size = len(self.current)
        if choice == "all":
            return "all"
        cut = {"none": 0, "first block": min(BLOCK, size // BLOCK * BLOCK),
               "half": (size // 2) // BLOCK * BLOCK,
               "all but the last block": max(0, size - 1) // BLOCK * BLOCK}[choice]
        return cut

    def content(self, choice):
        cut = self.kept(choice)
        if cut == "all":
            return bytes(self.current)
        return bytes(self.current[:cut]) + self.durable[cut:]


@dataclass(frozen=True)
class DirChange:
    index: int  # position of the call in the log
    kind: str  # create, rename, link, unlink, mkdir, rmdir
    directory: str
    name: str
    node: tuple  # ("file", inode), ("dir",) or ("link", target)
    from_name: str = ""  # a rename's old name, in the same directory
    text: str = ""


def apply_change(dirs, change):
    """Applies one directory change to `dirs` ({folder: {name: node}})."""
    entries = dirs.setdefault(change.directory, {})
    if change.kind in ("create", "link", "mkdir"):
        entries[change.name] = change.node
        if change.kind == "mkdir":
            dirs.setdefault(os.path.join(change.directory, change.name), {})
    elif change.kind == "rename":
        if entries.get(change.from_name) == change.node:
            del entries[change.from_name]
        entries[change.name] = change.node
    elif change.kind in ("unlink", "rmdir"):
        if entries.get(change.name) == change.node:
            del entries[change.name]


class Volume:
    """The folder tree under replay: durable and current faces."""

    def __init__(self, dirs, contents):
        # dirs: {folder: {name: node}}; contents: {inode: bytes}, both durable.
        # A file is known by (inode, generation): the system hands a freed
        # inode number to the next new file, while a crash state may still
        # name the old one.
        def own(node):
            return ("file", (node[1], 0)) if node[0] == "file" else node
        self.durable_dirs = {d: {n: own(x) for n, x in e.items()} for d, e in dirs.items()}
        self.current_dirs = {d: dict(e) for d, e in self.durable_dirs.items()}
        self.pending = {}  # folder -> [DirChange]
        self.files = {(ino, 0): FileData(c, bytearray(c), flushed=True)
                      for ino, c in contents.items()}
        self.live = {ino: (ino, 0) for ino in contents}  # inode number -> file now
        self.calls = 0

    # --- replaying the log -------------------------------------------------

    def replay(self, fields, data):
        """Applies one log line (split into fields); `data` reads the side store."""
        self.calls += 1
        index, text = self.calls, "\t".join(fields)
        call = fields[0]
        if call == "create":
            ino = int(fields[2])
            generation = self.live[ino][1] + 1 if ino in self.live else 0
            self.live[ino] = (ino, generation)
            self.files[self.live[ino]] = FileData(b"", bytearray())
            self._dir_change(DirChange(index, "create", *_split(fields[1]),
                                       ("file", self.live[ino]), text=text))
        elif call == "write":
            f = self._file(fields[2])
            offset, length, at = int(fields[3]), int(fields[4]), int(fields[5])
            if len(f.current) < offset:
                f.current.extend(bytes(offset - len(f.current)))
            f.current[offset:offset + length] = data(at, length)
            self._unflushed(f, text)
        elif call == "truncate":
            f = self._file(fields[2])
            size = int(fields[3])
            del f.current[size:]
            f.current.extend(bytes(size - len(f.current)))
            self._unflushed(f, text)
        elif call == "meta":
            self._unflushed(self._file(fields[2]), text)
        elif call in ("fsync", "fdatasync"):
            if fields[3] == "dir":
                self._flush_dir(os.path.normpath(fields[1]))
            else:
                f = self._file(fields[2])
                f.durable = bytes(f.current)
                f.unflushed = []
                f.flushed = True
        elif call == "close":
            pass  # rule 2
        elif call in ("rename", "link"):
            (from_dir, from_name), (to_dir, to_name) = _split(fields[1]), _split(fields[2])
            if from_dir != to_dir:
                raise UnsupportedCall("a rename or link across folders: " + text)
            node = self.current_dirs.get(from_dir, {}).get(from_name)
            if node is None:
                raise UnsupportedCall("a rename of a name the model does not know: " + text)
            self._dir_change(DirChange(index, call, to_dir, to_name, node,
                                       from_name if call == "rename" else "", text))
        elif call in ("unlink", "rmdir"):
            directory, name = _split(fields[1])
            node = self.current_dirs.get(directory, {}).get(name)
            if node is None:
                raise UnsupportedCall("removal of a name the model does not know: " + text)
            self._dir_change(DirChange(index, call, directory, name, node, text=text))
        elif call == "mkdir":
            directory, name = _split(fields[1])
            self._dir_change(DirChange(index, "mkdir", directory, name, ("dir",), text=text))
        elif call == "sync":
            for directory in list(self.pending):
                self._flush_dir(directory)
            for f in self.files.values():
                f.durable, f.unflushed, f.flushed = bytes(f.current), [], True
        else:
            raise UnsupportedCall(text)

    def _file(self, inode):
        ino = int(inode)
        if ino not in self.live:
            raise UnsupportedCall(f"a file the model does not know (inode {ino})")
        return self.files[self.live[ino]]

    def _unflushed(self, f, text):
        f.writes += 1
        f.unflushed.append(text)

    def _dir_change(self, change):
        apply_change(self.current_dirs, change)
        self.pending.setdefault(change.directory, []).append(change)

    def _flush_dir(self, directory):
        for change in self.pending.pop(directory, []):
            apply_change(self.durable_dirs, change)

    # --- crash states ---------------------------------------------------------

    def pending_changes(self):
        return sorted((c for cs in self.pending.values() for c in cs), key=lambda c: c.index)

    def unflushed_files(self):
        return {ino: f for ino, f in self.files.items() if f.durable != f.current}

    def crash_states(self, rng, limit):
        """Yields up to `limit` states a power cut may leave now, as
        (key, dirs, read) with read(inode) -> bytes; key tells equal states."""
        changes = self.pending_changes()
        unflushed = self.unflushed_files()
        subsets = _subsets(changes, rng, limit)
        datas = _data_choices(sorted(unflushed), rng)
        # In order of interest, so that a small limit still tries them:
        # everything persisted, with each data choice for all files alike;
        # nothing persisted; then each further subset once, with the data
        # choices in turn; then the remaining combinations in random order.
        candidates = [(0, d) for d in range(min(3, len(datas)))]
        if len(subsets) > 1:
            candidates.append((1, 0))
        candidates += [(i, i % len(datas)) for i in range(2, len(subsets))]
        if len(candidates) < limit:
            taken = set(candidates)
            rest = [(i, d) for i in range(len(subsets)) for d in range(len(datas))
                    if (i, d) not in taken]
            rng.shuffle(rest)
            candidates += rest
        candidates = [(subsets[i], datas[d]) for i, d in candidates]
        for subset, data in candidates[:limit]:
            dirs = {d: dict(e) for d, e in self.durable_dirs.items()}
            for change in subset:
                apply_change(dirs, change)
            key = (tuple(sorted((d, tuple(sorted(e.items()))) for d, e in dirs.items())),
                   tuple(sorted((ino, unflushed[ino].writes, len(unflushed[ino].durable),
                                 unflushed[ino].kept(c)) for ino, c in data.items())))
            yield key, dirs, self._reader(data)

    def _reader(self, data):
        """Reads a file as the state has it: `data` maps an inode with
        unflushed data to its choice; every other file is as written."""
        def read(inode):
            f = self.files.get(inode)
            return None if f is None else f.content(data.get(inode, "all"))
        return read

    def current_reader(self):
        return self._reader({})

    def flushed_whole(self, path):
        """Whether the file now under `path` was flushed with every byte it
        holds now (no change since its last flush)."""
        directory, name = _split(path)
        node = self.current_dirs.get(directory, {}).get(name)
        if node is None or node[0] != "file":
            return False
        f = self.files[node[1]]
        return f.flushed and f.durable == bytes(f.current)


def _split(path):
    path = os.path.normpath(path)
    return os.path.dirname(path), os.path.basename(path)


def _subsets(changes, rng, limit):
    """Subsets of the pending changes, each in log order (rule 4): all and
    none first, then each change alone and each left out (the latest change
    first), then the others, all of them when few, else random ones."""
    n = len(changes)
    if n == 0:
        return [[]]
    latest_first = range(n - 1, -1, -1)
    candidates = [tuple(range(n)), ()]
    candidates += [(i,) for i in latest_first]
    candidates += [tuple(j for j in range(n) if j != i) for i in latest_first]
    if n <= ENUMERATE_UP_TO:
        candidates += [m for k in range(2, n - 1) for m in itertools.combinations(range(n), k)]
    else:
        candidates += [tuple(i for i in range(n) if rng.random() < 0.5) for _ in range(2 * limit)]
    picks, seen = [], set()
    for pick in candidates:
        if pick not in seen:
            seen.add(pick)
            picks.append(pick)
    return [[changes[i] for i in p] for p in picks]


def _data_choices(inodes, rng):
    """Choices of rule 1 for the files with unflushed data ({inode: choice}):
    all combinations when few, else each choice for all alike and random mixes."""
    alike = [{ino: c for ino in inodes} for c in DATA_CHOICES] if inodes else [{}]
    if len(inodes) <= 3:
        mixed = [combo for combo in itertools.product(DATA_CHOICES, repeat=len(inodes))
                 if len(set(combo)) > 1]
        return alike + [dict(zip(inodes, combo)) for combo in mixed]
    return alike + [{ino: rng.choice(DATA_CHOICES) for ino in inodes} for _ in range(6)]


def read_path(dirs, read, path, depth=0):
    """The bytes found under `path` in a state, following symbolic links;
    None when there is no file."""
    directory, name = _split(path)
    node = dirs.get(directory, {}).get(name)
    if node is None or depth > 16:
        return None
    if node[0] == "link":
        target = node[1] if os.path.isabs(node[1]) else os.path.join(directory, node[1])
        return read_path(dirs, read, target, depth + 1)
    if node[0] != "file":
        return None
    return read(node[1])
