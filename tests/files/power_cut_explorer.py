#!/usr/bin/env python3
"""Power cuts at every step of every way the library saves a regular file.

For each strategy and each trigger of the in-place rewrite, a host saves a file under
strace; the save's file-system calls are replayed in a model of a file system that keeps
only what was flushed (weak_persistence.py), and every state a power cut after each call may
leave is checked:
- until the save returns, the target holds its old or its new content whole, or a file
  under a backup's name (".<name>.bufkit-<16 hex digits>.bak", beside the target or in any
  folder the save wrote in) holds the old content whole; and a file under a backup's name
  is always a whole copy of the old content, never a part that a user could restore;
- once it has returned success, the target holds the new content and no backup is left:
  a backup a power cut brings back after a successful save would be taken for a newer copy.
A stream target (a device, a pipe, the host's own descriptor) has no name to replace and
takes the bytes as they come: there is nothing to explore.

Prints one line per strategy with its calls and states, a skip with its reason where the
machine cannot set a trigger up, the first failing state of each fault of each strategy in
full (every one with --all-failures), and a summary line last; exits 1 when a state fails,
77 when strace is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no compiled copies of the modules below in the source tree
import strace_trace  # noqa: E402
from weak_persistence import Model, ModelError, describe_change, in_memory  # noqa: E402

OLD = "the old content of the file, which is longer than the new one\n"
NEW = "the new content, shorter\n"
NOBODY = 65534
# Another user than the saving one, for the file of another owner.
OWNER = 1234
# Where the C library puts temporary files (P_tmpdir), and the library once its backups.
SYSTEM_TEMPORARY_FOLDER = b"/tmp"


class Skip(Exception):
    """The machine cannot set this trigger up; the text says why."""


class Scenario:
    """One strategy or trigger: `prepare(folder)` makes the target in `folder` and answers
    (target's path, the uid to save as or None, an undo for after the save). `failing` is a
    call strace makes fail, as its -e inject takes it, for a save that must recover;
    `memory_folder` a folder that a file system held in memory hides while the save runs."""

    def __init__(self, title, prepare, old=OLD, failing=None, memory_folder=None):
        self.title = title
        self.prepare = prepare
        self.old = old
        self.failing = failing
        self.memory_folder = memory_folder

    def in_memory(self, path):
        """True for a folder whose files a power cut loses while this save runs."""
        hidden = self.memory_folder is not None and (
            path == self.memory_folder or path.startswith(self.memory_folder + b"/"))
        return hidden or in_memory(path)


def write(path, text):
    with open(path, "w", encoding="ascii") as file:
        file.write(text)


def need_root(what):
    if os.geteuid() != 0:
        raise Skip(f"needs root, to {what}")


def one_link(folder):
    target = folder / "report.txt"
    write(target, OLD)
    return target, None, None


def missing(folder):
    return folder / "new.txt", None, None


def hard_link(folder):
    target = folder / "linked.txt"
    write(target, OLD)
    os.link(target, folder / "other-name.txt")
    return target, None, None


def another_owner(folder):
    need_root("give the file to another user and save as a third")
    if shutil.which("setpriv") is None:
        raise Skip("needs setpriv, to save as another user")
    os.chmod(folder, 0o1777)  # a shared sticky folder, as /tmp
    target = folder / "shared.txt"
    write(target, OLD)
    os.chown(target, OWNER, OWNER)
    os.chmod(target, 0o666)
    return target, NOBODY, None


def bind_mount(folder):
    need_root("bind-mount a file")
    source, target = folder / "source.conf", folder / "mounted.conf"
    write(source, OLD)
    write(target, "hidden below the mount\n")
    done = subprocess.run(["mount", "--bind", str(source), str(target)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise Skip(f"mount --bind refused: {done.stderr.strip()}")
    return target, None, lambda: subprocess.run(["umount", str(target)], check=True)


def append_only(folder):
    need_root("make a folder append-only")
    # Its backup goes to the system's temporary folder, which other tests watch for their
    # own leftovers: the name is the explorer's alone.
    target = folder / "power-cut-log.txt"
    write(target, OLD)
    done = subprocess.run(["chattr", "+a", str(folder)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise Skip(f"chattr +a refused: {done.stderr.strip()}")
    return target, None, lambda: subprocess.run(["chattr", "-a", str(folder)], check=True)


def append_only_with_temporary_folder_in_memory(folder):
    need_root("hide the system's temporary folder under a file system in memory")
    if shutil.which("unshare") is None:
        raise Skip("needs unshare, to mount a file system in memory for this save alone")
    if os.fsencode(str(folder)).startswith(SYSTEM_TEMPORARY_FOLDER + b"/"):
        raise Skip("the explored folder lies in the system's temporary folder")
    done = subprocess.run(
        [*strace_trace.in_memory_folder(SYSTEM_TEMPORARY_FOLDER.decode()), "true"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise Skip(f"a private mount of a tmpfs was refused: {done.stderr.strip()}")
    return append_only(folder)


def closed_folder(folder):
    # Root may write any folder: the save runs as nobody, in a folder it may not write.
    as_nobody = os.geteuid() == 0
    if as_nobody and shutil.which("setpriv") is None:
        raise Skip("needs setpriv, to save as a user the folder refuses")
    target = folder / "power-cut-kept-here.txt"  # the explorer's alone, as above
    write(target, OLD)
    if as_nobody:
        os.chown(target, NOBODY, NOBODY)
    os.chmod(folder, 0o555)
    return target, NOBODY if as_nobody else None, lambda: os.chmod(folder, 0o755)


SCENARIOS = [
    Scenario("replace through a temporary file (a file of one link)", one_link),
    Scenario("replace through a temporary file (a missing target)", missing, old=None),
    Scenario("rewrite in place behind a backup (another hard link)", hard_link),
    # The first cut of the file is the rewrite's own: failing it puts the old content back.
    Scenario("rewrite in place behind a backup (another hard link), failing at its cut "
             "(ENOSPC) and putting the old content back", hard_link,
             failing="ftruncate:error=ENOSPC:when=1"),
    Scenario("rewrite in place behind a backup (another user's file)", another_owner),
    Scenario("rewrite in place behind a backup (a bind-mounted file)", bind_mount),
    Scenario("rewrite in place behind a backup (an append-only folder)", append_only),
    Scenario("rewrite in place behind a backup (an append-only folder, with the system's "
             "temporary folder in memory)", append_only_with_temporary_folder_in_memory,
             memory_folder=b"/tmp"),
    Scenario("rewrite in place behind a backup (a folder that takes no new file)",
             closed_folder),
]


def backup_name(target_name):
    return re.compile(re.escape(b"." + target_name + b".bufkit-") + rb"[0-9a-f]{16}\.bak")


def shown(content, old, new):
    if content is None:
        return "absent"
    if content == new:
        return "the new content, whole"
    if old is not None and content == old:
        return "the old content, whole"
    return f"{len(content)} bytes, neither content: {content!r}"


class Exploration:
    def __init__(self, scenario, target, calls, saved, work):
        self.scenario = scenario
        self.work = os.fsencode(work)
        self.folder, self.name = (os.fsencode(part) for part in os.path.split(target))
        self.calls = calls
        self.saved = saved
        self.old = scenario.old.encode() if scenario.old is not None else None
        self.new = NEW.encode()
        self.is_backup = backup_name(self.name)
        self.states = 0
        self.failures = []

    def matters(self, folder, name):
        """The target, and a backup wherever the save put one."""
        if folder == self.folder and name == self.name:
            return True
        return self.is_backup.fullmatch(name) is not None

    def fault(self, view, returned):
        """What is wrong with the state `view`, or None."""
        target = view.get((self.folder, self.name))
        backups = {key: content for key, content in view.items()
                   if key != (self.folder, self.name)}
        if returned and self.saved == 1:
            if target != self.new:
                return "the save has returned success, but the target lacks the new content"
            if backups:
                return "the save has returned success, but a backup is left"
            return None
        if any(content != self.old for content in backups.values()):
            return "a file under a backup's name is no whole copy of the old content"
        if target == self.new or target == self.old:
            return None
        if backups:
            return None
        return "neither the target nor a backup holds a whole content"

    def explore(self, model):
        for point in range(len(self.calls) + 1):
            if point > 0:
                model.replay(self.calls[point - 1])
            returned = point == len(self.calls)
            for view, undone in model.crash_states(self.matters):
                self.states += 1
                problem = self.fault(view, returned)
                if problem:
                    self.failures.append((point, problem, view, undone))

    def describe(self, failure):
        point, problem, view, undone = failure
        after = (f"after call {point} of {len(self.calls)}, "
                 f"{self.calls[point - 1].readable(self.work)}"
                 if point else "before the first call")
        if point == len(self.calls):
            after += f" (the save then returned {self.saved:g})"
        lines = [f"FAILED: {self.scenario.title}: a power cut {after}", f"  {problem}:"]
        target = view.get((self.folder, self.name))
        lines.append(f"  target {self.name.decode()}: {shown(target, self.old, self.new)}")
        for (folder, name), content in sorted(view.items()):
            if (folder, name) != (self.folder, self.name):
                where = "beside the target" if folder == self.folder else \
                    f"in {folder.decode()}"
                lines.append(f"  backup {name.decode()} {where}: "
                             f"{shown(content, self.old, self.new)}")
        for folder, change in undone:
            where = folder[len(self.work):].lstrip(b"/") if folder.startswith(self.work) else folder
            if change is None:
                lines.append(f"  lost: everything in {where.decode()}, a file system in memory")
            else:
                lines.append(f"  undone, not flushed to {where.decode()}: "
                             f"{describe_change(change)}")
        return "\n".join(lines)


def run(scenario, host, library, base, show_calls):
    work = Path(tempfile.mkdtemp(dir=base))
    os.chmod(work, 0o755)
    folder = work / "folder"
    folder.mkdir()
    undo = None
    try:
        target, run_as, undo = scenario.prepare(folder)
        model = Model([folder], on_memory_file_system=scenario.in_memory)
        inside = (strace_trace.in_memory_folder(scenario.memory_folder.decode())
                  if scenario.memory_folder else ())
        calls, saved = strace_trace.trace_save(host, library, target, NEW, work, run_as,
                                               scenario.failing, inside)
        if undo:
            undo()
            undo = None
        if show_calls:
            for number, call in enumerate(calls, 1):
                print(f"  {number:3} {call.readable(os.fsencode(work))}")
        exploration = Exploration(scenario, target, calls, saved, work)
        exploration.explore(model)
        return exploration
    finally:
        if undo:
            undo()
        shutil.rmtree(work, ignore_errors=True)


def durable_folder():
    """A folder for the explored targets that keeps its files through a power cut and lies
    outside the system's temporary folder, which one save hides: /var/tmp, else the
    temporary folder the environment names."""
    for candidate in ("/var/tmp", tempfile.gettempdir()):
        if os.path.isdir(candidate) and not in_memory(os.fsencode(os.path.realpath(candidate))):
            return candidate
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="the built libbufkit.so")
    parser.add_argument("--host", required=True, help="the built bufkit_power_cut_host")
    parser.add_argument("--only", help="explore only the strategies whose title matches this")
    parser.add_argument("--show-calls", action="store_true", help="print each traced save's calls")
    parser.add_argument("--all-failures", action="store_true",
                        help="print every failing state, not only the first of each fault")
    args = parser.parse_args()
    if shutil.which("strace") is None:
        print("skipped: the power-cut explorer (needs strace)")
        return 77
    durable = durable_folder()
    if durable is None:
        print("skipped: the power-cut explorer (no temporary folder on a durable file system)")
        return 77
    base = os.path.realpath(tempfile.mkdtemp(prefix="bufkit-power-cut-", dir=durable))
    os.chmod(base, 0o755)  # the saves that run as nobody reach their folders through it
    # The host and library run from copies beside the explored folders: where the build lies
    # in the system's temporary folder, a scenario that hides that folder would hide them too.
    library = shutil.copy2(args.library, os.path.join(base, os.path.basename(args.library)))
    host = shutil.copy2(args.host, os.path.join(base, os.path.basename(args.host)))
    explored = skipped = failing = broken = calls = states = 0
    try:
        for scenario in SCENARIOS:
            if args.only and not re.search(args.only, scenario.title):
                continue
            try:
                exploration = run(scenario, host, library, base, args.show_calls)
            except Skip as reason:
                print(f"skipped: power cuts in {scenario.title}: {reason}")
                skipped += 1
                continue
            except (ModelError, RuntimeError, ValueError) as problem:
                print(f"FAILED: {scenario.title}: the trace could not be explored: {problem}")
                broken += 1
                continue
            explored += 1
            calls += len(exploration.calls)
            states += exploration.states
            verdict = (f"{len(exploration.failures)} failing" if exploration.failures
                       else "every one whole")
            print(f"{scenario.title}: saved {exploration.saved:g}, {len(exploration.calls)} "
                  f"calls, {exploration.states} states, {verdict}")
            if exploration.failures:
                failing += 1
                first_of_each_fault = {}
                for failure in exploration.failures:
                    first_of_each_fault.setdefault(failure[1], failure)
                shown = exploration.failures if args.all_failures else \
                    first_of_each_fault.values()
                for failure in shown:
                    print(exploration.describe(failure))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"power cuts in {explored + skipped + broken} ways of saving: {explored} explored, "
          f"{skipped} skipped, {failing + broken} failing; {calls} calls, {states} states")
    return 1 if failing or broken or explored == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
