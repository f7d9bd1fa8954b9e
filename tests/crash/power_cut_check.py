#!/usr/bin/env python3
"""Crash states of a recorded run, and whether any photo is lost in them.

  power_cut_check.py snapshot ROOT OUT [ROOT OUT...]
      Keeps the tree below ROOT (names, inodes, bytes, links) in OUT, as the
      durable state before the run.
  power_cut_check.py check --snapshot OUT --log LOG --data DATA --photos FOLDER
                           [--per-cut N] [--seed S] [--quiet]
      Replays the recorder's log over the snapshot (persistence_model.py), and
      at every point between two calls builds up to N crash states. Every
      entry of FOLDER at the snapshot is a photo handed to the job; in every
      state it must be found with its original bytes under its original name,
      or complete under its final name: the bytes the run left there, all
      flushed by the file's own fsync, and a whole JPEG. The replay's
      end must match the tree on disk, or the log is incomplete.
      The last line reads "N crash states, M photos lost" (M counts each
      photo once per state it is lost in); the exit status is 0 only when M
      is 0, 1 when photos were lost, 2 when the harness itself failed.
"""

import argparse
import json
import os
import random
import re
import shutil
import sys
from collections import Counter

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import persistence_model as model  # noqa: E402


def walk(root):
    """{folder: {name: node}} and {inode: path} of the tree below root."""
    dirs, files = {}, {}
    for folder, subdirs, names in os.walk(root):
        entries = dirs.setdefault(folder, {})
        for name in subdirs + names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if os.path.islink(path):
                entries[name] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[name] = ("dir",)
            else:
                entries[name] = ("file", st.st_ino)
                files[st.st_ino] = path
    return dirs, files


def take_snapshot(root, out):
    dirs, files = walk(root)
    os.makedirs(os.path.join(out, "blobs"), exist_ok=True)
    for ino, path in files.items():
        shutil.copyfile(path, os.path.join(out, "blobs", str(ino)))
    with open(os.path.join(out, "tree.json"), "w") as f:
        json.dump({"root": root, "dirs": dirs, "files": sorted(files)}, f)


def load_snapshot(out):
    with open(os.path.join(out, "tree.json")) as f:
        tree = json.load(f)
    dirs = {d: {n: tuple(node) for n, node in e.items()} for d, e in tree["dirs"].items()}
    contents = {}
    for ino in tree["files"]:
        with open(os.path.join(out, "blobs", str(ino)), "rb") as f:
            contents[ino] = f.read()
    return tree["root"], dirs, contents


def whole_jpeg(data):
    """Whether `data` is a complete JPEG: SOI first, a frame header, marker
    segments that fit, every scan's entropy data running into the next
    marker, and EOI as the very last two bytes."""
    if data[:2] != b"\xff\xd8":
        return False
    pos, frame = 2, False
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            return False
        marker = data[pos + 1]
        if marker == 0xFF:  # fill byte
            pos += 1
            continue
        if marker == 0xD9:
            return frame and pos + 2 == len(data)
        length = int.from_bytes(data[pos + 2:pos + 4], "big")
        if length < 2 or pos + 2 + length > len(data):
            return False
        frame = frame or marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC9, 0xCA, 0xCB)
        pos += 2 + length
        if marker == 0xDA:  # a scan: entropy data up to the next real marker
            if not frame:
                return False
            while True:
                pos = data.find(b"\xff", pos)
                if pos < 0 or pos + 1 >= len(data):
                    return False
                following = data[pos + 1]
                if following == 0 or 0xD0 <= following <= 0xD7:
                    pos += 2
                    continue
                if following == 0xFF:
                    pos += 1
                    continue
                break
    return pos + 2 == len(data) and data[pos:pos + 2] == b"\xff\xd9" and frame


def read_log(text):
    """The recorder's log (bytes) as lists of fields: names unescaped and
    decoded as the file system's own (any bytes survive)."""
    def unescape(field):
        field = re.sub(rb"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), field)
        return os.fsdecode(field)
    return [[unescape(f) for f in line.split(b"\t")]
            for line in text.split(b"\n") if line.strip()]


ESCAPES = {b"t": b"\t", b"n": b"\n", b"\\": b"\\"}


def shown(path):
    """A file's name for a message: odd bytes and control characters escaped."""
    name = os.fsencode(os.path.basename(path)).decode("utf-8", "backslashreplace")
    return name.replace("\n", "\\n").replace("\t", "\\t")


def replacement_name(path):
    folder, name = os.path.split(path)
    dot = name.rfind(".")
    return os.path.join(folder, (name[:dot] if dot >= 0 else name) + ".jpg")


class Photo:
    def __init__(self, path, dirs, read):
        self.path = path
        node = dirs[os.path.dirname(path)][os.path.basename(path)]
        self.resolved = path
        if node[0] == "link":
            self.resolved = os.path.normpath(os.path.join(os.path.dirname(path), node[1]))
        self.original = model.read_path(dirs, read, path)
        self.final = replacement_name(self.resolved)
        self.new = None  # the bytes of its new file, when the run replaced it
        self.kind = "kept"
        self.names = {self.resolved, self.resolved + "_n", self.final}

    def learn_outcome(self, dirs, read, flushed_whole):
        if model.read_path(dirs, read, self.path) == self.original:
            return
        # The new file counts only when shown whole: the bytes it ends with
        # were all flushed by its own fsync, and they are a complete JPEG.
        # Anything else under the final name (a truncated or empty file
        # renamed into place) leaves the photo lost.
        new = model.read_path(dirs, read, self.final)
        if new is not None and flushed_whole(self.final) and whole_jpeg(new):
            self.new = new
        resolved = os.path.basename(self.resolved)
        if self.resolved != self.path:
            self.kind = "replaced through a link"
        elif not resolved.lower().endswith(".jpg"):
            self.kind = "converted"
        elif self.final != self.resolved:
            self.kind = "replaced, extension in small letters"
        else:
            self.kind = "replaced"

    def found(self, dirs, read):
        if model.read_path(dirs, read, self.path) == self.original:
            return True
        return self.new is not None and model.read_path(dirs, read, self.final) == self.new

    def describe(self, dirs, read):
        def size(path):
            data = model.read_path(dirs, read, path)
            return "missing" if data is None else f"{len(data)} bytes"
        text = f"{shown(self.path)}: {size(self.path)} (was {len(self.original)})"
        if self.final != self.path:
            text += f", {shown(self.final)}: {size(self.final)}"
        if self.new is not None:
            text += f" (new file {len(self.new)} bytes)"
        return text


def compare_with_disk(volume, root):
    """Differences between the replay's end and the tree on disk."""
    dirs, files = walk(root)
    read = volume.current_reader()
    problems = []
    for folder in sorted(set(dirs) | set(volume.current_dirs)):
        seen, replayed = dirs.get(folder, {}), volume.current_dirs.get(folder, {})
        for name in sorted(set(seen) | set(replayed)):
            a, b = seen.get(name), replayed.get(name)
            if b is not None and b[0] == "file":
                b = ("file", b[1][0])  # the inode number, as the disk has it
            if a != b:
                problems.append(f"{os.path.join(folder, name)}: disk {a}, replay {b}")
            elif a[0] == "file":
                with open(files[a[1]], "rb") as f:
                    if f.read() != read(replayed[name][1]):
                        problems.append(f"{os.path.join(folder, name)}: bytes differ")
    return problems


def touched_photos(volume, photos):
    """The photos whose files have something pending at this point."""
    names = set()
    for change in volume.pending_changes():
        names.add(os.path.join(change.directory, change.name))
        if change.from_name:
            names.add(os.path.join(change.directory, change.from_name))
    unflushed = set(volume.unflushed_files())
    for folder, entries in volume.current_dirs.items():
        for name, node in entries.items():
            if node[0] == "file" and node[1] in unflushed:
                names.add(os.path.join(folder, name))
    return [p for p in photos if p.names & names]


def pending_text(volume):
    lines = [c.text for c in volume.pending_changes()]
    for f in volume.unflushed_files().values():
        lines += f.unflushed
    return lines


def show_loss(photo, cut, calls, volume, key, dirs, read):
    """Prints a loss: where the power was cut, what the photo's names hold,
    and the calls pending there (the photo's own first)."""
    after = "\t".join(calls[cut - 1]) if cut else "(before the run)"
    print(f"LOST {shown(photo.path)} at cut {cut} of {len(calls)}, after: {after}")
    print(f"  found {photo.describe(dirs, read)}")
    pending = pending_text(volume)
    own = [line for line in pending if photo.names & set(line.split("\t")[1:3])]
    own_inodes = {int(line.split("\t")[2]) for line in own
                  if line.split("\t")[0] in ("write", "truncate", "meta")}
    kept = ", ".join(f"inode {ino}: " + (choice if choice == "all" else f"first {choice} bytes")
                     for (ino, _), _, _, choice in key[1]
                     if ino in own_inodes)
    print(f"  its unflushed data kept: {kept or 'none pending'}")
    for line in own:
        print(f"  pending: {line}")
    if len(pending) > len(own):
        print(f"  pending: ... and {len(pending) - len(own)} calls on other photos' files")


def check(args):
    root, dirs, contents = load_snapshot(args.snapshot)
    volume = model.Volume(dirs, contents)
    start_read = volume.current_reader()
    photos_dir = os.path.normpath(os.path.abspath(args.photos))
    photos = [Photo(os.path.join(photos_dir, n), volume.current_dirs, start_read)
              for n in sorted(dirs.get(photos_dir, {}))]

    with open(args.log, "rb") as f:
        calls = read_log(f.read())
    side = open(args.data, "rb")

    def data(offset, length):
        side.seek(offset)
        return side.read(length)

    # First the whole run, to learn each photo's outcome and check the log.
    try:
        end = model.Volume(dirs, contents)
        for fields in calls:
            end.replay(fields, data)
    except model.UnsupportedCall as e:
        print(f"harness: the log holds a call the model cannot replay: {e}")
        return 2
    problems = compare_with_disk(end, root)
    if problems:
        print("harness: the replayed run does not end as the tree on disk:")
        print("\n".join("  " + p for p in problems[:20]))
        return 2
    for photo in photos:
        photo.learn_outcome(end.current_dirs, end.current_reader(), end.flushed_whole)

    rng = random.Random(args.seed)
    seen = set()
    states_per_photo = Counter()
    losses = Counter()
    for cut in range(len(calls) + 1):
        if cut > 0:
            volume.replay(calls[cut - 1], data)
        concerned = touched_photos(volume, photos)
        for key, state_dirs, read in volume.crash_states(rng, args.per_cut):
            if key in seen:
                continue
            seen.add(key)
            for photo in concerned:
                states_per_photo[photo.path] += 1
            for photo in photos:
                if photo.found(state_dirs, read):
                    continue
                losses[photo.path] += 1
                if sum(losses.values()) <= args.show:
                    show_loss(photo, cut, calls, volume, key, state_dirs, read)

    if not args.quiet:
        print(f"{len(calls)} calls recorded; crash states in which a photo's files "
              "had something pending:")
        for photo in photos:
            print(f"  {shown(photo.path):<16} {photo.kind:<38}"
                  f" {states_per_photo[photo.path]:>6} states, {losses[photo.path]} lost")
    total = sum(losses.values())
    print(f"{len(seen)} crash states, {total} photos lost")
    return 1 if total else 0


def main():
    # Names need not be UTF-8: print their odd bytes escaped.
    sys.stdout.reconfigure(errors="backslashreplace")
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    snap = sub.add_parser("snapshot")
    snap.add_argument("pairs", nargs="+", metavar="ROOT OUT")
    chk = sub.add_parser("check")
    chk.add_argument("--snapshot", required=True)
    chk.add_argument("--log", required=True)
    chk.add_argument("--data", required=True)
    chk.add_argument("--photos", required=True)
    chk.add_argument("--per-cut", type=int, default=64, help="crash states per cut point")
    chk.add_argument("--seed", type=int, default=1)
    chk.add_argument("--show", type=int, default=10, help="losses printed in full")
    chk.add_argument("--quiet", action="store_true", help="no table per photo")
    args = parser.parse_args()
    if args.command == "snapshot" and len(args.pairs) % 2:
        parser.error("snapshot takes pairs of ROOT and OUT")
    try:
        if args.command == "check":
            return check(args)
        for root, out in zip(args.pairs[::2], args.pairs[1::2]):
            take_snapshot(os.path.normpath(os.path.abspath(root)), out)
        return 0
    except Exception as e:  # a fault of the harness is never a finding
        print(f"harness error: {type(e).__name__}: {e}")
        return 2

if __name__ == "__main__":
    sys.exit(main())
