#!/usr/bin/env python3
"""Packs one commit from two folders and compares the archives byte for byte.

  check_reproducible.py [platform ...]   default: linux-x86_64, linux-arm64, windows-x64

The tree's own builds (build/<preset>, left by the run before) are packed into
build/reproduce/here. A clone of the tree at a deeper path, build/reproduce/elsewhere/
bufkit-copy, with the changes not yet committed copied over it, is configured and built
afresh, only the targets the archives hold, and packed into build/reproduce/there. Each
packing dates its entries from its own clone's last commit. Every file of the two (the
archives, the wheels, the npm package and SHA256SUMS) must be identical; for an archive
that differs, the entries that differ are named. The archives' entries must carry the
commit's date.

The default three cover each toolchain's ways of naming folders, modules and times in a
binary: gcc with link-time optimisation (Linux x86_64), clang with its own (Linux arm64),
and mingw-w64 with its PE header and version resource (Windows x64); i386 and armhf share
their compiler and options with one of them, and Windows x86 its toolchain. Building only
these in the clone keeps the check to about a minute. A platform not built before is
skipped.
"""

import hashlib
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

import package
import platforms as P

DEFAULT = ["linux-x86_64", "linux-arm64", "windows-x64"]


def clone(dest):
    """A clone of the tree's repository at dest, with the work tree's changes not yet
    committed copied over it, so that a run before a commit checks what it builds."""
    subprocess.run(["git", "clone", "--quiet", "--shared", P.ROOT, dest], check=True)
    listed = subprocess.run(["git", "ls-files", "-z", "--modified", "--others",
                             "--exclude-standard"], cwd=P.ROOT, stdout=subprocess.PIPE,
                            check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = P.ROOT / name
        if source.is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, dest / name)
        else:
            (dest / name).unlink(missing_ok=True)  # deleted in the work tree


def pack(tree, out, platforms):
    result = subprocess.run([sys.executable, tree / "tools" / "release" / "package.py",
                             "--out", out, *platforms], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"packing in {tree.relative_to(P.ROOT)} failed:\n"
                         f"{result.stdout}{result.stderr}")


def entries(path):
    """{entry name: what describes it} of an archive: header fields and a content hash."""
    if path.suffix in (".zip", ".whl"):
        with zipfile.ZipFile(path) as z:
            return {i.filename: (i.date_time, i.external_attr, i.create_system,
                                 hashlib.sha256(z.read(i)).hexdigest()) for i in z.infolist()}
    if path.name.endswith((".tar.gz", ".tgz")):
        with tarfile.open(path) as tar:
            return {m.name: (m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime, m.type, m.linkname,
                             hashlib.sha256(tar.extractfile(m).read()).hexdigest()
                             if m.isfile() else "") for m in tar.getmembers()}
    return {"": hashlib.sha256(path.read_bytes()).hexdigest()}


def describe_difference(here, there):
    a, b = entries(here), entries(there)
    names = sorted(n for n in set(a) | set(b) if a.get(n) != b.get(n))
    if not names and here.name.endswith((".gz", ".tgz")):
        names = ["(the gzip header)"]
    return ", ".join(names[:6]) + (f" and {len(names) - 6} more" if len(names) > 6 else "")


def dated_elsewhere(path, epoch):
    """The entries of a release archive whose date is not the commit's (npm dates its own
    package's entries)."""
    if path.suffix == ".zip":
        when = time.gmtime(epoch)[:6]
        when = when[:5] + (when[5] // 2 * 2,)  # a zip keeps even seconds
        with zipfile.ZipFile(path) as z:
            return [i.filename for i in z.infolist() if i.date_time != when]
    if path.name.endswith(".tar.gz"):
        header_mtime = int.from_bytes(path.read_bytes()[4:8], "little")
        with tarfile.open(path) as tar:
            wrong = [m.name for m in tar.getmembers() if m.mtime != epoch]
        return wrong + (["(the gzip header)"] if header_mtime != epoch else [])
    return []


def main(argv):
    wanted = argv or DEFAULT
    unknown = [p for p in wanted if p not in P.PRESETS]
    if unknown:
        raise SystemExit(f"unknown platform {', '.join(unknown)}")
    chosen = []
    for platform in wanted:
        if (P.build_dir(platform) / "CMakeCache.txt").exists():
            chosen.append(platform)
        else:
            print(f"skipped: {platform} (build/{P.PRESETS[platform]} was not built in this run)")
    if not chosen:
        print("skipped: reproducibility (none of the platforms was built)")
        return

    work = P.ROOT / "build" / "reproduce"
    shutil.rmtree(work, ignore_errors=True)
    copy = work / "elsewhere" / "bufkit-copy"
    copy.parent.mkdir(parents=True)
    clone(copy)
    epoch = package.commit_epoch()
    started = time.monotonic()
    pack(P.ROOT, work / "here", chosen)
    pack(copy, work / "there", chosen)
    seconds = time.monotonic() - started

    here = sorted(p.name for p in (work / "here").iterdir())
    there = sorted(p.name for p in (work / "there").iterdir())
    failed = []
    if here != there:
        failed.append(f"the two packings hold {here} and {there}")
    for name in sorted(set(here) & set(there)):
        a, b = work / "here" / name, work / "there" / name
        if a.read_bytes() != b.read_bytes():
            failed.append(f"{name} differs: {describe_difference(a, b)}")
        wrong = dated_elsewhere(a, epoch)
        if wrong:
            failed.append(f"{name}: not dated from the commit: {', '.join(wrong[:6])}")
    for message in failed:
        print(f"FAILED: {message}")
    if failed:
        print(f"reproducibility: {len(failed)} failures (both packings kept under "
              f"{work.relative_to(P.ROOT)}/)")
        raise SystemExit(1)
    shutil.rmtree(copy.parent)
    print(f"reproducible: {len(here)} files identical when packed from two folders "
          f"({', '.join(chosen)}; {seconds:.0f} s)")


if __name__ == "__main__":
    main(sys.argv[1:])
