"""bufkit for Python through ctypes.

    import bufkit_ctypes
    bufkit = bufkit_ctypes.load("path/to/libbufkit.so")   # or bufkit.dll, libbufkit.dylib
    id = bufkit.buffer_create()
    bufkit.buffer_write_data(id, b"caf\\xc3\\xa9\\xff")     # texts are bytes
    bufkit.buffer_tostring(id)                            # b"caf\\xc3\\xa9\\xff"

Every export is a method of the same name. Numbers go in as int or float and come back as
float. Texts go in as bytes and come back as bytes, never decoded, so every byte value
survives. A text result is copied into a new bytes object before the method returns, so it
stays valid whatever the library does next.

Passing a text where a number belongs, or the reverse, raises TypeError; a text holding a
zero byte, which would reach the library cut short, raises ValueError.

`Library.dll` holds the raw ctypes functions, declared with argtypes and restype: without
them ctypes passes a Python int as a C int and reads every result as a C int, and the
answers are silently wrong. Their text results are addresses (restype c_void_p) into the
library's memory, valid only as docs/api.md's lifetime table says; the methods copy them
with ctypes.string_at.
"""

import ctypes

from bufkit_arguments import check_arguments

# Every export with its result kind and its argument kinds: n a double, t a NUL-terminated
# byte text. bindings/check.sh checks the declarations made from this table against
# include/bufkit_exports.inc.
EXPORTS = {
    "buffer_create": ("n", ""),
    "buffer_destroy": ("n", "n"),
    "buffer_exists": ("n", "n"),
    "buffer_tostring": ("t", "n"),
    "buffer_getpos": ("n", "n"),
    "buffer_getlength": ("n", "n"),
    "buffer_atend": ("n", "n"),
    "buffer_geterror": ("n", "n"),
    "buffer_clearerror": ("n", "n"),
    "buffer_clear": ("n", "n"),
    "buffer_setpos": ("n", "nn"),
    "buffer_setlength": ("n", "nn"),
    "buffer_read_int8": ("n", "n"),
    "buffer_read_uint8": ("n", "n"),
    "buffer_read_int16": ("n", "n"),
    "buffer_read_uint16": ("n", "n"),
    "buffer_read_int32": ("n", "n"),
    "buffer_read_uint32": ("n", "n"),
    "buffer_read_int64": ("n", "n"),
    "buffer_read_uint64": ("n", "n"),
    "buffer_read_float32": ("n", "n"),
    "buffer_read_float64": ("n", "n"),
    "buffer_write_int8": ("n", "nn"),
    "buffer_write_uint8": ("n", "nn"),
    "buffer_write_int16": ("n", "nn"),
    "buffer_write_uint16": ("n", "nn"),
    "buffer_write_int32": ("n", "nn"),
    "buffer_write_uint32": ("n", "nn"),
    "buffer_write_int64": ("n", "nn"),
    "buffer_write_uint64": ("n", "nn"),
    "buffer_write_float32": ("n", "nn"),
    "buffer_write_float64": ("n", "nn"),
    "buffer_write_string": ("n", "nt"),
    "buffer_read_string": ("t", "n"),
    "buffer_write_data": ("n", "nt"),
    "buffer_read_data": ("t", "nn"),
    "buffer_write_hex": ("n", "nt"),
    "buffer_read_hex": ("t", "nn"),
    "buffer_write_buffer": ("n", "nn"),
    "buffer_write_buffer_part": ("n", "nnnn"),
    "buffer_readfromfile": ("n", "nt"),
    "buffer_writetofile": ("n", "nt"),
    "md5_begin": ("n", ""),
    "md5_readfile": ("n", "t"),
    "md5_readstring": ("n", "t"),
    "md5_readbuffer": ("n", "n"),
    "md5_readbuffer_part": ("n", "nnn"),
    "md5_end": ("n", ""),
    "md5_result": ("t", ""),
}

_ARGUMENT_TYPES = {"n": ctypes.c_double, "t": ctypes.c_char_p}
_RESULT_TYPES = {"n": ctypes.c_double, "t": ctypes.c_void_p}


def _method(name, function, result, arguments):
    def call(*values):
        check_arguments(name, arguments, values)
        answer = function(*values)
        return ctypes.string_at(answer) if result == "t" else answer

    call.__name__ = name
    return call


class Library:
    """The exports of one loaded bufkit library, as methods."""

    def __init__(self, path):
        self.dll = ctypes.CDLL(path)  # cdecl, which is also what 32-bit Windows needs
        for name, (result, arguments) in EXPORTS.items():
            function = getattr(self.dll, name)
            function.argtypes = [_ARGUMENT_TYPES[kind] for kind in arguments]
            function.restype = _RESULT_TYPES[result]
            setattr(self, name, _method(name, function, result, arguments))

    def declarations(self):
        """Each raw function's declared kinds, read back from its argtypes and restype."""
        kind = {ctypes.c_double: "n", ctypes.c_char_p: "t", ctypes.c_void_p: "t"}
        return {name: (kind[getattr(self.dll, name).restype],
                       "".join(kind[t] for t in getattr(self.dll, name).argtypes))
                for name in EXPORTS}


def load(path):
    """Loads the library file at `path` and declares every export."""
    return Library(path)
