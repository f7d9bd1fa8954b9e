#!/usr/bin/env python3
"""The persistence model on small logs: a replacement in the safe order
never loses the photo; each flush left out loses it in some crash state."""

import os
import random
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import persistence_model as model  # noqa: E402

OLD = b"o" * 10000
NEW = b"n" * 9000
DIR = "/r"
SOURCE_INO, NEW_INO = 1, 2

# The steps of one replacement, as the recorder logs them.
CREATE = f"create\t/r/{{src}}_n\t{NEW_INO}"
WRITE = f"write\t/r/{{src}}_n\t{NEW_INO}\t0\t{len(NEW)}\t0"
CLOSE = f"close\t/r/{{src}}_n\t{NEW_INO}"
FSYNC_FILE = f"fsync\t/r/{{src}}_n\t{NEW_INO}\tfile"
RENAME = f"rename\t/r/{{src}}_n\t/r/{{dst}}\t{NEW_INO}"
FSYNC_DIR = "fsync\t/r\t9\tdir"
UNLINK = f"unlink\t/r/{{src}}\t{SOURCE_INO}"

SAFE_SAME_NAME = [CREATE, WRITE, CLOSE, FSYNC_FILE, RENAME, FSYNC_DIR]
SAFE_CONVERSION = [CREATE, WRITE, CLOSE, FSYNC_FILE, RENAME, FSYNC_DIR, UNLINK, FSYNC_DIR]


def losses(steps, src, dst):
    """Crash states in which the photo is neither old under `src` nor new under `dst`."""
    volume = model.Volume({DIR: {src: ("file", SOURCE_INO)}}, {SOURCE_INO: OLD})
    rng = random.Random(1)
    lost = 0
    for cut in range(len(steps) + 1):
        if cut > 0:
            line = steps[cut - 1].format(src=src, dst=dst)
            volume.replay(line.split("\t"), lambda offset, length: NEW[offset:offset + length])
        for _, dirs, read in volume.crash_states(rng, 1000):
            if (model.read_path(dirs, read, f"/r/{src}") != OLD and
                    model.read_path(dirs, read, f"/r/{dst}") != NEW):
                lost += 1
    return lost


class PersistenceModelTest(unittest.TestCase):
    def test_losses_by_sequence(self):
        cases = [
            # name, steps, source, final name, photo can be lost
            ("same name, safe order", SAFE_SAME_NAME, "a.jpg", "a.jpg", False),
            ("conversion, safe order", SAFE_CONVERSION, "s.bmp", "s.jpg", False),
            ("same name, no file flush (close flushes nothing)",
             [s for s in SAFE_SAME_NAME if s != FSYNC_FILE], "a.jpg", "a.jpg", True),
            ("conversion, no directory flush before the removal",
             SAFE_CONVERSION[:5] + SAFE_CONVERSION[6:], "s.bmp", "s.jpg", True),
            ("conversion, source removed before the rename",
             [CREATE, WRITE, FSYNC_FILE, UNLINK, RENAME, FSYNC_DIR], "s.bmp", "s.jpg", True),
        ]
        for name, steps, src, dst, lossy in cases:
            with self.subTest(name):
                self.assertEqual(losses(steps, src, dst) > 0, lossy)

    def test_unflushed_data_is_cut_at_a_block_boundary(self):
        data = model.FileData(b"", bytearray(b"x" * 10000))
        self.assertEqual([len(data.content(c)) for c in model.DATA_CHOICES],
                         [0, 4096, 4096, 8192, 10000])

    def test_a_reused_inode_number_is_another_file(self):
        volume = model.Volume({DIR: {"a.jpg": ("file", SOURCE_INO)}}, {SOURCE_INO: OLD})
        volume.replay(f"unlink\t/r/a.jpg\t{SOURCE_INO}".split("\t"), None)
        volume.replay(f"create\t/r/b_n\t{SOURCE_INO}".split("\t"), None)
        # Nothing flushed: a.jpg may still be found, with its own bytes.
        found = {model.read_path(dirs, read, "/r/a.jpg")
                 for _, dirs, read in volume.crash_states(random.Random(1), 100)}
        self.assertEqual(found - {None}, {OLD})

    def test_a_directory_flush_makes_only_that_directory_durable(self):
        volume = model.Volume({"/r": {}, "/r/sub": {}}, {})
        volume.replay("create\t/r/a\t5".split("\t"), None)
        volume.replay("create\t/r/sub/b\t6".split("\t"), None)
        volume.replay("fsync\t/r/sub\t7\tdir".split("\t"), None)
        self.assertEqual([c.name for c in volume.pending_changes()], ["a"])


if __name__ == "__main__":
    unittest.main()
