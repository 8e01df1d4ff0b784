"""bufkit for Python through cffi, in ABI mode (no compiler needed).

    from bufkit import cffi_binding
    lib = cffi_binding.load("path/to/libbufkit.so")  # or no path: the bundled library
    id = lib.buffer_create()
    lib.buffer_write_data(id, b"caf\\xc3\\xa9\\xff")     # texts are bytes
    lib.buffer_tostring(id)                          # b"caf\\xc3\\xa9\\xff"

Every export is a method of the same name. Numbers go in as int or float and come back as
float. Texts go in as bytes and come back as bytes, never decoded, so every byte value
survives. A text result is copied into a new bytes object (ffi.string) before the method
returns, so it stays valid whatever the library does next.

Passing a text where a number belongs, or the reverse, raises TypeError; a text holding a
zero byte, which would reach the library cut short, raises ValueError.

cffi lets other threads run during a call: every method holds `bufkit.lock`, as the
ctypes binding's do (see the package's documentation).

`Library.lib` holds the raw functions, which take no lock. Their text results are borrowed
`char *` cdata pointing into the library's memory: valid only as docs/api.md's lifetime
table says (a buffer's text until that buffer is lengthened, cleared or destroyed; the
shared result text until the next computed text), so copy them with ffi.string before the
next call.
"""

import cffi

from bufkit import library_path, lock, method

ffi = cffi.FFI()
# The 49 exports as C declares them. bindings/check.sh checks the declarations cffi made
# from this against include/bufkit_exports.inc.
ffi.cdef("""
double buffer_create(void);
double buffer_destroy(double id);
double buffer_exists(double id);
const char* buffer_tostring(double id);
double buffer_getpos(double id);
double buffer_getlength(double id);
double buffer_atend(double id);
double buffer_geterror(double id);
double buffer_clearerror(double id);
double buffer_clear(double id);
double buffer_setpos(double id, double pos);
double buffer_setlength(double id, double len);
double buffer_read_int8(double id);
double buffer_read_uint8(double id);
double buffer_read_int16(double id);
double buffer_read_uint16(double id);
double buffer_read_int32(double id);
double buffer_read_uint32(double id);
double buffer_read_int64(double id);
double buffer_read_uint64(double id);
double buffer_read_float32(double id);
double buffer_read_float64(double id);
double buffer_write_int8(double id, double value);
double buffer_write_uint8(double id, double value);
double buffer_write_int16(double id, double value);
double buffer_write_uint16(double id, double value);
double buffer_write_int32(double id, double value);
double buffer_write_uint32(double id, double value);
double buffer_write_int64(double id, double value);
double buffer_write_uint64(double id, double value);
double buffer_write_float32(double id, double value);
double buffer_write_float64(double id, double value);
double buffer_write_string(double id, const char* text);
const char* buffer_read_string(double id);
double buffer_write_data(double id, const char* text);
const char* buffer_read_data(double id, double len);
double buffer_write_hex(double id, const char* text);
const char* buffer_read_hex(double id, double count);
double buffer_write_buffer(double destination, double source);
double buffer_write_buffer_part(double destination, double source, double pos, double len);
double buffer_readfromfile(double id, const char* path);
double buffer_writetofile(double id, const char* path);
double md5_begin(void);
double md5_readfile(const char* path);
double md5_readstring(const char* text);
double md5_readbuffer(double id);
double md5_readbuffer_part(double id, double pos, double len);
double md5_end(void);
const char* md5_result(void);
""")

_KIND = {"double": "n", "char *": "t"}


def _kinds(function):
    kind = ffi.typeof(function)
    return _KIND[kind.result.cname], "".join(_KIND[a.cname] for a in kind.args)


class Library:
    """The exports of one loaded bufkit library, as methods."""

    lock = lock

    def __init__(self, path=None):
        self.lib = ffi.dlopen(library_path(path))
        failed_text = self.lib.buffer_read_data(0, 0)
        for name in dir(self.lib):
            function = getattr(self.lib, name)
            setattr(self, name, method(name, function, *_kinds(function),
                                       lambda at, *count: ffi.unpack(at, *count) if count else ffi.string(at),
                                       failed_text))

    def declarations(self):
        """Each raw function's kinds, read back from the types cffi gave it."""
        return {name: _kinds(getattr(self.lib, name)) for name in dir(self.lib)}


def load(path=None):
    """Loads the library file at `path` (str, bytes or os.PathLike), or with no path the
    library shipped for this platform, and declares every export."""
    return Library(path)
