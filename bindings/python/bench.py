"""Times each Python binding's methods against the raw FFI call of the same export, in one
run, and prints the ratio: the ctypes binding against the raw ctypes functions (lib.dll,
declared with argtypes and restype), the cffi binding against the raw cffi functions
(lib.lib). The methods are meant to stay within 1.3x a raw call, the lock included; this
is a measurement to read, as bindings/lua/bench.lua is, not a test (nothing fails on a
number).

    python3 bindings/python/bench.py LIBRARY [CALLS] [ctypes|cffi ...]

A raw text result is timed with the copy of it that its host must make, as the methods
return bytes. Each case is one statement timed over CALLS iterations on an unchanging buffer, so that no
call depends on the one before (a read's position is put back by the same kind of call).
The raw and the wrapped statement alternate, five times each, and each keeps its fastest
run, so that a burst of load on the machine costs both alike. The time of an empty loop is
taken off both.
"""

import ctypes
import importlib
import pathlib
import sys
import timeit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

# Each case: the statement, and for a text result, the copy a host of the raw function
# makes of it (the methods return bytes), with `text` standing for the call.
CASES = [
    ("f.buffer_getpos(id)", None),
    ("f.buffer_write_int32(id, 258); f.buffer_setpos(id, 0)", None),
    ("f.buffer_read_int32(id); f.buffer_setpos(id, 0)", None),
    ("f.buffer_read_float64(id); f.buffer_setpos(id, 0)", None),
    ("f.md5_readstring(b'abc')", None),
    ("f.buffer_tostring(id)", {"ctypes": "string_at(text)", "cffi": "string(text)"}),
    ("f.buffer_read_data(id, 8); f.buffer_setpos(id, 0)",
     {"ctypes": "string_at(text, 8)", "cffi": "unpack(text, 8)"}),
]
ROUNDS = 5


def measure(binding, library, calls):
    module = importlib.import_module({"ctypes": "bufkit", "cffi": "bufkit.cffi_binding"}[binding])
    lib = module.load(library)
    raw = lib.dll if binding == "ctypes" else lib.lib
    id = lib.buffer_create()
    lib.buffer_write_float64(id, 1.5)
    print(f"{binding}: {'calls in each iteration':<52} {'raw ns':>8} {'method ns':>10} {'ratio':>6}")
    copies = {"string_at": ctypes.string_at} if binding == "ctypes" else \
        {"string": module.ffi.string, "unpack": module.ffi.unpack}
    for statement, copy in CASES:
        raw_statement = statement
        if copy is not None:
            call = statement.split(";")[0]
            raw_statement = statement.replace(call, copy[binding].replace("text", call))
        times = {"raw": [], "method": [], "empty": []}
        for _ in range(ROUNDS):
            for kind, f, timed in (("raw", raw, raw_statement), ("method", lib, statement)):
                times[kind].append(timeit.timeit(timed, globals={"f": f, "id": id, **copies},
                                                 number=calls))
            times["empty"].append(timeit.timeit("pass", number=calls))
        empty = min(times["empty"])
        raw_ns = (min(times["raw"]) - empty) / calls * 1e9
        method_ns = (min(times["method"]) - empty) / calls * 1e9
        print(f"{binding}: {statement.replace('f.', ''):<52} {raw_ns:8.1f} {method_ns:10.1f} "
              f"{method_ns / raw_ns:6.2f}")
    print(f"{binding}: a raw text result is timed with the copy its host makes:",
          ", ".join(sorted(copies)))
    lib.buffer_destroy(id)


def main(library, calls="200000", *bindings):
    for binding in bindings or ("ctypes", "cffi"):
        measure(binding, library, int(calls))


if __name__ == "__main__":
    main(*sys.argv[1:])
