"""A file system that keeps only what was flushed, and every state a power cut may leave.

The model is weaker than any file system a host will meet, so that whatever holds here
holds there:
- A file's data and length are durable only from an fsync (or fdatasync) of that file on.
  Of the writes and cuts since then, a power cut keeps any of them, in their order, and
  each kept write may be cut short after any of its bytes: the file holds its flushed
  content with some of its later writes, each whole or a first part of it.
- A folder's names (a file created in it, a rename, a removal) are durable only from an
  fsync of that folder on; an fsync of a file makes none of its names durable. Each change
  since the folder's last fsync is kept or undone on its own, in any combination, and the
  kept ones apply in their order; a rename is one change, whole or undone. Any combination
  covers every prefix of the order the system may write them in (a journal commits a
  prefix), and also the orders a file system without a journal may write them in, so a
  save that passes here needs no ordering of names that its flushes do not enforce.
- A write cut short keeps a first part of its bytes: the explorer's contents are shorter
  than a page, so this is every part a device may keep.
- A folder on a file system held in memory (tmpfs, ramfs) loses everything in it, flushed
  or not.
A file's attributes (mode, owner) are not modelled: the checks are on content and names.
"""

import itertools
import os
import re
import stat

from strace_trace import descriptor, text_argument


def in_memory(path):
    """True when the folder `path` lies on a file system held in memory, as the mount table
    says: the longest mount point above it is a tmpfs or a ramfs."""
    longest, kind = b"", b""
    with open("/proc/self/mountinfo", "rb") as mounts:
        for line in mounts:
            fields, _, source = line.partition(b" - ")
            point = re.sub(rb"\\([0-7]{3})", lambda octal: bytes([int(octal.group(1), 8)]),
                           fields.split()[4])
            above = path == point or path.startswith(point.rstrip(b"/") + b"/")
            if above and len(point) >= len(longest):
                longest, kind = point, source.split()[0]
    return kind in (b"tmpfs", b"ramfs")


class ModelError(Exception):
    """The trace did something the model cannot replay, or disagrees with the system."""


class Inode:
    def __init__(self, ident, content, tracked=True):
        self.ident = ident
        self.durable = content
        self.volatile = content
        self.pending = []  # ("write", offset, bytes) and ("cut", length) since the last fsync
        self.tracked = tracked  # False for a file the model only knows by a descriptor

    def apply(self, content, change):
        if change[0] == "write":
            _, offset, data = change
            return content[:offset].ljust(offset, b"\0") + data + content[offset + len(data):]
        return content[:change[1]].ljust(change[1], b"\0")

    def change(self, change):
        self.volatile = self.apply(self.volatile, change)
        self.pending.append(change)

    def flush(self):
        self.durable = self.volatile
        self.pending = []

    def crash_contents(self):
        """Every content a power cut may leave in this file."""
        contents = {self.durable}
        for change in self.pending:
            if change[0] == "write":
                _, offset, data = change
                variants = [("write", offset, data[:n]) for n in range(1, len(data) + 1)]
            else:
                variants = [change]
            contents |= {self.apply(content, variant)
                         for content in contents for variant in variants}
        return contents


class Folder:
    def __init__(self, path, entries, scanned, memory):
        self.path = path
        self.scanned = scanned  # False: only the names the save made are known
        self.memory = memory  # on a file system in memory: a power cut leaves it empty
        self.durable = dict(entries)  # name -> inode ident
        self.volatile = dict(entries)
        # (change, the number of the call that made it) since the last fsync; a change is
        # ("link", name, ident), ("unlink", name, ident) or ("rename", old, new, ident).
        self.pending = []

    def change(self, change, call_number):
        self.pending.append((change, call_number))
        self.volatile = self.apply(self.volatile, change)

    @staticmethod
    def apply(entries, change):
        entries = dict(entries)
        if change[0] == "link":
            entries[change[1]] = change[2]
        elif change[0] == "unlink":
            if entries.get(change[1]) == change[2]:
                del entries[change[1]]
        else:
            _, old, new, ident = change
            if entries.get(old) == ident:
                del entries[old]
            entries[new] = ident
        return entries

    def flush(self):
        self.durable = dict(self.volatile)
        self.pending = []

    def crash_entries(self):
        """(entries, the changes undone) for every combination of kept changes; None for
        the changes of a folder in memory, which loses all."""
        if self.memory:
            yield {}, [None]
            return
        for kept in itertools.product((True, False), repeat=len(self.pending)):
            entries = self.durable
            for keep, (change, _) in zip(kept, self.pending):
                if keep:
                    entries = self.apply(entries, change)
            yield entries, [pending for keep, pending in zip(kept, self.pending) if not keep]


def describe_change(pending):
    change, call_number = pending
    names = [name.decode(errors="replace") for name in change[1:-1]]
    what = {"link": "the creation of {}", "unlink": "the removal of {}",
            "rename": "the rename of {} to {}"}[change[0]].format(*names)
    return f"{what} (call {call_number})"


class Open:
    def __init__(self, kind, target, append=False):
        self.kind = kind  # "file" (target: an inode ident) or "folder" (target: its path)
        self.target = target
        self.offset = 0
        self.append = append


def _split(path):
    path = os.path.normpath(path)
    return os.path.dirname(path), os.path.basename(path)


class Model:
    """The files of some folders, replaying a save's calls one at a time."""

    def __init__(self, folders, on_memory_file_system=in_memory):
        """Takes the folders' present state from the disk: every name and, for each regular
        file, its content, with hard links and bind mounts sharing one file.
        `on_memory_file_system(path)` tells the folders a power cut empties."""
        self.on_memory_file_system = on_memory_file_system
        self.inodes, self.folders, self.descriptors = {}, {}, {}
        self.created = 0
        self.calls = 0  # the number of the call being replayed, from 1
        for path in folders:
            path = os.fsencode(os.path.normpath(path))
            entries = {}
            for name in os.listdir(path):
                info = os.lstat(os.path.join(path, name))
                ident = (info.st_dev, info.st_ino)
                if stat.S_ISREG(info.st_mode) and ident not in self.inodes:
                    with open(os.path.join(path, name), "rb") as file:
                        self.inodes[ident] = Inode(ident, file.read())
                entries[name] = ident
            self.folders[path] = Folder(path, entries, scanned=True,
                                        memory=on_memory_file_system(path))

    def folder(self, path):
        """The folder at `path`; one the model was not given starts empty of known names."""
        if path not in self.folders:
            self.folders[path] = Folder(path, {}, scanned=False,
                                        memory=self.on_memory_file_system(path))
        return self.folders[path]

    def _path(self, call, at, name):
        """The full path of `name`, relative to the folder of descriptor argument `at`."""
        if name.startswith(b"/"):
            return os.path.normpath(name)
        number, base = at
        if base is None:
            opened = self.descriptors.get(number)
            if opened is None or opened.kind != "folder":
                raise ModelError(f"a name relative to an unknown folder: {call}")
            base = opened.target
        return os.path.normpath(os.path.join(base, name))

    def _file(self, call, number):
        opened = self.descriptors.get(number)
        if opened is None:
            raise ModelError(f"a descriptor the model did not see opened: {call}")
        return opened

    def _tracked_inode(self, call, opened):
        inode = self.inodes[opened.target]
        if not inode.tracked:
            raise ModelError(f"a write to a file outside the explored folders: {call}")
        return inode

    def _open(self, call, at, name, flags):
        # A name of one of the process's own descriptors opens the file that descriptor holds
        # (even one that has lost its name); any other path is taken as the kernel resolved
        # it, through whatever links it holds.
        own = re.fullmatch(rb"/(?:proc/(?:self|thread-self|\d+)|dev)/fd/(\d+)", name)
        if own and int(own.group(1)) in self.descriptors and "O_CREAT" not in flags:
            held = self.descriptors[int(own.group(1))]
            self.descriptors[call.result] = Open(held.kind, held.target)
            return
        path = call.result_path or self._path(call, at, name)
        if "O_DIRECTORY" in flags:
            self.descriptors[call.result] = Open("folder", path)
            return
        folder_path, base = _split(path)
        folder = self.folder(folder_path)
        ident = folder.volatile.get(base)
        if ident is None:
            if "O_CREAT" not in flags:
                if folder.scanned:
                    raise ModelError(f"the system opened a name the model lacks: {call}")
                ident = ("outside", path)  # known only by this descriptor
                self.inodes.setdefault(ident, Inode(ident, b"", tracked=False))
            else:
                self.created += 1
                ident = ("new", self.created)
                self.inodes[ident] = Inode(ident, b"")
                folder.change(("link", base, ident), self.calls)
        elif "O_EXCL" in flags:
            raise ModelError(f"the system created a name the model holds: {call}")
        opened = Open("file", ident, append="O_APPEND" in flags)
        if "O_TRUNC" in flags:
            self._tracked_inode(call, opened).change(("cut", 0))
        self.descriptors[call.result] = opened

    def _write(self, call, opened, data, offset=None):
        inode = self._tracked_inode(call, opened)
        if offset is None:
            offset = len(inode.volatile) if opened.append else opened.offset
            opened.offset = offset + len(data)
        if data:
            inode.change(("write", offset, data))

    def replay(self, call):
        """Applies one call of the trace to the model."""
        self.calls += 1
        name, args = call.name, call.arguments
        if call.failed():
            return  # a failed call changed nothing
        if name in ("open", "openat", "creat"):
            at = descriptor(args[0]) if name == "openat" else (-100, None)
            path = text_argument(args[1] if name == "openat" else args[0])
            flags = "O_CREAT|O_WRONLY|O_TRUNC" if name == "creat" else (
                args[2] if name == "openat" else args[1])
            self._open(call, at, path, set(flags.split("|")))
        elif name == "close":
            self.descriptors.pop(descriptor(args[0])[0], None)
        elif name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in args[1]):
            self.descriptors[call.result] = self._file(call, descriptor(args[0])[0])
        elif name in ("fcntl", "flock") or (name == "mmap" and "MAP_SHARED" not in args[3]):
            pass  # flags, locks and private mappings leave the files as they are
        elif name == "read":
            self._file(call, descriptor(args[0])[0]).offset += call.result
        elif name == "pread64":
            pass
        elif name == "lseek":
            self._file(call, descriptor(args[0])[0]).offset = call.result
        elif name == "write":
            opened = self._file(call, descriptor(args[0])[0])
            self._write(call, opened, text_argument(args[1])[:call.result])
        elif name == "pwrite64":
            opened = self._file(call, descriptor(args[0])[0])
            self._write(call, opened, text_argument(args[1])[:call.result], int(args[3]))
        elif name == "copy_file_range":
            source = self._file(call, descriptor(args[0])[0])
            sink = self._file(call, descriptor(args[2])[0])
            start = int(args[1].strip("[]")) if args[1] != "NULL" else source.offset
            data = self.inodes[source.target].volatile[start:start + call.result]
            if len(data) != call.result:
                raise ModelError(f"a copy of more bytes than the model holds: {call}")
            if args[1] == "NULL":
                source.offset += call.result
            at = int(args[3].strip("[]")) if args[3] != "NULL" else None
            self._write(call, sink, data, at)
        elif name == "ftruncate":
            opened = self._file(call, descriptor(args[0])[0])
            self._tracked_inode(call, opened).change(("cut", int(args[1])))
        elif name in ("fsync", "fdatasync"):
            opened = self._file(call, descriptor(args[0])[0])
            if opened.kind == "folder":
                self.folder(opened.target).flush()
            else:
                self.inodes[opened.target].flush()
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                old = self._path(call, (-100, None), text_argument(args[0]))
                new = self._path(call, (-100, None), text_argument(args[1]))
            else:
                old = self._path(call, descriptor(args[0]), text_argument(args[1]))
                new = self._path(call, descriptor(args[2]), text_argument(args[3]))
            self._rename(call, old, new)
        elif name in ("unlink", "unlinkat"):
            if name == "unlink":
                path = self._path(call, (-100, None), text_argument(args[0]))
            else:
                path = self._path(call, descriptor(args[0]), text_argument(args[1]))
            folder_path, base = _split(path)
            folder = self.folder(folder_path)
            if base not in folder.volatile:
                raise ModelError(f"the system removed a name the model lacks: {call}")
            folder.change(("unlink", base, folder.volatile[base]), self.calls)
        elif name in ("fchmod", "fchown", "fchmodat", "fchownat"):
            pass  # attributes are not modelled
        else:
            raise ModelError(f"a call the model does not replay: {call}")

    def _rename(self, call, old, new):
        (old_folder, old_name), (new_folder, new_name) = _split(old), _split(new)
        source = self.folder(old_folder)
        ident = source.volatile.get(old_name)
        if ident is None:
            raise ModelError(f"the system renamed a name the model lacks: {call}")
        if old_folder == new_folder:
            source.change(("rename", old_name, new_name, ident), self.calls)
        else:  # two folders, each flushed on its own
            source.change(("unlink", old_name, ident), self.calls)
            self.folder(new_folder).change(("link", new_name, ident), self.calls)

    def crash_states(self, matters):
        """Every state a power cut now may leave, as far as the names for which
        `matters(folder, name)` is true go: yields (view, undone), where view maps each
        (folder, name) that matters to its content, and undone lists the folder changes the
        cut undid."""
        folders = list(self.folders.values())
        seen = set()
        for choice in itertools.product(*(list(folder.crash_entries()) for folder in folders)):
            names = {}
            undone = []
            for folder, (entries, lost) in zip(folders, choice):
                undone += [(folder.path, change) for change in lost]
                for name, ident in entries.items():
                    if matters(folder.path, name):
                        names[(folder.path, name)] = ident
            key = tuple(sorted(names.items()))
            if key in seen:
                continue
            seen.add(key)
            keys = sorted(names)
            unknown = [key for key in keys if names[key] not in self.inodes]
            if unknown:  # a link, a folder or a device: no content to check
                raise ModelError(f"no regular file under {unknown[0][1].decode()}")
            options = [sorted(self.inodes[names[key]].crash_contents()) for key in keys]
            for contents in itertools.product(*options):
                yield dict(zip(keys, contents)), undone
