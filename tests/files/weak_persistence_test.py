#!/usr/bin/env python3
"""The rules of the power-cut explorer's file system, each on a few calls written as strace
prints them: what a power cut may keep of unflushed writes and of unflushed names, and
what it may not undo once flushed. A weaker rule here would let a save that loses data
pass the explorer."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no compiled copies of the modules below in the source tree
import strace_trace  # noqa: E402
from weak_persistence import Model, ModelError  # noqa: E402


def hexed(text):
    return "".join(f"\\x{byte:02x}" for byte in os.fsencode(text))


class Trace:
    """Writes calls in strace's -f -y -xx form over one folder and replays them."""

    def __init__(self, folder, in_memory=False):
        self.folder = folder
        self.model = Model([folder], on_memory_file_system=lambda path: in_memory)

    def at(self, number, name=""):
        return f"{number}<{hexed(os.path.join(self.folder, name) if name else self.folder)}>"

    def call(self, text):
        (call,) = strace_trace.parse([f"100 {text}\n"])
        self.model.replay(call)

    def open_folder(self, number):
        self.call(f'openat(AT_FDCWD<{hexed("/")}>, "{hexed(self.folder)}", '
                  f"O_RDONLY|O_DIRECTORY) = {self.at(number)}")

    def create(self, folder_number, number, name):
        self.call(f'openat({self.at(folder_number)}, "{hexed(name)}", '
                  f"O_WRONLY|O_CREAT|O_EXCL, 0600) = {self.at(number, name)}")

    def open_file(self, folder_number, number, name):
        self.call(f'openat({self.at(folder_number)}, "{hexed(name)}", O_WRONLY) = '
                  f"{self.at(number, name)}")

    def write(self, number, name, data):
        self.call(f'write({self.at(number, name)}, "{hexed(data)}", {len(data)}) = {len(data)}')

    def states(self):
        """Every state a power cut now may leave: {name: content} for each."""
        folder = os.fsencode(self.folder)
        return {tuple(sorted((name.decode(), content) for (_, name), content in view.items()))
                for view, _ in self.model.crash_states(lambda where, name: where == folder)}


class WeakPersistenceTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = os.path.realpath(self.scratch.name)
        with open(os.path.join(self.folder, "f"), "wb") as file:
            file.write(b"old")
        self.trace = Trace(self.folder)
        self.trace.open_folder(3)

    def tearDown(self):
        self.scratch.cleanup()

    def test_an_unflushed_write_is_lost_cut_short_or_kept(self):
        self.trace.open_file(3, 4, "f")
        self.trace.write(4, "f", "new!")
        self.assertEqual({(("f", content),) for content in (b"old", b"nld", b"ned", b"new",
                                                             b"new!")},
                         self.trace.states())

    def test_a_flushed_write_stays(self):
        self.trace.open_file(3, 4, "f")
        self.trace.write(4, "f", "new!")
        self.trace.call(f'fsync({self.trace.at(4, "f")}) = 0')
        self.assertEqual({(("f", b"new!"),)}, self.trace.states())

    def test_any_of_the_unflushed_writes_are_kept(self):
        self.trace.open_file(3, 4, "f")
        self.trace.write(4, "f", "ab")
        self.trace.write(4, "f", "cd")  # at offset 2
        self.assertIn((("f", b"olcd"),), self.trace.states())  # the first lost
        self.assertIn((("f", b"abc"),), self.trace.states())  # the second cut short

    def test_an_unflushed_cut_may_be_lost(self):
        self.trace.open_file(3, 4, "f")
        self.trace.call(f'ftruncate({self.trace.at(4, "f")}, 1) = 0')
        self.assertEqual({(("f", b"old"),), (("f", b"o"),)}, self.trace.states())

    def test_unflushed_names_are_undone_in_any_combination(self):
        self.trace.create(3, 4, "a")
        self.trace.create(3, 5, "b")
        self.trace.call(f'unlinkat({self.trace.at(3)}, "{hexed("f")}", 0) = 0')
        names = {tuple(name for name, _ in state) for state in self.trace.states()}
        self.assertEqual({(), ("a",), ("b",), ("f",), ("a", "b"), ("a", "f"), ("b", "f"),
                          ("a", "b", "f")}, names)

    def test_a_rename_is_whole_or_undone_until_its_folder_is_flushed(self):
        self.trace.create(3, 4, "t")
        self.trace.write(4, "t", "new")
        self.trace.call(f'fsync({self.trace.at(4, "t")}) = 0')
        self.trace.call(f'renameat({self.trace.at(3)}, "{hexed("t")}", {self.trace.at(3)}, '
                        f'"{hexed("f")}") = 0')
        self.assertEqual({(("f", b"old"),), (("f", b"old"), ("t", b"new")), (("f", b"new"),)},
                         self.trace.states())
        self.trace.call(f"fsync({self.trace.at(3)}) = 0")
        self.assertEqual({(("f", b"new"),)}, self.trace.states())

    def test_a_file_flush_makes_none_of_its_names_durable(self):
        self.trace.create(3, 4, "t")
        self.trace.write(4, "t", "new")
        self.trace.call(f'fsync({self.trace.at(4, "t")}) = 0')
        self.assertIn((("f", b"old"),), self.trace.states())

    def test_a_failed_call_changes_nothing(self):
        self.trace.call(f'renameat({self.trace.at(3)}, "{hexed("f")}", {self.trace.at(3)}, '
                        f'"{hexed("g")}") = -1 EBUSY (Device or resource busy)')
        self.assertEqual({(("f", b"old"),)}, self.trace.states())

    def test_a_folder_in_memory_loses_even_its_flushed_files(self):
        self.trace = Trace(self.folder, in_memory=True)
        self.trace.open_folder(3)
        self.trace.open_file(3, 4, "f")
        self.trace.call(f'fsync({self.trace.at(4, "f")}) = 0')
        self.assertEqual({()}, self.trace.states())

    def test_a_call_it_cannot_replay_is_refused(self):
        self.trace.open_file(3, 4, "f")
        with self.assertRaises(ModelError):
            self.trace.call(f'fallocate({self.trace.at(4, "f")}, 0, 0, 4096) = 0')


if __name__ == "__main__":
    unittest.main()
