#!/usr/bin/env python3
"""Checks the release in build/dist/ as a user meets it (run after tools/package.sh).

  check_release.py [platform ...]   those platforms; all seven when none is named
  check_release.py --built          the platforms whose build directory exists

SHA256SUMS must list exactly the archives and match each. Every archive is unpacked with
Python's zipfile or tarfile, as many users and tools unpack, and its tree checked: the
files a user needs, no symbolic link in any zip, the console executable, stripped binaries
whose .debug file in the debug zip is the one they name, the version in every Windows
binary's version resource and in every Linux library's soname. Then each library is loaded
from the unpacked trees by a host built for its platform (bufkit_release_host: every export
by name, buffer_create, md5_result), run natively, under Wine in a fresh prefix per
bitness, or under the build's emulator (qemu-user for ARM), and each console is run from
the unpacked tree, where it finds the library by itself. On Linux a C host linked with
-lbufkit against the unpacked tree runs as well, and one linked with libbufkit.a, built with the target's C compiler (cc, or
clang and lld for the ARM triples). The wasm archive's loader is imported from its unpacked
tree by node, which loads both modules and makes the README's calls with real files. Every
README.txt is read for what it must not say (what only other archives hold), and its
examples ("$ command" or "> command" with the output below) are run from the unpacked
tree where that archive's programs run.

Each platform's wheel and the npm package are opened and their files compared with the
repository's and with the libraries of the archives; bindings/check.sh --release then
installs those of this machine's platform and runs them.
"""

import base64
import hashlib
import json
import os
import pathlib
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

import platforms as P

COMMON_FILES = ["README.txt", "CHANGELOG.md", "LICENSE", "include/bufkit.h",
                "include/bufkit_exports.inc", "docs/api.md", "docs/hosts.md"]
# The library and the console of each kind of platform in its own tree, and the other
# files a user of that tree needs.
BINARIES = {"linux": ("lib/libbufkit.so", "bin/bufkit-console"),
            "windows": ("bin/bufkit.dll", "bin/bufkit-console.exe")}
OTHER_FILES = {
    "linux": ["lib/cmake/bufkit/bufkitConfig.cmake", "lib/pkgconfig/bufkit.pc", "lib/libbufkit.a"],
    "windows": ["lib/bufkit.lib", "lib/bufkit.def", "lib/libbufkit.dll.a",
                "lib/cmake/bufkit/bufkitConfig.cmake"],
}
COMMON_FILES += P.BINDING_FILES
DIGEST = "0881f4bfc669061838d6a099b6b4b322"
# The README's calls through the unpacked bufkit.mjs, with both modules; run by node from a
# scratch folder, with the tree's folder as its argument.
WASM_HOST = """
const { pathToFileURL } = require('node:url');
import(pathToFileURL(process.argv[1] + '/bufkit.mjs').href).then(async ({ loadWasm }) => {
  for (const simd of [false, true]) {
    const bufkit = await loadWasm({ simd });
    const id = bufkit.buffer_create();
    bufkit.buffer_write_int32(id, 258);
    bufkit.buffer_write_string(id, Buffer.from('ab'));
    bufkit.buffer_writetofile(id, Buffer.from('x.bin'));
    bufkit.md5_begin();
    bufkit.md5_readfile(Buffer.from('x.bin'));
    bufkit.md5_end();
    console.log(bufkit.module, bufkit.md5_result().toString());
  }
});
"""

failures = []


def fail(message):
    failures.append(message)
    print(f"FAILED: {message}", flush=True)


def capture(command, env=None):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            env=env, errors="replace")
    return result.returncode, result.stdout + result.stderr


# -- checksums and unpacking --------------------------------------------------------------

def check_sums(dist, expected):
    listed = {}
    for line in (dist / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split("  ", 1)
        listed[name] = digest
    present = sorted(p.name for p in dist.iterdir() if p.name != "SHA256SUMS")
    if sorted(listed) != present:
        fail(f"SHA256SUMS lists {sorted(listed)}, the folder holds {present}")
    for name in expected:
        if name not in listed:
            fail(f"{name} is missing from the release")
    for name, digest in listed.items():
        path = dist / name
        if path.exists() and hashlib.sha256(path.read_bytes()).hexdigest() != digest:
            fail(f"{name}: SHA-256 differs from SHA256SUMS")
    print(f"checksums: {len(listed)} archives match SHA256SUMS")


def unpack_zip(archive, dest):
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            mode = info.external_attr >> 16
            if stat.S_ISLNK(mode):
                fail(f"{archive.name}: {info.filename} is a symbolic link")
            elif not info.is_dir() and (info.create_system != 3 or not stat.S_ISREG(mode)):
                fail(f"{archive.name}: {info.filename} records no Unix file mode")
        z.extractall(dest)
        # zipfile drops the modes; apply the recorded ones, as unzip does.
        for info in z.infolist():
            if not info.is_dir():
                os.chmod(dest / info.filename, (info.external_attr >> 16) & 0o777)


def unpack_tar(archive, dest):
    with tarfile.open(archive) as tar:
        if hasattr(tarfile, "data_filter"):
            tar.extractall(dest, filter="data")
        else:
            tar.extractall(dest)


def unpack(archive, scratch):
    dest = scratch / archive.name
    dest.mkdir()
    (unpack_zip if archive.suffix == ".zip" else unpack_tar)(archive, dest)
    return dest


# -- the unpacked trees -------------------------------------------------------------------

def check_files(label, root, names):
    for name in names:
        if not (root / name).is_file():
            fail(f"{label}: {name} is missing")
    if (root / "CHANGELOG.md").is_file() and \
            (root / "CHANGELOG.md").read_bytes() != (P.ROOT / "CHANGELOG.md").read_bytes():
        fail(f"{label}: CHANGELOG.md is not the repository's")
    readme = root / "README.txt"
    if readme.is_file() and re.search("@[A-Z_]+@", readme.read_text()):
        fail(f"{label}: README.txt has an unfilled placeholder")


def check_changelog(version):
    """The archives' CHANGELOG.md releases the version they carry: its first version
    heading, below the Unreleased one, is this version's."""
    headings = re.findall(r"^## (.+)$", (P.ROOT / "CHANGELOG.md").read_text(), re.M)
    released = [h for h in headings if h != "Unreleased"]
    if not released or not re.fullmatch(rf"{re.escape(version)} - \d{{4}}-\d\d-\d\d", released[0]):
        fail(f"CHANGELOG.md: the first released section is {released[:1]}, not "
             f"'{version} - <date>' (CMakeLists.txt's version)")


def check_executable(label, path):
    if path.exists() and not os.stat(path).st_mode & stat.S_IXUSR:
        fail(f"{label}: {path.name} is not executable")


def sections(info, binary):
    _, out = capture([info["objdump"], "-h", binary])
    return re.findall(r"^\s*\d+\s+(\S+)\s", out, re.M)


def check_stripped(info, tree, name, debug_tree):
    """The binary tree/name has no symbols or debug sections left, and its .gnu_debuglink
    names the .debug file that the debug zip holds at the same place, with its CRC."""
    binary = (tree / name).resolve()
    label = f"{tree.name}/{binary.relative_to(tree.resolve())}"
    names = sections(info, binary)
    if not names:
        fail(f"{label}: {info['objdump']} lists no sections")
        return
    debug_sections = [n for n in names if n.startswith((".debug", ".zdebug"))]
    if debug_sections:
        fail(f"{label}: not stripped, still has {', '.join(debug_sections)}")
    _, symbols = capture([info["objdump"], "-t", binary])
    table = symbols.split("SYMBOL TABLE:", 1)[-1].strip()
    if table and table != "no symbols":
        fail(f"{label}: not stripped, still has a symbol table")
    with tempfile.TemporaryDirectory() as scratch:
        link = pathlib.Path(scratch) / "debuglink"
        status, out = capture([info["objcopy"], f"--dump-section=.gnu_debuglink={link}",
                               binary, pathlib.Path(scratch) / "copy"])
        if status != 0 or not link.exists():
            fail(f"{label}: names no .debug file (no .gnu_debuglink)")
            return
        raw = link.read_bytes()
    debug_name = raw.split(b"\0", 1)[0].decode()
    debug = debug_tree / pathlib.Path(name).parent / debug_name
    if not debug.is_file():
        fail(f"{label}: the debug zip lacks {debug.relative_to(debug_tree.parent)}")
    elif zlib.crc32(debug.read_bytes()) != int.from_bytes(raw[-4:], "little"):
        fail(f"{label}: {debug_name} in the debug zip is not the file it was stripped into")


def check_version(platform, info, tree):
    version = P.version()
    if P.is_windows(platform):
        for name in ("bin/bufkit.dll", "bin/bufkit-console.exe"):
            status, out = capture(["cmake", f"-DFILE={tree / name}", f"-DWINDRES={info['windres']}",
                                   f"-DVERSION={version}", "-P",
                                   P.ROOT / "cmake" / "check_version_resource.cmake"])
            if status != 0:
                fail(f"{platform}: {name}: {out.strip()}")
    else:
        real = tree / "lib" / f"libbufkit.so.{version}"
        if not real.is_file() or real.is_symlink():
            fail(f"{platform}: lib/libbufkit.so.{version} is not the library file")
        major = version.split(".")[0]
        for link, target in (("libbufkit.so", f"libbufkit.so.{major}"),
                             (f"libbufkit.so.{major}", f"libbufkit.so.{version}")):
            path = tree / "lib" / link
            if not path.is_symlink() or os.readlink(path) != target:
                fail(f"{platform}: lib/{link} is not a symbolic link to {target}")
        _, out = capture([info["objdump"], "-p", real])
        if not re.search(rf"SONAME\s+libbufkit\.so\.{major}\n", out):
            fail(f"{platform}: the soname of libbufkit.so.{version} is not libbufkit.so.{major}")


# -- README.txt: what it says, and its examples run ---------------------------------------

# What a kind of archive's README.txt must not speak of: what only other archives hold.
NOT_IN_README = {
    "linux": ["bufkit.dll", "KERNEL32"],
    "windows": ["libbufkit.so", "glibc"],
    "wasm": ["libbufkit.so", "bufkit.dll", "LuaJIT", "C#", "this archive's library"],
}
# The platform whose programs the all-platforms zip's README.txt examples run.
ALL_ZIP_EXAMPLES_PLATFORM = "linux-x86_64"


def readme_examples(text):
    """The examples of a README.txt: each line "  $ command" (a POSIX shell's) or
    "  > command" (Windows'), with the lines of output below it."""
    examples, current = [], None
    for line in text.splitlines():
        match = re.match(r"  ([$>]) (.+)$", line)
        if match:
            current = (match.group(1), match.group(2), [])
            examples.append(current)
        elif current is not None and line.startswith("  ") and line.strip():
            current[2].append(line.strip())
        else:
            current = None
    return examples


def this_machine():
    """The Linux platform whose programs run natively here, or None."""
    if not sys.platform.startswith("linux"):
        return None
    return next((p for p, m in P.WHEEL_MACHINES.items() if m == os.uname().machine), None)


def check_readme(label, tree, kind, runs_on, runner=None):
    """The archive's README.txt speaks of nothing that only other archives hold, and each of
    its examples, run from the unpacked tree, prints what the README shows. Shell examples
    run where runs_on (a platform, or None for any) runs natively, Windows' under the
    runner."""
    text = (tree / "README.txt").read_text()
    for phrase in NOT_IN_README.get(kind, []):
        if phrase in text:
            fail(f"{label}: README.txt speaks of {phrase!r}, which this archive does not hold")
    examples = readme_examples(text)
    if not examples:
        fail(f"{label}: README.txt shows no example")
    shell = [example for example in examples if example[0] == "$"]
    if shell and runs_on is not None and runs_on != this_machine():
        print(f"skipped: {label}: README.txt's {len(shell)} shell examples (they run on {runs_on})")
        examples = [example for example in examples if example[0] != "$"]
    for prompt, command, expected in examples:
        if prompt == ">":
            if runner is None or not runner.usable():
                continue  # the runner said why
            program, _, arguments = command.partition(" ")
            status, out = runner.run(tree / program.replace("\\", "/"), *shlex.split(arguments),
                                     cwd=tree)
        else:
            tool = next(word for word in shlex.split(command) if "=" not in word)
            if not ((tree / tool).is_file() if "/" in tool else shutil.which(tool)):
                require_or_skip(f"{label}: README.txt's example {command} (needs {tool})")
                continue
            result = subprocess.run(["bash", "-c", command], cwd=tree, capture_output=True,
                                    text=True, timeout=120)
            status, out = result.returncode, result.stdout + result.stderr
        if status != 0 or out.split() != " ".join(expected).split():
            fail(f"{label}: README.txt's example {command} gave exit {status}: {out.strip()!r}, "
                 f"not {' '.join(expected)!r}")
        else:
            print(f"{label}: README.txt's example runs: {command}")


# -- running what was unpacked ------------------------------------------------------------

class Runner:
    """Runs a program built for one platform: natively, under Wine in a prefix of its own
    made for this check, or under the emulator the platform's build names. A new Wine
    prefix takes seconds to make, so it is started at once and waited for at first use."""

    def __init__(self, platform, info, scratch):
        self.platform = platform
        self.boot = None
        self.env = dict(os.environ)
        self.prefix = list(info["emulator"])
        tools = ["wineboot", "wineserver"] if P.is_windows(platform) else []
        missing = [t for t in self.prefix[:1] + tools if shutil.which(t) is None]
        self.ready = not missing
        if missing:
            reason = f"{platform}: loading from the unpacked trees (needs {', '.join(missing)})"
            if os.environ.get("BUFKIT_REQUIRE_ALL_TARGETS") == "1":
                fail(f"{reason} is required here")
            else:
                print(f"skipped: {reason}")
        elif P.is_windows(platform):
            self.env.update(WINEPREFIX=str(scratch / f"wine-{info['pointer_bits']}"),
                            WINEARCH="win64" if info["pointer_bits"] == 64 else "win32",
                            WINEDEBUG="-all")
            # A persistent server, so that each program does not start Wine afresh.
            self.boot = subprocess.Popen(["sh", "-c", "wineboot --init && wineserver --wait && "
                                          "wineserver -p >/dev/null 2>&1"],
                                         env=self.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, errors="replace")

    def usable(self):
        if self.boot is not None:
            out, _ = self.boot.communicate()
            if self.boot.returncode != 0:
                fail(f"{self.platform}: a fresh Wine prefix could not be made: {out.strip()}")
                self.ready = False
            self.boot = None
        return self.ready

    def run(self, *command, cwd=None, library_path=None):
        """Runs command; library_path, when given, is where the program's loader looks
        first (set for the emulated program only, not for the emulator)."""
        prefix, env = self.prefix, self.env
        if library_path is not None and prefix:
            prefix = prefix[:1] + ["-E", f"LD_LIBRARY_PATH={library_path}"] + prefix[1:]
        elif library_path is not None:
            env = dict(env, LD_LIBRARY_PATH=str(library_path))
        # Output goes to a file, not a pipe: Wine's services inherit it and outlive the
        # program, and a pipe would stay open until they end.
        with tempfile.TemporaryFile() as out:
            status = subprocess.run(prefix + [str(part) for part in command], cwd=cwd,
                                    env=env, stdout=out, stderr=out).returncode
            out.seek(0)
            return status, out.read().decode(errors="replace").replace("\r\n", "\n")

    def close(self):
        if self.boot is not None:
            self.boot.communicate()
        if "WINEPREFIX" in self.env:
            capture(["wineserver", "-k"], self.env)


def check_loads(runner, info, library, label):
    status, out = runner.run(info["host"], library)
    if status != 0 or DIGEST not in out:
        fail(f"{label}: loading {library.name} failed (exit {status}): {out.strip()}")
    else:
        print(f"{label}: {library.name} loads, digest {DIGEST}")


def check_linked(platform, info, runner, tree, scratch):
    """A C host built as README.txt says (cc -I include -L lib -lbufkit) runs against the
    unpacked tree: the links and the soname serve a linker and the loader. It is built with
    the target's C compiler (clang and lld against the cross sysroot on ARM) and run where
    the platform's programs run (qemu-user on ARM); then once more with the static library."""
    if P.is_windows(platform):
        return  # bufkit.lib is linked and run by the build's test bufkit_import_library_consumer
    cc = info.get("cc") or "cc"
    if shutil.which(cc) is None:
        print(f"skipped: {platform}: linking at build time (needs {cc})")
        return
    if not runner.usable():
        return  # the runner said why
    target = [f"--target={info['cc_target']}"] if info.get("cc_target") else []
    # The shared library, and the static one, which the linker takes between -Bstatic and
    # -Bdynamic though the shared one lies beside it.
    for linking, flags in (("shared", ["-lbufkit"]),
                           ("static", ["-Wl,-Bstatic", "-lbufkit", "-Wl,-Bdynamic"])):
        host = scratch / f"linked-{linking}-{platform}"
        status, out = capture([cc, *target, *info["cflags"].split(),
                               *info.get("ldflags", "").split(),
                               P.ROOT / "tests" / "install" / "consumer" / "consumer.c",
                               f"-I{tree / 'include'}", f"-L{tree / 'lib'}", *flags, "-o", host])
        if status == 0:
            status, out = runner.run(host, library_path=tree / "lib")
        shown = " ".join(flags)
        if status != 0 or DIGEST not in out:
            fail(f"{platform}: a host linked with {shown} against the unpacked tree failed: "
                 f"{out.strip()}")
        else:
            print(f"{P.archive_name(platform)}: a host linked with {shown} runs")


def check_console(runner, console, label, version_too):
    # No --lib: the console finds the library of the unpacked tree by itself.
    status, out = runner.run(console, "-e", "print buffer_create()", cwd=console.parent)
    if status != 0 or out.strip() != "1":
        fail(f"{label}: {console.name} -e 'print buffer_create()' gave exit {status}: "
             f"{out.strip()}")
        return
    print(f"{label}: {console.name} runs, finding the library by itself")
    if not version_too:
        return
    _, help_text = runner.run(console, "--help")
    if "--version" not in help_text:
        print(f"skipped: {label}: {console.name} --version (this console does not offer it)")
        return
    status, out = runner.run(console, "--version")
    if status != 0 or not out.startswith(f"bufkit-console {P.version()}\n") or \
            f", bufkit {P.version()} (from its " not in out:
        fail(f"{label}: {console.name} --version printed {out.strip()!r}, not the console's "
             f"and the library's version {P.version()}")
    else:
        shown = out.strip().replace("\n", "; ")
        print(f"{label}: {console.name} --version: {shown}")


def check_platform(platform, runner, dist, scratch, everything, debug_root):
    """One platform: its own archive, its folder of the all-platforms zip, and both loaded."""
    info = P.target_info(platform)
    archive = P.archive_name(platform)
    tree = unpack(dist / archive, scratch) / P.archive_top(platform)
    binaries = BINARIES[P.kind(platform)]
    check_files(archive, tree, COMMON_FILES + list(binaries) + OTHER_FILES[P.kind(platform)])
    flat, everything_name = everything / platform, everything.parent.name
    for name, flat_name in P.FLAT_FILES[P.kind(platform)].items():
        if (tree / name).is_file() and (flat / flat_name).is_file() and \
                (tree / name).read_bytes() != (flat / flat_name).read_bytes():
            fail(f"{everything_name}: {platform}/{flat_name} differs from {archive}'s {name}")
    for name in binaries:
        if (tree / name).is_file():
            check_stripped(info, tree, name, debug_root / P.archive_top(platform))
    check_version(platform, info, tree)
    check_linked(platform, info, runner, tree, scratch)

    library, console = (tree / name for name in binaries)
    flat_library, flat_console = (flat / P.FLAT_FILES[P.kind(platform)][name] for name in binaries)
    check_executable(archive, console)
    check_executable(everything_name, flat_console)
    if runner.usable():
        # The two consoles are one file (compared above): --version is asked once.
        for lib, con, label, version_too in (
                (library, console, archive, True),
                (flat_library, flat_console, f"{everything_name}: {platform}", False)):
            check_loads(runner, info, lib, label)
            check_console(runner, con, label, version_too)
    check_readme(archive, tree, P.kind(platform), platform, runner)


def check_wasm(dist, scratch, everything):
    """The wasm archive: its files, its folder of the all-platforms zip, and the unpacked
    loader run by node."""
    archive = P.archive_name("wasm")
    tree = unpack(dist / archive, scratch) / P.archive_top("wasm")
    check_files(archive, tree, COMMON_FILES + P.WASM_FILES)
    for name, flat_name in P.FLAT_FILES["wasm"].items():
        if (tree / name).is_file() and (everything / "wasm" / flat_name).is_file() and \
                (tree / name).read_bytes() != (everything / "wasm" / flat_name).read_bytes():
            fail(f"{everything.parent.name}: wasm/{flat_name} differs from {archive}'s {name}")
    check_readme(archive, tree, "wasm", None)
    if shutil.which("node") is None:
        reason = "wasm: loading from the unpacked tree (needs node)"
        if os.environ.get("BUFKIT_REQUIRE_ALL_TARGETS") == "1":
            fail(f"{reason} is required here")
        else:
            print(f"skipped: {reason}")
        return
    run_in = scratch / "wasm-run"
    run_in.mkdir()
    result = subprocess.run(["node", "-e", WASM_HOST, str(tree)], cwd=run_in,
                            capture_output=True, text=True)
    expected = f"baseline {DIGEST}\nsimd128 {DIGEST}\n"
    if result.returncode != 0 or result.stdout != expected:
        fail(f"{archive}: node loading the unpacked bufkit.mjs gave exit {result.returncode}: "
             f"{(result.stdout + result.stderr).strip()}")
    else:
        print(f"{archive}: each module, through the unpacked bufkit.mjs in node, loads, "
              f"digest {DIGEST}")


# -- the bindings' packages ---------------------------------------------------------------

def require_or_skip(what):
    if os.environ.get("BUFKIT_REQUIRE_ALL_TARGETS") == "1":
        fail(f"{what} is required here")
    else:
        print(f"skipped: {what}")


def check_wheel(platform, dist, library):
    """The platform's wheel: tagged for it, the package's files as the repository has them,
    the platform's library under bufkit/<platform>/, the cffi binding's compiled calls in
    the wheels that carry them, and every file as RECORD lists it."""
    name = P.wheel_name(platform)
    if not (dist / name).is_file():
        require_or_skip(f"{name} (tools/package.sh needs python3-setuptools, python3-wheel "
                        "and python3-build for the wheels)")
        return
    info = f"bufkit-{P.version()}.dist-info"
    expected = {f"bufkit/{pathlib.PurePath(p).name}": (P.ROOT / p).read_bytes()
                for p in P.PYTHON_PACKAGE_FILES}
    expected[f"bufkit/{platform}/{library.name}"] = library.read_bytes()
    expected[f"{info}/LICENSE"] = (P.ROOT / "LICENSE").read_bytes()
    with zipfile.ZipFile(dist / name) as wheel:
        files = {n: wheel.read(n) for n in wheel.namelist()}
    metadata = files.get(f"{info}/METADATA", b"").decode()
    readme = (P.ROOT / "bindings" / "python" / "README.md").read_text()
    if "Provides-Extra: cffi" not in metadata or readme.strip() not in metadata:
        fail(f"{name}: its METADATA declares no cffi extra, or lacks the README as description")
    for path, data in expected.items():
        if files.get(path) != data:
            fail(f"{name}: {path} is {'not the one built' if path in files else 'missing'}")
    calls = f"bufkit/{P.CFFI_CALLS_FILE}"
    if platform in P.CFFI_CALLS_PLATFORMS and calls not in files:
        require_or_skip(f"the cffi binding's compiled calls in {name} (tools/package.sh needs "
                        "python3-cffi and python3-dev for them)")
    extra = sorted(n for n in files if n not in expected and not n.startswith(info + "/")
                   and not (n == calls and platform in P.CFFI_CALLS_PLATFORMS))
    if extra:
        fail(f"{name} holds files of no use: {', '.join(extra)}")
    wheel_file = files.get(f"{info}/WHEEL", b"").decode()
    tags = sorted(re.findall(r"^Tag: (\S+)$", wheel_file, re.M))
    expected_tags = sorted(f"py3-none-{tag}" for tag in P.wheel_tags(platform))
    if tags != expected_tags or "Root-Is-Purelib: false" not in wheel_file:
        fail(f"{name}: its WHEEL file tags it {', '.join(tags)}, not {', '.join(expected_tags)}, "
             "platform-specific")
    check_glibc_tag(platform, name, library)
    if calls in files:
        with tempfile.TemporaryDirectory() as scratch:
            module = pathlib.Path(scratch) / P.CFFI_CALLS_FILE
            module.write_bytes(files[calls])
            check_glibc_tag(platform, f"{name}'s {calls}", module)
    for line in files.get(f"{info}/RECORD", b"").decode().splitlines():
        path, digest, _ = line.rsplit(",", 2)
        if digest:
            actual = base64.urlsafe_b64encode(hashlib.sha256(files[path]).digest()).rstrip(b"=")
            if digest != "sha256=" + actual.decode():
                fail(f"{name}: {path} differs from its RECORD line")
    print(f"{name}: the package{' with its compiled calls' if calls in files else ''} and "
          f"the {platform} library, as RECORD lists them")


def needed_versions(objdump, library):
    """The symbol versions the library needs of other libraries: GLIBC_2.14, ..."""
    _, out = capture([objdump, "-p", library])
    references = out.split("Version References:", 1)[1] if "Version References:" in out else ""
    return re.findall(r"^\s+0x[0-9a-f]+ 0x[0-9a-f]+ \d+ (\S+)$", references, re.M)


def glibc_numbers(text):
    return tuple(int(n) for n in text.split("."))


def check_glibc_tag(platform, name, library):
    """The glibc of a Linux wheel's manylinux tag is at least every GLIBC_ version its
    library needs, and the library needs no other version."""
    if P.is_windows(platform):
        return
    floors = [m.group(1).replace("_", ".") for m in
              (re.match(r"manylinux_(\d+_\d+)_", tag) for tag in P.wheel_tags(platform)) if m]
    needed = needed_versions(P.target_info(platform)["objdump"], library)
    if len(floors) != 1 or not needed:
        fail(f"{name}: no manylinux_<glibc>_ tag, or no glibc version read from its library")
        return
    too_new = [v for v in needed if not re.fullmatch(r"GLIBC_[0-9.]+", v) or
               glibc_numbers(v[len("GLIBC_"):]) > glibc_numbers(floors[0])]
    if too_new:
        fail(f"{name}: tagged for glibc {floors[0]}, but its library needs {', '.join(too_new)}")


def check_npm(chosen, dist, libraries, everything):
    """The npm package: the Node.js binding as the repository has it, with the library of
    every packed platform under prebuilds/<platform>/ and the wasm build under wasm/."""
    name = P.npm_name()
    if not (dist / name).is_file():
        require_or_skip(f"{name} (tools/package.sh needs npm)")
        return
    node = P.ROOT / "bindings" / "node"
    expected = {f"package/{n}": (node / n).read_bytes() for n in P.NPM_FILES}
    expected["package/LICENSE"] = (P.ROOT / "LICENSE").read_bytes()
    for platform in chosen:
        if P.is_wasm(platform):
            for file in P.FLAT_FILES["wasm"]:
                expected[f"package/wasm/{file}"] = (everything / "wasm" / file).read_bytes()
        else:
            expected[f"package/prebuilds/{platform}/{libraries[platform].name}"] = \
                libraries[platform].read_bytes()
    with tarfile.open(dist / name) as tar:
        files = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
    for path, data in expected.items():
        if files.get(path) != data:
            fail(f"{name}: {path} is {'not the one built' if path in files else 'missing'}")
    if sorted(files) != sorted(expected):
        fail(f"{name} holds {', '.join(sorted(set(files) - set(expected)))}, of no use")
    if json.loads(expected["package/package.json"])["version"] != P.version():
        fail(f"{name}: package.json's version is not {P.version()}")
    print(f"{name}: the Node.js binding and the libraries of {', '.join(chosen)}")


def check_packages(chosen, dist, everything):
    native = [p for p in chosen if not P.is_wasm(p)]
    libraries = {p: everything / p / pathlib.Path(P.LIBRARY_FILES[P.kind(p)]).name for p in native}
    for platform in native:
        check_wheel(platform, dist, libraries[platform])
    check_npm(chosen, dist, libraries, everything)


def main(argv):
    chosen = P.choose(argv)
    version = P.version()
    dist = P.ROOT / "build" / "dist"
    everything_name, debug_name = f"bufkit-{version}.zip", f"bufkit-{version}-debug.zip"
    check_changelog(version)
    check_sums(dist, [P.archive_name(p) for p in chosen] + [everything_name, debug_name])
    if failures:
        raise SystemExit(1)

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="bufkit-release-"))
    native = [p for p in chosen if not P.is_wasm(p)]
    runners = {p: Runner(p, P.target_info(p), scratch) for p in native}
    try:
        debug_root = unpack(dist / debug_name, scratch)
        everything = unpack(dist / everything_name, scratch) / f"bufkit-{version}"
        check_files(everything_name, everything, COMMON_FILES + [
            f"{p}/{name}" for p in chosen for name in P.FLAT_FILES[P.kind(p)].values()])
        for platform in native:
            check_platform(platform, runners[platform], dist, scratch, everything, debug_root)
        if ALL_ZIP_EXAMPLES_PLATFORM in chosen:
            check_readme(everything_name, everything, "all", ALL_ZIP_EXAMPLES_PLATFORM)
        else:
            print(f"skipped: {everything_name}: README.txt's examples (they run the "
                  f"{ALL_ZIP_EXAMPLES_PLATFORM} folder, not packed)")
        if "wasm" in chosen:
            check_wasm(dist, scratch, everything)
        check_packages(chosen, dist, everything)
    finally:
        for runner in runners.values():
            runner.close()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"release check: {len(failures)} failures")
        raise SystemExit(1)
    print(f"release check: {len(chosen)} platform(s), every archive unpacked and every library "
          "loaded")


if __name__ == "__main__":
    main(sys.argv[1:])
