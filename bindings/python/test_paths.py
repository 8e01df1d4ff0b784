"""Each Python binding takes a file's path as bytes, str or os.PathLike: a buffer saved
through one form loads through the others, and md5_readfile digests it. Other texts stay
bytes only, and a path of another type is refused before the library sees it. Prints one
line per binding.

    test_paths.py LIBRARY ctypes|cffi|cffi-compiled ...

cffi-compiled names the cffi binding, where the package carries its compiled calls.
"""

import hashlib
import os
import pathlib
import sys
import tempfile


def check(lib):
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "caf\u00e9.bin"
        data = b"paths\xff\x00"
        id = lib.buffer_create()
        lib.buffer_write_data(id, data[:-1])
        lib.buffer_write_uint8(id, 0)
        assert lib.buffer_writetofile(id, path) == 1, "save through a pathlib.Path"
        for form in (str(path), os.fsencode(path), path):
            other = lib.buffer_create()
            assert lib.buffer_readfromfile(other, form) == 1, f"load through {type(form)}"
            assert lib.buffer_getlength(other) == len(data)
            lib.buffer_destroy(other)
            lib.md5_begin()
            assert lib.md5_readfile(form) == 1, f"md5_readfile through {type(form)}"
            lib.md5_end()
            assert lib.md5_result() == hashlib.md5(data).hexdigest().encode()
        for wrong in (42, None):
            try:
                lib.buffer_writetofile(id, wrong)
            except TypeError as error:
                assert "os.PathLike" in str(error)
            else:
                raise AssertionError(f"a path of {type(wrong)} was not refused")
        try:
            lib.buffer_write_data(id, "text")
        except TypeError:
            pass
        else:
            raise AssertionError("a str was taken for a text that is not a path")
        lib.buffer_destroy(id)


def main(library, *bindings):
    for binding in bindings:
        if binding == "ctypes":
            import bufkit as module
        else:
            import bufkit.cffi_binding as module
        check(module.load(library))
        print(f"python-{binding}: paths as bytes, str and os.PathLike")


if __name__ == "__main__":
    main(*sys.argv[1:])
