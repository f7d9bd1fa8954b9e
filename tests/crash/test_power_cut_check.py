#!/usr/bin/env python3
"""The checker on hand-written logs of one replacement: the new file must be
whole to count, and odd names must not break it."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "power_cut_check.py")


def jpeg(fill, size):
    """A structurally complete JPEG of about `size` bytes."""
    sof = b"\xff\xc0\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00"
    sos = b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00"
    return b"\xff\xd8" + sof + sos + fill * (size - 27) + b"\xff\xd9"


OLD = jpeg(b"o", 9000)
NEW = jpeg(b"n", 7000)


def escape(name):
    """A name as the recorder logs it."""
    return name.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n")


def run_replacement(work, name, new_bytes, garble=False):
    """Replaces photos/NAME by `new_bytes` in the safe order (write, file
    flush, rename, directory flush), logging it by hand; returns the
    checker's exit status and last line."""
    photos = os.path.join(work, b"tree", b"photos")
    os.makedirs(photos)
    path, temp = os.path.join(photos, name), os.path.join(photos, name + b"_n")
    with open(path, "wb") as f:
        f.write(OLD)
    snapshot = os.path.join(work, b"snapshot")
    subprocess.run([sys.executable, CHECKER, "snapshot", os.path.join(work, b"tree"), snapshot],
                   check=True)
    with open(temp, "wb") as f:
        f.write(new_bytes)
    ino = str(os.stat(temp).st_ino).encode()
    os.rename(temp, path)
    with open(os.path.join(work, b"calls.data"), "wb") as f:
        f.write(new_bytes)
    t, p, d = escape(temp), escape(path), escape(photos)
    lines = [[b"create", t, ino],
             [b"write", t, ino, b"0", str(len(new_bytes)).encode(), b"0"],
             [b"fsync", t, ino, b"file"], [b"close", t, ino],
             [b"rename", t, p, ino], [b"fsync", d, b"1", b"dir"]]
    if not new_bytes:
        del lines[1]
    if garble:  # a line the checker cannot read: its own fault, not a loss
        lines[1][3] = b"x"
    with open(os.path.join(work, b"calls.log"), "wb") as f:
        f.write(b"".join(b"\t".join(line) + b"\n" for line in lines))
    result = subprocess.run([sys.executable, CHECKER, "check", "--snapshot", snapshot,
                             "--log", os.path.join(work, b"calls.log"),
                             "--data", os.path.join(work, b"calls.data"),
                             "--photos", photos, "--quiet"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout.decode(errors="replace").strip().splitlines()[-1]


class PowerCutCheckTest(unittest.TestCase):
    def test_the_new_file_counts_only_when_whole(self):
        cases = [
            # name, new file renamed into place, exit status, photos lost
            ("whole", NEW, 0, 0),
            ("truncated", NEW[:3000], 1, 1),
            ("empty", b"", 1, 1),
            ("complete length, no end marker", NEW[:-2] + b"nn", 1, 1),
        ]
        for name, new_bytes, status, lost in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                code, last = run_replacement(os.fsencode(work), b"a.jpg", new_bytes)
                self.assertEqual(code, status, last)
                self.assertTrue(last.endswith(f" crash states, {lost} photos lost"), last)

    def test_any_name_survives_the_log(self):
        for name in [b"caf\xe9.jpg", b"two\nlines.jpg", b"tab\tand\\slash.jpg"]:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                # The replay must end as the tree on disk, names and all.
                code, last = run_replacement(os.fsencode(work), name, NEW)
                self.assertEqual(code, 0, last)
                self.assertTrue(last.endswith(" crash states, 0 photos lost"), last)

    def test_a_fault_of_the_checker_is_a_harness_error(self):
        with tempfile.TemporaryDirectory() as work:
            code, last = run_replacement(os.fsencode(work), b"a.jpg", NEW, garble=True)
        self.assertEqual(code, 2, last)
        self.assertTrue(last.startswith("harness error: "), last)


if __name__ == "__main__":
    unittest.main()
