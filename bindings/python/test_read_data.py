"""buffer_read_data through each Python binding gives exactly the bytes read, zeros
included, and fails as the library does. Contents of 0 to 70 bytes with a zero at the start,
in the middle and at the end are each read whole from the start; then the refusals. Prints
one line per binding, fails with the first wrong result.

    test_read_data.py LIBRARY ctypes|cffi|cffi-compiled ...

cffi-compiled names the cffi binding, where the package carries its compiled calls.
"""

import fractions
import importlib
import math
import sys


def content(length, zero):
    """Non-zero bytes, with a zero at `zero` (0-based) when it lies inside."""
    return bytes(0 if i == zero else (i + 1) * 37 % 255 + 1 for i in range(length))


# Each refusal or edge over the content 00 41 00: the id (None for the buffer's), len, the
# bytes, and the position and error code after it; each starts at position 0, code clear.
REFUSALS = [
    (None, 4, b"", 0, 1),            # fewer than len bytes remain: position kept, code 1
    (None, 2.9, b"\0A", 2, 0),       # len truncated toward zero
    (None, True, b"\0", 1, 0),        # a number that is no int nor float: its value
    (None, fractions.Fraction(5, 2), b"\0A", 2, 0),
    (None, math.nan, b"", 0, 0),     # NaN reads no byte
    (None, -1, b"", 0, 0),           # nor does a negative len
    (None, 2**31, b"", 0, 0),        # no result that long: the buffer untouched
    (0, 1, b"", 0, 0),               # no buffer in use
    (101, 1, b"", 0, 0),
]


def check(lib, binding):
    id = lib.buffer_create()
    cases = 0
    for length in range(71):
        for zero in (0, (length - 1) // 2, length - 1):
            data = content(length, zero)
            lib.buffer_clear(id)
            lib.buffer_write_hex(id, data.hex().encode())
            lib.buffer_setpos(id, 0)
            what = f"{length} bytes, zero at {zero}"
            assert lib.buffer_read_data(id, length) == data, what
            assert lib.buffer_getpos(id) == length, f"{what}: position"
            assert lib.buffer_geterror(id) == 0, f"{what}: error code"
            cases += 1
    for which, count, data, position, error in REFUSALS:
        lib.buffer_clear(id)
        lib.buffer_write_hex(id, b"004100")
        lib.buffer_setpos(id, 0)
        what = f"buffer_read_data({which}, {count})"
        assert lib.buffer_read_data(id if which is None else which, count) == data, what
        assert lib.buffer_getpos(id) == position, f"{what}: position"
        assert lib.buffer_geterror(id) == error, f"{what}: error code"
    # While the error code is set, a read that would fit is refused too.
    lib.buffer_setpos(id, 3)
    lib.buffer_read_data(id, 1)
    lib.buffer_setpos(id, 0)
    assert lib.buffer_read_data(id, 1) == b"", "a read while the error code is set"
    assert lib.buffer_getpos(id) == 0
    lib.buffer_destroy(id)
    print(f"python-{binding}: buffer_read_data gives every byte read in {cases} contents, "
          f"and {len(REFUSALS) + 1} refusals as the library's")


def main(library, *bindings):
    for binding in bindings:
        module = importlib.import_module("bufkit" if binding == "ctypes" else "bufkit.cffi_binding")
        check(module.load(library), binding)


if __name__ == "__main__":
    main(*sys.argv[1:])
