"""The platforms of a release, shared by the packer and the release check.

Each platform is built by one CMake preset into build/<preset>; its build writes
release-target.json there, naming the tools and the emulator that serve it.
"""

import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]

# (platform, preset): the archive of a platform is bufkit-<version>-<platform>, a zip for
# Windows and WebAssembly and a tar.gz for Linux.
PLATFORMS = [
    ("linux-x86_64", "release"),
    ("linux-i386", "linux-i386"),
    ("linux-arm64", "linux-arm64"),
    ("linux-armhf", "linux-armhf"),
    ("windows-x64", "windows-x64"),
    ("windows-x86", "windows-x86"),
    ("wasm", "wasm"),
]
PRESETS = dict(PLATFORMS)

# In the all-platforms zip, the files of a platform's tree that its folder holds, under the
# plain names a host or a linker looks for: {kind: {path in the tree: name in the folder}}.
FLAT_FILES = {
    "linux": {"lib/libbufkit.so": "libbufkit.so", "bin/bufkit-console": "bufkit-console"},
    "windows": {"bin/bufkit.dll": "bufkit.dll", "bin/bufkit-console.exe": "bufkit-console.exe",
                "lib/bufkit.lib": "bufkit.lib", "lib/bufkit.def": "bufkit.def"},
    "wasm": {name: name for name in ("bufkit.mjs", "bufkit-wasm.cjs", "bufkit.wasm",
                                     "bufkit-simd128.wasm", "bufkit-node.cjs", "bufkit-web.mjs")},
}

# The WebAssembly tree: the files of the wasm build's dist/ folder, at the same places.
WASM_FILES = list(FLAT_FILES["wasm"]) + [
    f"playground/{name}" for name in ("index.html", "playground.mjs", "worker.mjs", "tour.bk",
                                      "bufkit-playground.mjs", "bufkit-playground.wasm")]


# The Python package's files, as the wheels and every archive carry them.
PYTHON_PACKAGE_FILES = [f"bindings/python/bufkit/{name}" for name in (
    "__init__.py", "__init__.pyi", "cffi_binding.py", "cffi_binding.pyi", "exports.py",
    "py.typed")]

# The cffi binding's compiled calls (bindings/python/build_cffi_calls.py), in the package
# of the wheels of these platforms only: those whose Python headers and interpreter the
# release's machine has, so that its check imports the module it built.
CFFI_CALLS_FILE = "_cffi_calls.abi3.so"
CFFI_CALLS_PLATFORMS = ["linux-x86_64"]

# The npm package's files from bindings/node, beside the libraries it packs.
NPM_FILES = ["package.json", "bufkit.js", "exports.js", "index.d.ts", "README.md"]

# The bindings that every archive carries, each ready to load the library of its archive.
BINDING_FILES = PYTHON_PACKAGE_FILES + ["bindings/python/README.md", "bindings/lua/bufkit.lua"] + [
    f"bindings/node/{name}" for name in NPM_FILES] + ["bindings/csharp/Bufkit.cs"]

# The library in a platform's tree, which the wheels and the npm package carry under its
# plain name in a folder named after the platform.
LIBRARY_FILES = {"linux": "lib/libbufkit.so", "windows": "bin/bufkit.dll"}

# The machine of each Linux platform as wheel tags name it, and the tag of each Windows wheel.
WHEEL_MACHINES = {"linux-x86_64": "x86_64", "linux-i386": "i686", "linux-arm64": "aarch64",
                  "linux-armhf": "armv7l"}
WINDOWS_WHEEL_TAGS = {"windows-x64": "win_amd64", "windows-x86": "win32"}
# The older names of the manylinux tags of a glibc version, which older installers know.
MANYLINUX_ALIASES = {"2.17": "manylinux2014"}


def wheel_tags(platform):
    """The platform tags of the platform's wheel. A Linux wheel serves every glibc from the
    library's floor on: manylinux_<major>_<minor>_<machine>, with its older name as well."""
    if is_windows(platform):
        return [WINDOWS_WHEEL_TAGS[platform]]
    floor, machine = glibc_floor(), WHEEL_MACHINES[platform]
    tags = [f"manylinux_{floor.replace('.', '_')}_{machine}"]
    if floor in MANYLINUX_ALIASES:
        tags.append(f"{MANYLINUX_ALIASES[floor]}_{machine}")
    return tags


def wheel_tag(platform):
    """The platform tags joined as the wheel's name holds them, "a.b"."""
    return ".".join(wheel_tags(platform))


def wheel_name(platform):
    return f"bufkit-{version()}-py3-none-{wheel_tag(platform)}.whl"


def npm_name():
    return f"bufkit-{version()}.tgz"


def version():
    """The one project version, from project() in CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"^project\(bufkit VERSION ([0-9.]+)", text, re.M).group(1)


def glibc_floor():
    """The oldest glibc the Linux library loads on, BUFKIT_GLIBC_FLOOR of CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"^set\(BUFKIT_GLIBC_FLOOR ([0-9.]+)\)", text, re.M).group(1)


def is_windows(platform):
    return platform.startswith("windows-")


def is_wasm(platform):
    return platform == "wasm"


def kind(platform):
    """"windows", "linux" or "wasm": what the platform's tree holds and how it is archived."""
    return "windows" if is_windows(platform) else "wasm" if is_wasm(platform) else "linux"


def archive_top(platform):
    """The folder at the top of the platform's archive."""
    return f"bufkit-{version()}-{platform}"


def archive_name(platform):
    return archive_top(platform) + (".tar.gz" if kind(platform) == "linux" else ".zip")


def build_dir(platform):
    return ROOT / "build" / PRESETS[platform]


def target_info(platform):
    """What the platform's build recorded about its tools, as a dict (native platforms)."""
    info = json.loads((build_dir(platform) / "release-target.json").read_text())
    info["emulator"] = [part for part in info["emulator"].split(";") if part]
    return info


def choose(names):
    """The platforms named (every one when none is), or with --built those whose build
    directory exists; the others are reported as skipped."""
    if names == ["--built"]:
        chosen = [p for p, _ in PLATFORMS if (build_dir(p) / "CMakeCache.txt").exists()]
        for platform, preset in PLATFORMS:
            if platform not in chosen:
                print(f"skipped: {platform} (build/{preset} was not built in this run)")
        return chosen
    unknown = [n for n in names if n not in PRESETS]
    if unknown:
        raise SystemExit(f"unknown platform {', '.join(unknown)}; known: "
                         + ", ".join(p for p, _ in PLATFORMS))
    return names or [p for p, _ in PLATFORMS]
