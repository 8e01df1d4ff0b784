"""Builds bufkit._cffi_calls, the compiled calls of the cffi binding: a C function per
export, of the export's own parameters and result, that calls the export of the library
the binding loaded through a table of its addresses. cffi calls a compiled function (its
API mode) without libffi, at about 40 ns against ABI mode's 65 (python3
bindings/python/bench.py times both), which leaves room for the lock and the checks of a
method within 1.3 times the raw ABI call. The module is built for the stable ABI (abi3),
so one file serves every CPython 3 of its platform; where it is absent or does not import
(another platform, PyPy), cffi_binding's methods make the ABI calls.

    build_cffi_calls.py FOLDER [CC]

writes FOLDER/_cffi_calls.abi3.so, compiled by CC (cc by default) against this
interpreter's headers, without debugging information and stripped of its symbol table, so
that the same sources give the same bytes in any folder. Exits with status 2, naming what
is missing, where cffi or Python's headers (python3-dev) are not there.
"""

import contextlib
import io
import os
import pathlib
import subprocess
import sys
import sysconfig
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from bufkit.exports import EXPORTS  # noqa: E402

C_TYPES = {"n": "double", "t": "const char*", "p": "const char*"}
MODULE = "bufkit._cffi_calls"
FILE = "_cffi_calls.abi3.so"


def declarations():
    """The table of the library's exports and the function that gives its address, as C
    and cffi read them."""
    fields = "".join(
        f"  {C_TYPES[result]} (*{name})("
        + (", ".join(C_TYPES[kind] for kind in kinds) or "void") + ");\n"
        for name, (result, kinds, _, _) in EXPORTS.items())
    return f"struct library_exports {{\n{fields}}};\nstruct library_exports* library_exports(void);\n"


def calls(source):
    """Each export's compiled call, declared for cffi or, where `source`, defined."""
    lines = []
    for name, (result, kinds, parameters, _) in EXPORTS.items():
        typed = ", ".join(f"{C_TYPES[kind]} {p}" for kind, p in zip(kinds, parameters)) or "void"
        head = f"{C_TYPES[result]} {name}({typed})"
        lines.append(f"static {head} {{ return library.{name}({', '.join(parameters)}); }}"
                     if source else f"{head};")
    return "\n".join(lines) + "\n"


def main(folder, compiler="cc"):
    try:
        import cffi
    except ImportError:
        print("build_cffi_calls.py: needs cffi (python3-cffi)", file=sys.stderr)
        return 2
    include = sysconfig.get_paths()["include"]
    if not (pathlib.Path(include) / "Python.h").is_file():
        print(f"build_cffi_calls.py: needs Python's headers in {include} (python3-dev)",
              file=sys.stderr)
        return 2
    ffi = cffi.FFI()
    ffi.cdef(declarations() + calls(source=False))
    ffi.set_source(MODULE, declarations() + "static struct library_exports library;\n"
                   "struct library_exports* library_exports(void) { return &library; }\n"
                   + calls(source=True), py_limited_api=True)
    output = pathlib.Path(folder).resolve() / FILE
    output.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        with contextlib.redirect_stdout(io.StringIO()):  # cffi names the file it writes
            ffi.emit_c_code(os.path.join(work, "calls.c"))
        subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-g0", "-fvisibility=hidden",
                        f"-I{include}", "calls.c", "-o", "calls.so"], cwd=work, check=True)
        subprocess.run(["strip", "--strip-all", "calls.so"], cwd=work, check=True)
        os.replace(os.path.join(work, "calls.so"), output)
    output.chmod(0o644)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
