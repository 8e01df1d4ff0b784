"""Each Python binding as a Python user meets it: every export a method with the export's
own parameters and its summary as docstring; bytes-like values taken where bytes go; and
each wrong value refused with an error naming the export and the argument. Prints one line
per binding, fails with the first wrong result.

    test_package.py LIBRARY ctypes|cffi|cffi-compiled ...

cffi is the cffi binding where the package has no compiled calls, or none that load: its
methods must make the ABI calls. cffi-compiled is the cffi binding where the package
carries them: its methods must go through them, and those of the same library copied to
another file, which their table cannot serve, must make the ABI calls with the same
results.
"""

import array
import hashlib
import importlib
import inspect
import pathlib
import pydoc
import shutil
import sys
import tempfile
import threading

from bufkit import EXPORTS

# Each wrong call: the export, its arguments, the error and what its message must hold.
REFUSALS = [
    ("buffer_write_int32", (1, 10**400), ValueError, "buffer_write_int32: argument 2 (value)"),
    ("buffer_write_int32", ("1", 2), TypeError, "buffer_write_int32: argument 1 (id) is a number, not str"),
    ("buffer_setpos", (1, None), TypeError, "buffer_setpos: argument 2 (pos) is a number, not NoneType"),
    ("buffer_setpos", (1, b"0"), TypeError, "buffer_setpos: argument 2 (pos) is a number, not bytes"),
    ("buffer_write_data", (1, "text"), TypeError, "buffer_write_data: argument 2 (text) is a text"),
    ("buffer_write_data", (1, [65, 66]), TypeError, "buffer_write_data: argument 2 (text) is a text"),
    ("buffer_write_data", (1, None), TypeError, "buffer_write_data: argument 2 (text) is a text"),
    ("buffer_write_data", (1, b"a\0b"), ValueError, "buffer_write_data: argument 2 (text) holds a zero byte"),
    ("buffer_write_data", (1, bytearray(b"\0")), ValueError, "argument 2 (text) holds a zero byte"),
    ("md5_readstring", (memoryview(b"ab\0"),), ValueError, "md5_readstring: argument 1 (text) holds"),
    ("md5_readfile", (None,), TypeError, "md5_readfile: argument 1 (path) is a file's path"),
    ("buffer_readfromfile", (1, 7), TypeError, "buffer_readfromfile: argument 2 (path)"),
    ("buffer_setpos", (1,), TypeError, "buffer_setpos() missing 1 required positional argument: 'pos'"),
    ("buffer_create", (1,), TypeError, "buffer_create() takes 0 positional arguments"),
]


def check(lib, binding):
    for name, (result, kinds, parameters, summary) in EXPORTS.items():
        method = getattr(lib, name)
        assert method.__name__ == name and method.__doc__ == summary, name
        signature = inspect.signature(method)
        assert tuple(signature.parameters) == parameters, f"{name}{signature}"
        assert (signature.return_annotation is float) == (result == "n"), f"{name}{signature}"
    shown = pydoc.render_doc(lib.buffer_write_int32, renderer=pydoc.plaintext)
    assert "buffer_write_int32(id: float, value: float) -> float" in shown, shown

    id = lib.buffer_create()
    for value in (b"by", bytearray(b"te"), memoryview(b"s-"), memoryview(b"xlikex")[1:5],
                  array.array("B", b"!")):
        assert lib.buffer_write_data(id, value) == 1, type(value)
    assert lib.buffer_tostring(id) == b"bytes-like!", lib.buffer_tostring(id)
    for value in (b"abc", bytearray(b"abc"), memoryview(b"xabcx")[1:4], array.array("B", b"abc")):
        lib.md5_begin()
        lib.md5_readstring(value)  # an export of a text alone
        lib.md5_end()
        assert lib.md5_result() == hashlib.md5(b"abc").hexdigest().encode(), type(value)
    for name, arguments, error, message in REFUSALS:
        try:
            getattr(lib, name)(*arguments)
        except error as refusal:
            assert message in str(refusal), f"{name}{arguments!r}: {refusal}"
        else:
            raise AssertionError(f"{name}{arguments!r} was not refused")
    assert lib.buffer_getlength(id) == 11, "a refused call reached the library"

    # The lock is re-entrant, and a thread that holds it keeps the others' calls out.
    order = []
    with lib.lock:
        with lib.lock:
            lib.buffer_setpos(id, 0)
        other = threading.Thread(target=lambda: order.append(lib.buffer_getpos(id)))
        other.start()
        other.join(0.2)
        order.append("held")
    other.join()
    assert order == ["held", 0], order
    # Another thread gives up on a held lock when told to, and takes it once it is free.
    tries = []
    with lib.lock:
        for arguments in ((False,), (True, 0.05)):
            other = threading.Thread(target=lambda: tries.append(lib.lock.acquire(*arguments)))
            other.start()
            other.join()
    other = threading.Thread(target=lambda: (tries.append(lib.lock.acquire(True, 5)), lib.lock.release()))
    other.start()
    other.join()
    assert tries == [False, False, True], tries
    try:
        lib.lock.release()
    except RuntimeError:
        pass
    else:
        raise AssertionError("a lock not held was released")
    lib.buffer_destroy(id)
    print(f"python-{binding}: {len(EXPORTS)} methods with their parameters and summaries, "
          f"bytes-like texts, and {len(REFUSALS)} wrong calls refused by name")


def check_compiled(module, library):
    lib = module.load(library)
    if not lib.compiled:
        raise AssertionError(f"the methods of {module.__file__} make ABI calls, not the compiled ones")
    check(lib, "cffi-compiled")
    with tempfile.TemporaryDirectory() as folder:
        copy = pathlib.Path(folder) / pathlib.Path(library).name
        shutil.copyfile(library, copy)
        other = module.load(copy)
        assert not other.compiled and module.load(library).compiled, "the table served two libraries"
        check(other, "cffi-compiled, another library's ABI calls")


def main(library, *bindings):
    for binding in bindings:
        module = importlib.import_module("bufkit" if binding == "ctypes" else "bufkit.cffi_binding")
        if binding == "cffi-compiled":
            check_compiled(module, library)
            continue
        lib = module.load(library)
        assert binding == "ctypes" or not lib.compiled, "compiled calls where none should load"
        check(lib, binding)


if __name__ == "__main__":
    main(*sys.argv[1:])
