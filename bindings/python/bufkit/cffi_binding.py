"""bufkit for Python through cffi: in ABI mode (no compiler needed), or through the
package's compiled calls where it carries them.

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

Where the package carries bufkit._cffi_calls (the Linux x86_64 wheel; see
bindings/python/build_cffi_calls.py) and the interpreter imports it (CPython 3), the
methods call the library through it, a compiled function per export that cffi calls
without libffi, at about two thirds of an ABI call's cost; `Library.compiled` tells
whether they do. Its one table of addresses serves the first library loaded, which stays
loaded; a library loaded from another file afterwards, or where the module is absent, has
methods that make the ABI calls, with the same results and errors.

`Library.lib` holds the raw functions, which take no lock. Their text results are borrowed
`char *` cdata pointing into the library's memory: valid only as docs/api.md's lifetime
table says (a buffer's text until that buffer is lengthened, cleared or destroyed; the
shared result text until the next computed text), so copy them with ffi.string before the
next call.
"""

import cffi

from bufkit import EXPORTS, Exports, bind, library_path, lock

try:
    from bufkit import _cffi_calls
except ImportError:  # not built for this platform, or not loadable by this interpreter
    _cffi_calls = None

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


# The ABI library whose exports the compiled calls' table holds, kept here so that it is
# never unloaded while the table points into it.
_table_library = None


def _compiled_calls(lib):
    """bufkit._cffi_calls's functions, calling the exports of the ABI library `lib`, or None
    where the module is absent or its table already serves a library of another file (the
    same file loaded again is the same library, at the same addresses)."""
    global _table_library
    if _cffi_calls is None:
        return None
    with lock:
        if _table_library is None:
            table = _cffi_calls.lib.library_exports()
            for name in EXPORTS:
                setattr(table, name, _cffi_calls.ffi.cast(
                    _cffi_calls.ffi.typeof(getattr(table, name)), getattr(lib, name)))
            _table_library = lib
        elif ffi.cast("void*", _table_library.buffer_create) != ffi.cast("void*", lib.buffer_create):
            return None
    return _cffi_calls.lib


class Library(Exports):
    """The exports of one loaded bufkit library through cffi, as methods."""

    def __init__(self, path=None):
        self.lib = ffi.dlopen(library_path(path))
        calls = _compiled_calls(self.lib)
        self.compiled = calls is not None
        bind(self, lambda name: getattr(calls if self.compiled else self.lib, name), ffi.string,
             self.lib.buffer_read_data(0, 0), ffi.unpack, (TypeError, OverflowError))

    def declarations(self):
        """Each raw function's kinds, read back from the types cffi gave it."""
        return {name: _kinds(getattr(self.lib, name)) for name in dir(self.lib)}


def load(path=None):
    """Loads the library file at `path` (str, bytes or os.PathLike), or with no path the
    library shipped for this platform, and declares every export."""
    return Library(path)
