"""bufkit for Python, through ctypes.

    import bufkit
    lib = bufkit.load()                       # the library shipped inside the package
    lib = bufkit.load("path/to/libbufkit.so")  # or any other: str, bytes or os.PathLike
    id = lib.buffer_create()
    lib.buffer_write_data(id, b"caf\\xc3\\xa9\\xff")     # texts are bytes
    lib.buffer_tostring(id)                          # b"caf\\xc3\\xa9\\xff"

Every export is a method of the same name. Numbers go in as int or float and come back as
float. Texts go in as bytes and come back as bytes, never decoded, so every byte value
survives. A text result is copied into a new bytes object before the method returns, so it
stays valid whatever the library does next.

Passing a text where a number belongs, or the reverse, raises TypeError; a text holding a
zero byte, which would reach the library cut short, raises ValueError.

ctypes lets other threads run during a call, and the library's buffers and digest are
shared by the whole process, so every call holds one re-entrant lock, `bufkit.lock` (also
`lib.lock`): two calls never run inside the library at once. A thread that makes a digest
of several calls holds it across them:

    with lib.lock:
        lib.md5_begin(); lib.md5_readbuffer(id); lib.md5_end()
        digest = lib.md5_result()

`lib.dll` holds the raw ctypes functions, declared with argtypes and restype: without them
ctypes passes a Python int as a C int and reads every result as a C int, and the answers
are silently wrong. They take no lock. Their text results are addresses (restype c_void_p)
into the library's memory, valid only as docs/api.md's lifetime table says; the methods
copy them with ctypes.string_at. `bufkit.cffi_binding` offers the same methods through cffi.
"""

import ctypes
import os
import pathlib
import platform
import struct
import sys
import threading

# Held by every call of every binding in this package.
lock = threading.RLock()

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


# The path argument of each export that names a file, by position from 1: besides bytes it
# takes what the standard library's own file calls take, a str or any os.PathLike, in the
# file system's encoding (os.fsencode), the bytes the library then hands to the system.
PATH_ARGUMENTS = {"buffer_readfromfile": 2, "buffer_writetofile": 2, "md5_readfile": 1}


def check_arguments(name, kinds, values):
    """Refuses what the declared C types would mistake: a value of the other kind (ctypes
    would raise its own ArgumentError, and cffi would take a list of small ints for a
    char * and pass it on unterminated), or a text cut short by a zero byte inside it.
    `kinds` gives each argument's kind: n a number, t a text. Returns the values to pass,
    a file's path as bytes."""
    if len(values) != len(kinds):
        raise TypeError(f"{name} takes {len(kinds)} arguments, not {len(values)}")
    path_position = PATH_ARGUMENTS.get(name)
    passed = list(values)
    for position, (kind, value) in enumerate(zip(kinds, values), 1):
        if kind == "t":
            if position == path_position and isinstance(value, (str, os.PathLike)):
                value = passed[position - 1] = os.fsencode(value)
            if not isinstance(value, bytes):
                wanted = "bytes, str or os.PathLike" if position == path_position else "bytes"
                raise TypeError(f"{name}: argument {position} is a text: pass {wanted}, "
                                f"not {type(value).__name__}")
            if b"\0" in value:
                raise ValueError(f"{name}: argument {position} holds a zero byte")
        elif not isinstance(value, (int, float)):
            raise TypeError(f"{name}: argument {position} is a number, "
                            f"not {type(value).__name__}")
    return passed


def platform_name():
    """The release's name of the platform this interpreter runs on, by its own bitness:
    linux-x86_64, linux-i386, linux-arm64, linux-armhf, windows-x64 or windows-x86."""
    bits = struct.calcsize("P") * 8
    machine = platform.machine().lower()
    if sys.platform == "win32" and machine in ("amd64", "x86", "i386", "i686", ""):
        return "windows-x64" if bits == 64 else "windows-x86"
    if sys.platform.startswith("linux"):
        if machine in ("x86_64", "amd64", "i386", "i486", "i586", "i686"):
            return "linux-x86_64" if bits == 64 else "linux-i386"
        if machine in ("aarch64", "arm64", "armv7l", "armv8l"):
            return "linux-arm64" if bits == 64 else "linux-armhf"
    raise OSError(f"bufkit has no library built for {sys.platform} on {machine} "
                  f"({bits}-bit): pass the path of one to load()")


def bundled_library():
    """The library shipped for this platform: inside the package (a wheel), or else in the
    release folder whose bindings/python holds the package."""
    name = platform_name()
    windows = name.startswith("windows-")
    file = "bufkit.dll" if windows else "libbufkit.so"
    package = pathlib.Path(__file__).resolve().parent
    release = package.parents[2]
    candidates = [package / name / file,                         # a wheel
                  release / name / file,                         # the all-platforms zip
                  release / ("bin" if windows else "lib") / file]  # a platform's archive
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    raise OSError(f"no bufkit library for {name} beside the package "
                  f"({', '.join(map(str, candidates))}): pass its path to load()")


def library_path(path):
    """`path` as the str that the platform's loader takes; the bundled library for None."""
    return os.fsdecode(bundled_library() if path is None else os.fspath(path))


def method(name, function, result, arguments, copy_text, failed_text=None):
    """The export `function` as a method: its arguments checked, the call made under the
    lock, and a text result copied by `copy_text` (the FFI's own copy of a char *, with an
    optional count of bytes). buffer_read_data's copy holds every byte read, zeros
    included: a failure answers `failed_text`, the library's one static "", which the
    result text never is, and a success leaves all len bytes in the result text."""
    if name == "buffer_read_data":
        def call(*values):
            passed = check_arguments(name, arguments, values)
            with lock:
                at = function(*passed)
                if at == failed_text:
                    return b""
                return copy_text(at, int(passed[1]) if passed[1] >= 1 else 0)
    elif result == "t":
        def call(*values):
            passed = check_arguments(name, arguments, values)
            with lock:  # the text may be replaced by the next call: copied inside the lock
                return copy_text(function(*passed))
    else:
        def call(*values):
            passed = check_arguments(name, arguments, values)
            with lock:
                return function(*passed)

    call.__name__ = name
    return call


class Library:
    """The exports of one loaded bufkit library, as methods."""

    lock = lock

    def __init__(self, path=None):
        self.dll = ctypes.CDLL(library_path(path))  # cdecl, which 32-bit Windows needs
        for name, (result, arguments) in EXPORTS.items():
            function = getattr(self.dll, name)
            function.argtypes = [_ARGUMENT_TYPES[kind] for kind in arguments]
            function.restype = _RESULT_TYPES[result]
        failed_text = self.dll.buffer_read_data(0, 0)
        for name, (result, arguments) in EXPORTS.items():
            setattr(self, name, method(name, getattr(self.dll, name), result, arguments,
                                       ctypes.string_at, failed_text))

    def declarations(self):
        """Each raw function's declared kinds, read back from its argtypes and restype."""
        kind = {ctypes.c_double: "n", ctypes.c_char_p: "t", ctypes.c_void_p: "t"}
        return {name: (kind[getattr(self.dll, name).restype],
                       "".join(kind[t] for t in getattr(self.dll, name).argtypes))
                for name in EXPORTS}


def load(path=None):
    """Loads the library file at `path` (str, bytes or os.PathLike), or with no path the
    library shipped for this platform, and declares every export."""
    return Library(path)
