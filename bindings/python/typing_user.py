"""A user's script, type-checked against the package's stubs by bindings/check.sh
(mypy --strict): every line must pass. typing_misuse.py holds the calls the stubs refuse."""

import os
import pathlib

import bufkit
from bufkit import cffi_binding


def digest(lib: bufkit.Exports, data: bytes) -> bytes:
    with lib.lock:
        lib.md5_begin()
        lib.md5_readstring(data)
        lib.md5_end()
        return lib.md5_result()


lib = bufkit.load()
other = cffi_binding.load(os.fsencode(bufkit.bundled_library()))
compiled: bool = other.compiled
id: float = lib.buffer_create()
lib.buffer_write_data(id, b"ab")
lib.buffer_write_data(id, bytearray(b"cd"))
lib.buffer_write_hex(id, memoryview(b"00ff"))
lib.buffer_setpos(id, 0)
data: bytes = lib.buffer_read_data(id, 4)
saved: float = lib.buffer_writetofile(id, pathlib.Path("saved.bin"))
lib.md5_readfile("saved.bin")
print(data, saved, digest(lib, data), digest(other, data), compiled, lib.buffer_read_float64(id))
