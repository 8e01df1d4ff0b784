"""Calls that the package's stubs refuse: bindings/check.sh runs mypy --strict over this
file and wants an error on each line marked `# refused`, and on no other."""

import bufkit

lib = bufkit.load()
lib.buffer_write_data(1, "text")  # refused: a str where bytes go
lib.buffer_setpos(1)  # refused: an argument missing
lib.buffer_setpos(1, 2, 3)  # refused: one too many
lib.buffer_create(1)  # refused
name: str = lib.buffer_tostring(1)  # refused: a text comes back as bytes
count: int = lib.buffer_getlength(1)  # refused: a number comes back as float
lib.buffer_readfromfile(1, 42)  # refused: a path is bytes-like, str or os.PathLike
lib.buffer_write_int32(1, b"1")  # refused
lib.no_such_export()  # refused
