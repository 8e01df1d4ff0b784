#!/usr/bin/env python3
"""Plants one-line faults in a scratch copy of the tree and checks that the suite catches each.

For every fault in faults.ini: apply it to the scratch copy, rebuild, run the release build's
tests and, unless --quick finds the fault with the tests already, the differential fuzzer
for a few seconds. A fault that neither the tests nor the fuzzer report has survived: the
suite has a gap there, and the run fails. The table says what caught each fault and how long
it took; the last line counts them.
"""

import argparse
import configparser
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def log(message):
    print(message, flush=True)


def run(command, cwd, timeout=None, env=None):
    """Runs a command, returning (exit status, combined output, seconds taken)."""
    start = time.monotonic()
    try:
        done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=timeout, env=env)
        status, output = done.returncode, done.stdout
    except subprocess.TimeoutExpired as expired:
        status = "timeout"
        output = expired.stdout or ""
        if isinstance(output, bytes):
            output = output.decode(errors="replace")
    return status, output, time.monotonic() - start


class Fault:
    def __init__(self, name, section):
        self.name = name
        self.path = section["file"]
        # A fault may span lines: \n in the file stands for a line break.
        self.find = section["find"].replace("\\n", "\n")
        self.plant = section["plant"].replace("\\n", "\n")
        self.why = section.get("why", "")
        # Processor flags (as /proc/cpuinfo names them) without which the code never runs here.
        self.needs = section.get("needs", "").split()


def processor_flags():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


def read_faults(only):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",),
                                       comment_prefixes=("#",), inline_comment_prefixes=None)
    parser.optionxform = str
    parser.read(HERE / "faults.ini", encoding="utf-8")
    faults = [Fault(name, parser[name]) for name in parser.sections()]
    if only:
        faults = [f for f in faults if re.search(only, f.name)]
    return faults


def copy_tree(scratch):
    """The files git tracks, plus changes not yet committed, copied into the scratch tree."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, stdout=subprocess.PIPE, check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = ROOT / name
        if not source.is_file():
            continue  # deleted in the work tree
        target = scratch / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if not target.exists() or target.read_bytes() != source.read_bytes():
            shutil.copy2(source, target)


def failed_tests(output):
    """The names ctest lists as failed, in its order."""
    names = []
    listing = False
    for line in output.splitlines():
        if line.startswith("The following tests FAILED"):
            listing = True
        elif listing:
            match = re.match(r"\s+\d+ - (\S+)", line)
            if match:
                names.append(match.group(1))
            elif line.strip() and not line.startswith(" "):
                listing = False
    return names


# A test of the unchanged tree that takes this long or longer runs after the others.
SLOW_TEST_SECONDS = 1.0


def ctest_escape(name):
    """A test name as a literal in ctest's regular expressions."""
    return re.sub(r"([.\[\]()*+?^$\\|{}])", r"\\\1", name)


class Suite:
    def __init__(self, scratch, jobs, fuzz_seconds):
        self.scratch = scratch
        self.jobs = str(jobs)
        self.fuzz_seconds = fuzz_seconds
        self.fuzzer = scratch / "build/fuzz/fuzz/bufkit_differential_fuzzer"
        self.has_fuzzer = False
        self.slow_tests = []

    def build(self, preset):
        return run(["cmake", "--build", "--preset", preset, "-j", self.jobs], self.scratch)

    def configure(self):
        for preset in ["release"]:
            status, output, _ = run(["cmake", "--preset", preset], self.scratch)
            if status != 0:
                sys.exit(f"configuring {preset} failed:\n{output}")
        clang = shutil.which("clang++-14")
        if clang:
            status, output, _ = run(["cmake", "--preset", "fuzz"], self.scratch)
            self.has_fuzzer = status == 0
        if not self.has_fuzzer:
            log("skipped: the fuzzer column (needs clang-14, libFuzzer and OpenSSL)")

    def ctest(self, *selection):
        # The terminal test drives the console's prompt through tmux and waits on what the
        # screen shows; it proves nothing about the library and is left out.
        return run(["ctest", "--preset", "release", "-j", self.jobs, "--timeout", "120",
                    "--stop-on-failure", "-E", "^console_terminal$", *selection], self.scratch)

    def note_slow_tests(self, output):
        """Remembers the tests of the unchanged tree's run that took a second or more."""
        for match in re.finditer(r"Test +#\d+: (\S+) \.+ +Passed +([\d.]+) sec", output):
            if float(match.group(2)) >= SLOW_TEST_SECONDS:
                self.slow_tests.append(match.group(1))
        if self.slow_tests:
            log(f"the slow tests, run only once the others pass: {', '.join(self.slow_tests)}")

    def test(self):
        """(first failing test or None, seconds)."""
        # A ctest run that stops on the first failure still waits for the tests it has
        # started, and it starts the longest first: a planted fault would wait for the slowest
        # test each time. The slow tests run second, only for a fault the others miss.
        slow = "^(" + "|".join(ctest_escape(name) for name in self.slow_tests) + ")"
        runs = [["-E", slow], ["-R", slow]] if self.slow_tests else [[]]
        seconds = 0.0
        for selection in runs:
            status, output, taken = self.ctest(*selection)
            seconds += taken
            self.last_output = output
            if status != 0:
                break
        if status == 0:
            return None, seconds
        names = failed_tests(output)
        if not names:
            return f"ctest ({status})", seconds
        more = f" and {len(names) - 1} more" if len(names) > 1 else ""
        return names[0] + more, seconds

    def fuzz(self):
        """(True when the fuzzer reported the fault, seconds)."""
        artifacts = self.scratch / "build/mutants-fuzz"
        shutil.rmtree(artifacts, ignore_errors=True)
        (artifacts / "inputs").mkdir(parents=True)
        command = [str(self.fuzzer), f"-max_total_time={self.fuzz_seconds}", "-max_len=4096",
                   "-timeout=10", f"-artifact_prefix={artifacts}/", str(artifacts / "inputs"),
                   str(self.scratch / "fuzz/corpus")]
        status, _, seconds = run(command, self.scratch, timeout=self.fuzz_seconds + 120)
        return status != 0, seconds


def plant(scratch, fault):
    path = scratch / fault.path
    if not path.is_file():
        return None, f"no file {fault.path}"
    text = path.read_text(encoding="utf-8")
    count = text.count(fault.find)
    if count != 1:
        return None, f"the text to replace stands {count} times in {fault.path}"
    path.write_text(text.replace(fault.find, fault.plant), encoding="utf-8")
    return text, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="fuzz only the faults the tests miss, for fewer seconds")
    parser.add_argument("--fuzz-seconds", type=int, default=None,
                        help="seconds of fuzzing per fault (default 60, or 20 with --quick)")
    parser.add_argument("--only", help="plant only the faults whose name matches this regex")
    parser.add_argument("--one-per-layer", action="store_true",
                        help="plant only the first fault of each layer (the part of a name before /)")
    parser.add_argument("--jobs", type=int, default=min(len(os.sched_getaffinity(0)), 8))
    args = parser.parse_args()
    fuzz_seconds = args.fuzz_seconds or (20 if args.quick else 60)

    faults = read_faults(args.only)
    if args.one_per_layer:
        layers = {}
        for fault in faults:
            layers.setdefault(fault.name.split("/")[0], fault)
        faults = list(layers.values())
    scratch = ROOT / "build/mutants/tree"
    scratch.mkdir(parents=True, exist_ok=True)
    copy_tree(scratch)
    suite = Suite(scratch, args.jobs, fuzz_seconds)
    suite.configure()

    log(f"== building the unchanged tree and checking that it passes")
    for preset in ["release"] + (["fuzz"] if suite.has_fuzzer else []):
        status, output, _ = suite.build(preset)
        if status != 0:
            sys.exit(f"the unchanged tree does not build ({preset}):\n{output[-4000:]}")
    caught_by, _ = suite.test()
    if caught_by:
        log(suite.last_output[-6000:])
        sys.exit(f"the unchanged tree fails {caught_by}: fix that before planting faults")
    suite.note_slow_tests(suite.last_output)

    rows = []
    flags = processor_flags()
    skipped = 0
    for fault in faults:
        missing = [flag for flag in fault.needs if flag not in flags]
        if missing:
            skipped += 1
            log(f"{fault.name}: skipped: this processor lacks {' '.join(missing)}")
            continue
        original, problem = plant(scratch, fault)
        if problem:
            rows.append((fault.name, "not planted: " + problem, "", False))
            log(f"{fault.name}: not planted ({problem})")
            continue
        try:
            status, output, _ = suite.build("release")
            if status != 0:
                rows.append((fault.name, "not planted: does not build", "", False))
                log(f"{fault.name}: the planted tree does not build\n{output[-2000:]}")
                continue
            test, test_seconds = suite.test()
            fuzzed, fuzz_seconds_taken = None, 0.0
            if suite.has_fuzzer and (test is None or not args.quick):
                status, output, _ = suite.build("fuzz")
                if status != 0:
                    sys.exit(f"{fault.name}: the fuzz build failed:\n{output[-2000:]}")
                fuzzed, fuzz_seconds_taken = suite.fuzz()
            caught = test is not None or bool(fuzzed)
            found = []
            if test:
                found.append(f"{test} ({test_seconds:.0f} s)")
            if fuzzed:
                found.append(f"fuzzer ({fuzz_seconds_taken:.0f} s)")
            elif fuzzed is False:
                found.append(f"fuzzer missed it in {fuzz_seconds:.0f} s")
            rows.append((fault.name, "; ".join(found) or "nothing", fault.why, caught))
            log(f"{fault.name}: {'caught' if caught else 'SURVIVED'}: {rows[-1][1]}")
        finally:
            (scratch / fault.path).write_text(original, encoding="utf-8")

    # Leave the scratch builds matching the unchanged tree for the next run.
    suite.build("release")

    width = max(len(r[0]) for r in rows) if rows else 5
    log("")
    log(f"{'fault'.ljust(width)}  caught by (time to detection)")
    for name, found, _, _ in rows:
        log(f"{name.ljust(width)}  {found}")
    planted = sum(1 for r in rows if not r[1].startswith("not planted"))
    caught = sum(1 for r in rows if r[3])
    broken = len(rows) - planted
    log("")
    if broken:
        log(f"{broken} faults could not be planted: their lines have changed")
    if skipped:
        log(f"{skipped} faults skipped: their code needs instructions this processor lacks")
    log(f"{planted} planted, {caught} caught, {planted - caught} survived")
    return 0 if caught == planted and not broken else 1


if __name__ == "__main__":
    sys.exit(main())
