#!/usr/bin/env python3
"""Builds the release archives into build/dist/ (run as tools/package.sh).

  tools/package.sh [platform ...]   those platforms, every platform when none is named
  tools/package.sh --built          the platforms whose build directory exists
  tools/package.sh --out DIR ...    the archives into DIR (its work folder beside it)

Each platform is built with its preset and installed into a staging tree; its binaries
are stripped, their debug symbols moved to .debug files that the binaries name. Then:

  bufkit-<version>-<platform>.tar.gz  Linux: the installed tree, symbolic links and modes kept,
                                      the static library without debug information
  bufkit-<version>-<platform>.zip     Windows: the installed tree
  bufkit-<version>-wasm.zip           WebAssembly: both modules, their loaders, the playground
  bufkit-<version>.zip                every platform: each library once under its plain name
  bufkit-<version>-debug.zip          the .debug files, laid out as the per-platform trees
  bufkit-<version>-py3-none-<tag>.whl Python: the package bufkit and the platform's library
  bufkit-<version>.tgz                Node.js: the npm package with every platform's library
                                      and the wasm build
  SHA256SUMS                          over all of them

Every archive carries bindings/ (platforms.BINDING_FILES). The wheels are built offline by
an interpreter with setuptools, wheel and build (Debian's), dated from the last commit.

The zips hold regular files only, with their Unix modes recorded, so every unzip tool gives
the same files. Entries are sorted, owned by root, with modes 0644 or 0755, and dated from
the last commit (SOURCE_DATE_EPOCH when set), the gzip header too; the builds map their
folders to fixed names (CMakeLists.txt), so one commit packed in any folder gives the same
bytes: tools/release/check_reproducible.py packs twice and compares.
"""

import gzip
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

import platforms as P

SOURCE_FILES = {  # what each archive carries from the repository, and where
    "CHANGELOG.md": "CHANGELOG.md",
    "LICENSE": "LICENSE",
    "docs/api.md": "docs/api.md",
    "docs/hosts.md": "docs/hosts.md",
    "include/bufkit.h": "include/bufkit.h",
    "include/bufkit_exports.inc": "include/bufkit_exports.inc",
}

SOURCE_FILES.update({name: name for name in P.BINDING_FILES})  # the bindings, beside the docs


def run(*command, quiet=False):
    subprocess.run([str(part) for part in command], check=True, cwd=P.ROOT,
                   stdout=subprocess.DEVNULL if quiet else None)


def build(platform):
    preset = P.PRESETS[platform]
    targets = ["bufkit", "bufkit-console", "bufkit_release_host"]
    if P.is_wasm(platform):
        targets = ["bufkit_wasm_dist", "bufkit_playground"]
    elif P.is_windows(platform):
        targets.append("bufkit_import_library")
    else:
        targets.append("bufkit_static")
    run("cmake", "--preset", preset, quiet=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
    run("cmake", "--build", "--preset", preset, "-j", jobs, "--target", *targets, quiet=True)


def is_binary(path):
    if path.is_symlink() or not path.is_file():
        return False
    with path.open("rb") as f:
        head = f.read(4)
    return head == b"\x7fELF" or head[:2] == b"MZ"


def split_debug(platform, tree, debug_tree):
    """Strips every binary of the tree and keeps its debug symbols in a .debug file at the
    same place under debug_tree; the binary records that file's name and checksum."""
    objcopy = P.target_info(platform)["objcopy"]
    for path in sorted(p for p in tree.rglob("*") if is_binary(p)):
        debug = debug_tree / path.relative_to(tree).parent / (path.name + ".debug")
        debug.parent.mkdir(parents=True, exist_ok=True)
        run(objcopy, "--only-keep-debug", path, debug)
        run(objcopy, "--strip-all", f"--add-gnu-debuglink={debug}", path)


def kept_for(archive_kind, text):
    """The text with the blocks that do not apply to the kind of archive left out (a block
    runs from a line "@IF <kinds>@" to a line "@END@"), and no more than two blank lines
    in a row where blocks were left out."""
    kept, applies = [], True
    for line in text.split("\n"):
        if line.startswith("@IF ") and line.endswith("@"):
            applies = archive_kind in line[4:-1].split()
        elif line == "@END@":
            applies = True
        elif applies and (line or kept[-2:] != ["", ""]):
            kept.append(line)
    return "\n".join(kept)


def readme(archive_kind, packed):
    """README.txt for one kind of archive ("linux", "windows", "wasm" or "all") holding the packed
    platforms: the text that applies to that kind, with that archive's layout."""
    here = pathlib.Path(__file__).parent
    version = P.version()
    one = packed[0] if archive_kind != "all" else None
    archive = P.archive_name(one) if one else f"bufkit-{version}.zip"
    wheel = P.wheel_name(one) if one and not P.is_wasm(one) else ""

    def fill(text):
        return (text.replace("@PLATFORM@", packed[0]).replace("@VERSION@", version)
                .replace("@MAJOR@", version.split(".")[0]).replace("@ARCHIVE@", archive)
                .replace("@WHEEL@", wheel).replace("@GLIBC_FLOOR@", P.glibc_floor()))

    folders = "\n".join(f"  {p}/  {', '.join(P.FLAT_FILES[P.kind(p)].values())}" for p in packed)
    layout = fill((here / f"layout-{archive_kind}.txt").read_text().rstrip("\n")
                  .replace("@PLATFORM_FOLDERS@", folders))
    # The names filled in change the widths: line the descriptions up again.
    layout = "\n".join(re.sub(r"^  (\S+)  +(?=\S)", lambda m: f"  {m.group(1):<27}", line)
                       for line in layout.split("\n"))
    text = kept_for(archive_kind, (here / "README.txt.in").read_text())
    title, rule, rest = fill(text).split("\n", 2)
    return "\n".join([title, "=" * len(title), rest.replace("@LAYOUT@", layout)])


def strip_static_library(platform, tree):
    """libbufkit.a without its debug information, which a host's own build would carry into
    the program; its symbols stay for the linker."""
    run(P.target_info(platform)["objcopy"], "--strip-debug", "--enable-deterministic-archives",
        tree / "lib" / "libbufkit.a")


def stage(platform, stage_dir, debug_dir):
    tree = stage_dir / platform
    if P.is_wasm(platform):  # built without debug information: nothing to strip
        for name in P.WASM_FILES:
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(P.build_dir(platform) / "dist" / name, tree / name)
    else:
        run("cmake", "--install", P.build_dir(platform), "--prefix", tree, quiet=True)
        shutil.rmtree(tree / "share")  # the docs go to the top of the tree instead
    for source, dest in SOURCE_FILES.items():
        (tree / dest).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(P.ROOT / source, tree / dest)
    (tree / "README.txt").write_text(readme(P.kind(platform), [platform]))
    if not P.is_wasm(platform):
        split_debug(platform, tree, debug_dir / platform)
    if P.kind(platform) == "linux":
        strip_static_library(platform, tree)
    return tree


def file_mode(path):
    return 0o755 if os.stat(path).st_mode & 0o111 else 0o644


class ZipWriter:
    """A zip of regular files only, each with a Unix mode, all dated at one moment."""

    def __init__(self, path, epoch):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9)
        self.date = time.gmtime(epoch)[:6]

    def add(self, name, data, mode):
        info = zipfile.ZipInfo(name, self.date)
        info.create_system = 3  # Unix, so that unzip applies the mode
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)

    def add_file(self, name, path):
        # A symbolic link is followed: its target's content is stored under the link's name.
        self.add(name, path.read_bytes(), file_mode(path))

    def add_tree(self, top, tree):
        for path in sorted(tree.rglob("*")):
            if not path.is_dir():
                self.add_file(f"{top}/{path.relative_to(tree).as_posix()}", path)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.zip.close()


def write_tar_gz(path, top, tree, epoch):
    def normalise(info):
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        info.mtime = epoch
        if not info.issym():
            info.mode = 0o755 if info.isdir() or info.mode & 0o111 else 0o644
        return info

    with open(path, "wb") as raw, gzip.GzipFile("", "wb", 9, raw, mtime=epoch) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as tar:
        tar.add(tree, top, recursive=False, filter=normalise)
        for entry in sorted(tree.rglob("*")):
            tar.add(entry, f"{top}/{entry.relative_to(tree).as_posix()}", recursive=False,
                    filter=normalise)


# -- the bindings' packages: a wheel per platform, one npm package for every platform -------

def copy_library(platform, tree, folder):
    """The platform's stripped library into folder/<platform>/, under its plain name."""
    library = tree / P.LIBRARY_FILES[P.kind(platform)]
    dest = folder / platform / pathlib.Path(P.LIBRARY_FILES[P.kind(platform)]).name
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(library, dest)
    dest.chmod(0o644)


def copy_files(sources, folder):
    folder.mkdir(parents=True, exist_ok=True)
    for source in sources:
        shutil.copyfile(source, folder / source.name)
        (folder / source.name).chmod(0o644)


def wheel_python():
    """An interpreter with setuptools, wheel and build: Debian's, with python3-setuptools,
    python3-wheel and python3-build (another python3 earlier on the PATH may lack them),
    and python3-cffi and python3-dev for the compiled calls of the cffi binding."""
    for candidate in ("/usr/bin/python3", shutil.which("python3"), sys.executable):
        if candidate and subprocess.run([candidate, "-c", "import build, setuptools, wheel"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


def build_wheel(python, platform, tree, work, dist, epoch):
    """bufkit-<version>-py3-none-<tag>.whl: the package with the platform's library, built
    offline from this tree's files alone (no build isolation)."""
    stage = work / "wheel" / platform
    copy_files([P.ROOT / name for name in P.PYTHON_PACKAGE_FILES], stage / "bufkit")
    copy_files([P.ROOT / "LICENSE", P.ROOT / "bindings" / "python" / "README.md"], stage)
    copy_library(platform, tree, stage / "bufkit")
    if platform in P.CFFI_CALLS_PLATFORMS:
        built = subprocess.run([python, str(P.ROOT / "bindings" / "python" / "build_cffi_calls.py"),
                                str(stage / "bufkit")], capture_output=True, text=True)
        if built.returncode == 2:
            skip_or_fail(f"the cffi binding's compiled calls in the {platform} wheel "
                         f"({built.stderr.strip()})")
        elif built.returncode != 0:
            raise SystemExit(f"{platform}: the cffi binding's compiled calls did not build:\n"
                             f"{built.stdout}{built.stderr}")
    shutil.copyfile(pathlib.Path(__file__).parent / "wheel_setup.py", stage / "setup.py")
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), BUFKIT_VERSION=P.version(),
               BUFKIT_WHEEL_TAG=P.wheel_tag(platform), PYTHONDONTWRITEBYTECODE="1")
    built = subprocess.run([python, "-m", "build", "--wheel", "--no-isolation", "--outdir",
                            str(dist), str(stage)], env=env, capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit(f"{platform}: the wheel did not build:\n{built.stdout}{built.stderr}")


def pack_npm(trees, work, dist):
    """bufkit-<version>.tgz, made by npm pack: the Node.js binding with the library of every
    platform packed, in prebuilds/<platform>/, and the wasm build, when packed, in wasm/."""
    stage = work / "npm" / "bufkit"
    node = P.ROOT / "bindings" / "node"
    copy_files([node / name for name in P.NPM_FILES] + [P.ROOT / "LICENSE"], stage)
    for platform, tree in trees.items():
        if P.is_wasm(platform):
            copy_files([tree / name for name in P.FLAT_FILES["wasm"]], stage / "wasm")
        else:
            copy_library(platform, tree, stage / "prebuilds")
    subprocess.run(["npm", "pack", "--pack-destination", str(dist), "--loglevel=error"],
                   cwd=stage, check=True, stdout=subprocess.DEVNULL)


def pack_bindings(trees, work, dist, epoch):
    python = wheel_python()
    if python is None:
        skip_or_fail("the Python wheels (need python3-setuptools, python3-wheel, python3-build)")
    else:
        for platform, tree in trees.items():
            if not P.is_wasm(platform):  # the Python package has no WebAssembly side
                build_wheel(python, platform, tree, work, dist, epoch)
    if shutil.which("npm") is None:
        skip_or_fail("the npm package (needs npm)")
    else:
        pack_npm(trees, work, dist)


def skip_or_fail(what):
    if os.environ.get("BUFKIT_REQUIRE_ALL_TARGETS") == "1":
        raise SystemExit(f"{what} is required here")
    print(f"skipped: {what}")


def commit_epoch():
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    out = subprocess.run(["git", "-C", str(P.ROOT), "log", "-1", "--format=%ct"],
                         capture_output=True, text=True)
    if out.returncode == 0 and out.stdout.strip():
        return int(out.stdout.strip())
    return 315532800  # outside a git checkout: 1980-01-01, the earliest date a zip can hold


def main(argv):
    dist = P.ROOT / "build" / "dist"
    if argv[:1] == ["--out"] and len(argv) > 1:
        dist, argv = pathlib.Path(argv[1]).resolve(), argv[2:]
    packed = P.choose(argv)
    if not packed:
        raise SystemExit("no platform to pack")
    version = P.version()
    epoch = commit_epoch()
    # The tools date what they write from it too: objcopy the PE header of a stripped DLL.
    os.environ["SOURCE_DATE_EPOCH"] = str(epoch)
    work = dist.parent / f"{dist.name}-work"  # the staging trees
    for directory in (work, dist):
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
    stage_dir, debug_dir = work / "stage", work / "debug"

    trees = {}
    for platform in packed:
        print(f"-- {platform}: build/{P.PRESETS[platform]}", flush=True)
        try:
            build(platform)
        except subprocess.CalledProcessError:
            raise SystemExit(f"{platform}: preset {P.PRESETS[platform]} does not build here; "
                             "name the platforms to pack, or pack --built ones")
        trees[platform] = stage(platform, stage_dir, debug_dir)

    for platform, tree in trees.items():
        archive, top = dist / P.archive_name(platform), P.archive_top(platform)
        if archive.suffix == ".zip":
            with ZipWriter(archive, epoch) as writer:
                writer.add_tree(top, tree)
        else:
            write_tar_gz(archive, top, tree, epoch)

    with ZipWriter(dist / f"bufkit-{version}.zip", epoch) as everything:
        top = f"bufkit-{version}"
        everything.add(f"{top}/README.txt", readme("all", packed), 0o644)
        for source, dest in SOURCE_FILES.items():
            everything.add_file(f"{top}/{dest}", P.ROOT / source)
        for platform, tree in trees.items():
            for source, dest in P.FLAT_FILES[P.kind(platform)].items():
                everything.add_file(f"{top}/{platform}/{dest}", tree / source)

    with ZipWriter(dist / f"bufkit-{version}-debug.zip", epoch) as debug:
        for platform in packed:
            if not P.is_wasm(platform):
                debug.add_tree(P.archive_top(platform), debug_dir / platform)

    pack_bindings(trees, work, dist, epoch)

    archives = sorted(p for p in dist.iterdir() if p.name != "SHA256SUMS")
    (dist / "SHA256SUMS").write_text("".join(
        f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.name}\n" for p in archives))
    shown = dist.relative_to(P.ROOT) if dist.is_relative_to(P.ROOT) else dist
    for p in archives:
        print(f"{p.stat().st_size:>10}  {shown}/{p.name}")
    print(f"            {shown}/SHA256SUMS")


if __name__ == "__main__":
    main(sys.argv[1:])
