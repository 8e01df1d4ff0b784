#!/usr/bin/env python3
"""Writes the bindings' tables of exports, their Python stubs and their TypeScript
declarations from include/bufkit_exports.inc, the one list of exports:

    bindings/python/bufkit/exports.py      each export's kinds, parameters and summary
    bindings/python/bufkit/__init__.pyi    the Python package's types (py.typed beside it)
    bindings/python/bufkit/cffi_binding.pyi
    bindings/node/exports.js               each export's kinds, parameters and summary
    bindings/node/index.d.ts               the npm package's types

    bindings/generate.py           writes them
    bindings/generate.py --check   fails, naming them, when any differs from what it writes

Kinds: n a number (double), t a text (const char*), p a text that is a file's path (a
parameter named path). Each entry gives its name, result type, parameters, failures, text
lifetime and summary, in that order (the head of the export list says so).
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENTRY = re.compile(r'^BUFKIT_X\((\w+), (double|const char\*), \(([^)]*)\), "(?:[^"\\]|\\.)*", '
                   r'\w+, "([^"\\]*)"')


def exports():
    """Each export as (name, result kind, [(parameter, kind)], summary)."""
    listed = []
    source = ROOT / "include" / "bufkit_exports.inc"
    for line in source.read_text().splitlines():
        if not line.startswith("BUFKIT_X("):
            continue
        match = ENTRY.match(line)
        if match is None:
            raise SystemExit(f"error: {source.name}: an entry this script cannot read: {line[:60]}")
        name, result, parameters, summary = match.groups()
        arguments = []
        for parameter in filter(None, (p.strip() for p in parameters.split(","))):
            if parameter == "void":
                continue
            c_type, argument = parameter.rsplit(" ", 1)
            kind = "n" if c_type == "double" else "p" if argument == "path" else "t"
            arguments.append((argument, kind))
        listed.append((name, "n" if result == "double" else "t", arguments, summary))
    return listed


HEADER = "made by bindings/generate.py from include/bufkit_exports.inc: edit those, not this"


def python_table(listed):
    lines = ['"""Every export of the library, as the bindings declare it.', "", f"This file is {HEADER}.", "",
             "EXPORTS maps each name to its result kind, its argument kinds (n a number, t a",
             "text, p a text that is a file's path), its parameters' names and its summary.",
             '"""', "", "EXPORTS = {"]
    for name, result, arguments, summary in listed:
        kinds = "".join(kind for _, kind in arguments)
        names = "".join(f'"{argument}", ' for argument, _ in arguments)
        lines.append(f'    "{name}": ("{result}", "{kinds}", ({names.rstrip()}),')
        lines.append(f'        "{summary}"),')
    return "\n".join(lines + ["}", ""])


PYTHON_TYPES = {"n": "float", "t": "BytesLike", "p": "PathLike"}


def python_stubs(listed):
    lines = [f"# The types of the bufkit package ({HEADER}).",
             "import ctypes",
             "import os",
             "import pathlib",
             "import threading",
             "from typing import Dict, Optional, Tuple, Union",
             "",
             "BytesLike = Union[bytes, bytearray, memoryview]",
             "PathLike = Union[BytesLike, str, os.PathLike[str], os.PathLike[bytes]]",
             "",
             "EXPORTS: Dict[str, Tuple[str, str, Tuple[str, ...], str]]",
             "",
             "class CallLock:",
             "    def acquire(self, blocking: bool = ..., timeout: float = ...) -> bool: ...",
             "    def release(self) -> None: ...",
             "    def __enter__(self) -> bool: ...",
             "    def __exit__(self, *exception: object) -> None: ...",
             "",
             "lock: CallLock",
             "",
             "class Exports:",
             '    """The 49 exports, each a method of the same name."""',
             "    lock: CallLock"]
    for name, result, arguments, summary in listed:
        parameters = "".join(f", {argument}: {PYTHON_TYPES[kind]}" for argument, kind in arguments)
        returns = "float" if result == "n" else "bytes"
        lines.append(f"    def {name}(self{parameters}) -> {returns}:")
        lines.append(f'        """{summary}"""')
    lines += ["", "class Library(Exports):",
              "    dll: ctypes.CDLL",
              "    def __init__(self, path: Optional[PathLike] = ...) -> None: ...",
              "    def declarations(self) -> Dict[str, Tuple[str, str]]: ...",
              "",
              "def load(path: Optional[PathLike] = ...) -> Library: ...",
              "def platform_name() -> str: ...",
              "def bundled_library() -> pathlib.Path: ...",
              ""]
    return "\n".join(lines)


def cffi_stubs():
    return "\n".join([
        f"# The types of bufkit.cffi_binding ({HEADER}).",
        "from typing import Any, Dict, Optional, Tuple",
        "",
        "from bufkit import CallLock, Exports, PathLike",
        "",
        "ffi: Any",
        "",
        "class Library(Exports):",
        "    lib: Any",
        "    compiled: bool",
        "    def __init__(self, path: Optional[PathLike] = ...) -> None: ...",
        "    def declarations(self) -> Dict[str, Tuple[str, str]]: ...",
        "",
        "def load(path: Optional[PathLike] = ...) -> Library: ...",
        ""])


def node_table(listed):
    lines = [f"// Every export of the library ({HEADER}), each as",
             "// [name, result kind, argument kinds, parameters' names, summary]: n a number",
             "// (double), t a NUL-terminated byte text (const char*), p a text that is a file's",
             "// path. bindings/check.sh checks the declarations the Node.js binding makes from it",
             "// against include/bufkit_exports.inc.",
             "'use strict';", "", "module.exports = ["]
    for name, result, arguments, summary in listed:
        kinds = "".join(kind for _, kind in arguments)
        names = ", ".join(f"'{argument}'" for argument, _ in arguments)
        lines.append(f"  ['{name}', '{result}', '{kinds}', [{names}],")
        lines.append(f'    "{summary}"],')
    return "\n".join(lines + ["];", ""])


TS_TYPES = {"n": "number", "t": "Uint8Array", "p": "Uint8Array | string"}


def typescript(listed):
    lines = [f"// The types of the bufkit package ({HEADER}).",
             '/// <reference types="node" />', "",
             "/** The 49 exports, each a function of the same name. Texts come back as Buffers. */",
             "export interface Exports {"]
    for name, result, arguments, summary in listed:
        parameters = ", ".join(f"{argument}: {TS_TYPES[kind]}" for argument, kind in arguments)
        returns = "number" if result == "n" else "Buffer"
        lines.append(f"  /** {summary} */")
        lines.append(f"  {name}({parameters}): {returns};")
    lines += ["}", "",
              "/** Each raw function of a native library: koffi's, text results as addresses. */",
              "export type RawFunction = (...values: unknown[]) => unknown;", "",
              "/** The exports of a native library loaded through koffi. */",
              "export interface NativeLibrary extends Exports {",
              "  raw: Record<keyof Exports, RawFunction>;",
              "}", "",
              "/** The exports of the library compiled to WebAssembly. */",
              "export interface WasmLibrary extends Exports {",
              "  /** Which module was instantiated: with the SIMD128 hex coder, or without. */",
              "  module: 'simd128' | 'baseline';",
              "}", "",
              "export interface WasmOptions {",
              "  /** Forces the SIMD128 module (true) or the baseline one (false). */",
              "  simd?: boolean;",
              "}", "",
              "export interface Declaration {",
              "  name: string;",
              "  result: 'n' | 't';",
              "  arguments: Array<'n' | 't'>;",
              "}", "",
              "/** Loads the library file at `path`, or with no path the one bundled for this",
              " * platform (the wasm build where none is). */",
              "export function load(path: string): NativeLibrary;",
              "export function load(path?: null): NativeLibrary | WasmLibrary;",
              "/** The library compiled to WebAssembly. */",
              "export function loadWasm(options?: WasmOptions): Promise<WasmLibrary>;",
              "export function declarations(library: NativeLibrary): Declaration[];",
              "/** The release's name of the platform Node.js runs on, such as linux-x86_64. */",
              "export function platformName(): string;",
              "/** The path of the library bundled for this platform. */",
              "export function bundledLibrary(): string;",
              ""]
    return "\n".join(lines)


def outputs():
    listed = exports()
    return {
        ROOT / "bindings" / "python" / "bufkit" / "exports.py": python_table(listed),
        ROOT / "bindings" / "python" / "bufkit" / "__init__.pyi": python_stubs(listed),
        ROOT / "bindings" / "python" / "bufkit" / "cffi_binding.pyi": cffi_stubs(),
        ROOT / "bindings" / "node" / "exports.js": node_table(listed),
        ROOT / "bindings" / "node" / "index.d.ts": typescript(listed),
    }


def main(arguments):
    check = arguments == ["--check"]
    stale = []
    for path, text in outputs().items():
        if check:
            if not path.is_file() or path.read_text() != text:
                stale.append(str(path.relative_to(ROOT)))
        else:
            path.write_text(text)
    if stale:
        raise SystemExit(f"error: {', '.join(stale)} differ from what bindings/generate.py "
                         "makes of include/bufkit_exports.inc: run it")


if __name__ == "__main__":
    main(sys.argv[1:])
