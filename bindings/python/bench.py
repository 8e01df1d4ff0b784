"""Times each Python binding's methods against the raw FFI call of the same export, in one
run, and prints the ratio: the ctypes binding against the raw ctypes functions (lib.dll,
declared with argtypes and restype), the cffi binding against the raw cffi functions
(lib.lib). The methods are meant to stay within 1.3x a raw call, the lock included; this
is a measurement to read, as bindings/lua/bench.lua is, not a test (nothing fails on a
number).

    python3 bindings/python/bench.py LIBRARY [CALLS] [ctypes|cffi ...]

The package is the one the interpreter finds (installed, or on PYTHONPATH), else the
source tree's beside this file; its folder is printed. Its cffi methods go through the
compiled calls where it carries them (the Linux x86_64 wheel, or a folder that
build_cffi_calls.py wrote the module into), as the header's "compiled calls" says, and
make ABI calls otherwise ("ABI calls"); the raw call is the ABI call in both.

A raw text result is timed with the copy of it that its host must make, as the methods
return bytes, in the cheapest form the FFI offers: through ctypes, functions of the same
library declared with restype c_char_p (ctypes copies as it returns) and string_at for
buffer_read_data's count of bytes; through cffi, ffi.string and ffi.unpack. The floor
column times a plain Python function of the export's parameters that makes that raw call
and nothing else (no lock, no check): the cost of the function call alone, which no
method can get below.

Each case is one statement timed over CALLS iterations on an unchanging buffer, so that
no call depends on the one before (a read's position is put back by the same kind of
call). The raw, the plain and the method's statement alternate, five times each, and each
keeps its fastest run, so that a burst of load on the machine costs all alike. The time
of an empty loop is taken off each.
"""

import ctypes
import importlib
import pathlib
import sys
import timeit

# This file's folder, first on the path of a script, goes last: the source tree's package
# is taken where no other is found.
sys.path.append(sys.path.pop(0))

# Each case: the statement, and what its first call returns: a number, a text, or
# buffer_read_data's 8 bytes.
CASES = [
    ("f.buffer_getpos(id)", "number"),
    ("f.buffer_write_int32(id, 258); f.buffer_setpos(id, 0)", "number"),
    ("f.buffer_read_int32(id); f.buffer_setpos(id, 0)", "number"),
    ("f.buffer_read_float64(id); f.buffer_setpos(id, 0)", "number"),
    ("f.md5_readstring(b'abc')", "number"),
    ("f.buffer_tostring(id)", "text"),
    ("f.buffer_read_data(id, 8); f.buffer_setpos(id, 0)", "data"),
]
# The raw call with the copy its host makes, by binding and result: {call} stands for
# the call through lib.dll or lib.lib, {text_call} for the call through ctypes functions
# declared c_char_p.
RAW = {"ctypes": {"number": "{call}", "text": "{text_call}", "data": "string_at({call}, 8)"},
       "cffi": {"number": "{call}", "text": "string({call})", "data": "unpack({call}, 8)"}}
ROUNDS = 5


def plain_functions(binding, raw, text_raw, copies, exports):
    """An object with a plain Python function per export, of the export's parameters, that
    makes the raw call with its host's copy and nothing else."""
    plain = type("Plain", (), {})()
    for name, (result, _, parameters, _) in exports.items():
        arguments = ", ".join(parameters)
        kind = "data" if name == "buffer_read_data" else "text" if result == "t" else "number"
        body = RAW[binding][kind].replace("8", "len").format(
            call=f"raw.{name}({arguments})", text_call=f"text_raw.{name}({arguments})")
        scope = {"raw": raw, "text_raw": text_raw, **copies}
        exec(f"def {name}({arguments}):\n    return {body}\n", scope)
        setattr(plain, name, scope[name])
    return plain


def measure(binding, library, calls):
    module = importlib.import_module({"ctypes": "bufkit", "cffi": "bufkit.cffi_binding"}[binding])
    lib = module.load(library)
    raw = lib.dll if binding == "ctypes" else lib.lib
    text_raw = None
    if binding == "ctypes":
        text_raw = ctypes.CDLL(library)
        module.declare(text_raw, ctypes.c_char_p)
    id = lib.buffer_create()
    lib.buffer_write_float64(id, 1.5)
    copies = {"string_at": ctypes.string_at} if binding == "ctypes" else \
        {"string": module.ffi.string, "unpack": module.ffi.unpack}
    plain = plain_functions(binding, raw, text_raw, copies, module.EXPORTS)
    path = " (compiled calls)" if getattr(lib, "compiled", False) else \
        " (ABI calls)" if binding == "cffi" else ""
    print(f"{binding}: the package in {pathlib.Path(module.__file__).parent}{path}")
    print(f"{binding}: {'calls in each iteration':<52} {'raw ns':>8} {'floor ns':>9} "
          f"{'method ns':>10} {'floor':>6} {'ratio':>6}")
    for statement, kind in CASES:
        call = statement.split(";")[0]
        raw_call = RAW[binding][kind].format(call=call, text_call=call.replace("f.", "t."))
        timed = {"raw": statement.replace(call, raw_call), "floor": statement,
                 "method": statement}
        objects = {"raw": raw, "floor": plain, "method": lib}
        times = {"raw": [], "floor": [], "method": [], "empty": []}
        for _ in range(ROUNDS):
            for kind_timed, text in timed.items():
                scope = {"f": objects[kind_timed], "t": text_raw, "id": id, **copies}
                times[kind_timed].append(timeit.timeit(text, globals=scope, number=calls))
            times["empty"].append(timeit.timeit("pass", number=calls))
        empty = min(times["empty"])
        ns = {k: (min(times[k]) - empty) / calls * 1e9 for k in timed}
        print(f"{binding}: {statement.replace('f.', ''):<52} {ns['raw']:8.1f} {ns['floor']:9.1f} "
              f"{ns['method']:10.1f} {ns['floor'] / ns['raw']:6.2f} {ns['method'] / ns['raw']:6.2f}")
    lib.buffer_destroy(id)


def main(library, calls="200000", *bindings):
    for binding in bindings or ("ctypes", "cffi"):
        measure(binding, library, int(calls))


if __name__ == "__main__":
    main(*sys.argv[1:])
