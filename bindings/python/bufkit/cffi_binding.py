"""bufkit for Python through cffi, in ABI mode (no compiler needed).

    from bufkit import cffi_binding
    lib = cffi_binding.load("path/to/libbufkit.so")  # or no path: the bundled library
    id = lib.buffer_create()
    lib.buffer_write_data(id, b"caf\\xc3\\xa9\\xff")     # texts are bytes
    lib.buffer_tostring(id)                          # b"caf\\xc3\\xa9\\xff"

Every export is a method of the same name and parameters, as in the ctypes binding.
Numbers go in as int or float and come back as float. Texts come back as bytes, never
decoded, so every byte value survives. A text result is copied into a new bytes object
(ffi.string, or ffi.unpack for buffer_read_data) before the method returns, so it stays
valid whatever the library does next.

Values are taken and refused as the ctypes binding's methods take and refuse them (see
the package's documentation): texts as bytes-like values, a file's path also as a str or
os.PathLike, and buffer_read_data's result holds every byte read, zeros included.

cffi lets other threads run during every call: every method holds `bufkit.lock`, as the
ctypes binding's do. cffi comes with the package's cffi extra (pip install bufkit[cffi]).

`Library.lib` holds the raw functions, which take no lock. Their text results are borrowed
`char *` cdata pointing into the library's memory: valid only as docs/api.md's lifetime
table says (a buffer's text until that buffer is lengthened, cleared or destroyed; the
shared result text until the next computed text), so copy them with ffi.string before the
next call.
"""

import cffi

from bufkit import EXPORTS, Exports, bind, library_path

_C_TYPES = {"n": "double", "t": "const char*", "p": "const char*"}

ffi = cffi.FFI()
# The exports as C declares them, from the package's table. bindings/check.sh checks the
# declarations cffi made of it against include/bufkit_exports.inc.
ffi.cdef("".join(
    f"{_C_TYPES[result]} {name}("
    + (", ".join(f"{_C_TYPES[kind]} {p}" for kind, p in zip(kinds, parameters)) or "void") + ");\n"
    for name, (result, kinds, parameters, _) in EXPORTS.items()))

_KIND = {"double": "n", "char *": "t"}


def _kinds(function):
    kind = ffi.typeof(function)
    return _KIND[kind.result.cname], "".join(_KIND[a.cname] for a in kind.args)


class Library(Exports):
    """The exports of one loaded bufkit library through cffi, as methods."""

    def __init__(self, path=None):
        self.lib = ffi.dlopen(library_path(path))
        bind(self, lambda name: getattr(self.lib, name), ffi.string,
             self.lib.buffer_read_data(0, 0), ffi.unpack, (TypeError, OverflowError))

    def declarations(self):
        """Each raw function's kinds, read back from the types cffi gave it."""
        return {name: _kinds(getattr(self.lib, name)) for name in dir(self.lib)}


def load(path=None):
    """Loads the library file at `path` (str, bytes or os.PathLike), or with no path the
    library shipped for this platform, and declares every export."""
    return Library(path)
