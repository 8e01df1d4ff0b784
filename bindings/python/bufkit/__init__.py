"""bufkit for Python, through ctypes.

    import bufkit
    lib = bufkit.load()                       # the library shipped inside the package
    lib = bufkit.load("path/to/libbufkit.so")  # or any other: str, bytes or os.PathLike
    id = lib.buffer_create()
    lib.buffer_write_data(id, b"caf\\xc3\\xa9\\xff")     # texts are bytes
    lib.buffer_tostring(id)                          # b"caf\\xc3\\xa9\\xff"

Every export is a method of the same name and parameters, with a one-line docstring
(help(lib.buffer_setpos)) and types (the package's stubs). Numbers go in as int or float and
come back as float. Texts go in as bytes-like values (bytes, bytearray, memoryview) and come
back as bytes, never decoded, so every byte value survives; a file's path may also be a str
or os.PathLike, in the file system's encoding (os.fsencode). A text result is copied into
a new bytes object before the method returns, so it stays valid whatever the library does
next: buffer_read_data's holds every byte read, zeros included, and the others end at their
first zero byte, as C reads them.

A value of the wrong kind raises TypeError, and a number too large for a double or a text
holding a zero byte (which would reach the library cut short) ValueError, each naming the
export and the argument.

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
call functions of their own, whose text results ctypes copies into bytes as they return.
`bufkit.cffi_binding` offers the same methods through cffi (pip install bufkit[cffi]).
"""

import _thread
import ctypes
import os
import pathlib
import platform
import re
import struct
import sys
import threading
import time
from typing import Union

from bufkit.exports import EXPORTS

BytesLike = Union[bytes, bytearray, memoryview]
PathLike = Union[BytesLike, str, os.PathLike]


class CallLock:
    """The lock that every call of the package's bindings holds: re-entrant like
    threading.RLock, and taken by a method in one cheap step where no thread holds it. It
    is one token in a list: a method takes it with list.pop and puts it back with
    list.append, each a single step for the interpreter, and cheaper than any lock's
    acquire and release. Only when the token is out does a caller wait here (or go on,
    where its own thread holds the lock), each waiter on a lock of its own that whoever
    puts the token back releases."""

    def __init__(self):
        self._token = [None]
        self._waiters = []
        self._owner = None
        self._depth = 0

    def acquire(self, blocking=True, timeout=-1):
        me = threading.get_ident()
        if self._owner == me:
            self._depth += 1
            return True
        if not self._take(blocking, timeout):
            return False
        self._owner, self._depth = me, 1
        return True

    __enter__ = acquire

    def release(self):
        if self._owner != threading.get_ident():
            raise RuntimeError("bufkit.lock released by a thread that does not hold it")
        self._depth -= 1
        if self._depth == 0:
            self._owner = None
            self._give()

    def __exit__(self, *exception):
        self.release()

    def _take(self, blocking, timeout):
        """Takes the token, waiting for it where `blocking`, at most `timeout` seconds
        where that is not negative. A waiter is listed before it looks at the token once
        more, so that a token put back in between either is seen or wakes it."""
        try:
            self._token.pop()
            return True
        except IndexError:
            if not blocking:
                return False
        deadline = None if timeout < 0 else time.monotonic() + timeout
        waiter = _thread.allocate_lock()
        waiter.acquire()
        while True:
            self._waiters.append(waiter)
            try:
                self._token.pop()
            except IndexError:
                pass
            else:
                self._unlist(waiter)
                return True
            remaining = -1 if deadline is None else max(0.0, deadline - time.monotonic())
            if not waiter.acquire(True, remaining):
                if self._unlist(waiter):
                    return False
                # A release woke this waiter as it gave up: the token is free again, or
                # its taker wakes the next waiter as it puts it back.
                try:
                    self._token.pop()
                    return True
                except IndexError:
                    return False

    def _unlist(self, waiter):
        """Takes `waiter` off the list; False where a release has already taken it off."""
        try:
            self._waiters.remove(waiter)
            return True
        except ValueError:
            return False

    def _give(self):
        self._token.append(None)
        if self._waiters:
            self._wake()

    def _wake(self):
        """Lets the longest waiting caller look at the token again."""
        try:
            self._waiters.pop(0).release()
        except IndexError:
            pass


# Held by every call of every binding in this package.
lock = CallLock()


def text_argument(name, position, parameter, value):
    """A text argument as bytes: any bytes-like value, refused with a zero byte inside."""
    try:
        data = value if value.__class__ is bytes else memoryview(value).tobytes()
    except TypeError:
        raise TypeError(f"{name}: argument {position} ({parameter}) is a text: pass bytes, "
                        f"bytearray or memoryview, not {type(value).__name__}") from None
    if b"\0" in data:
        raise ValueError(f"{name}: argument {position} ({parameter}) holds a zero byte")
    return data


def path_argument(name, position, parameter, value):
    """A file's path as bytes: what the standard library's file calls take, a str or any
    os.PathLike in the file system's encoding (os.fsencode), or a bytes-like value."""
    if isinstance(value, (str, os.PathLike)):
        value = os.fsencode(value)
    elif value is None or isinstance(value, (int, float)):
        raise TypeError(f"{name}: argument {position} ({parameter}) is a file's path: pass "
                        f"bytes, str or os.PathLike, not {type(value).__name__}")
    return text_argument(name, position, parameter, value)


def refuse_numbers(name, parameters, kinds, values):
    """Raises the error for the first number argument that a double cannot hold, once the
    FFI has refused the call: TypeError for a value of another type, ValueError for one
    out of a double's range (10**400)."""
    for position, (parameter, kind, value) in enumerate(zip(parameters, kinds, values), 1):
        if kind != "n":
            continue  # a text argument, already checked
        try:
            ctypes.c_double(value)
        except TypeError:
            raise TypeError(f"{name}: argument {position} ({parameter}) is a number, "
                            f"not {type(value).__name__}") from None
        except OverflowError:
            raise ValueError(f"{name}: argument {position} ({parameter}) is out of a "
                             "double's range") from None
    raise  # the FFI's own error, which no argument explains


def wrapper_source(name, result, kinds, parameters, copies, short_held):
    """The source of a factory of one export's method: a function of exactly the export's
    parameters that checks each text argument, takes the lock's token and makes the raw
    call, with no loop over its arguments. A number argument is checked by the FFI's own
    conversion; only when that fails does refuse_numbers look for the reason. A text result
    is copied by copy_text where `copies`; otherwise the raw function returns a copy. Where
    `short_held`, a text argument shorter than SHORT_TEXT goes to `raw_held` instead, which
    keeps the interpreter's lock for so short a call."""
    signature = ", ".join(f"{p}: {'float' if k == 'n' else 'BytesLike' if k == 't' else 'PathLike'}"
                          for p, k in zip(parameters, kinds))
    arguments = ", ".join(parameters)
    checks = []
    for position, (parameter, kind) in enumerate(zip(parameters, kinds), 1):
        if kind == "t":
            checks.append(f'    if {parameter}.__class__ is not bytes or 0 in {parameter}:\n'
                          f'        {parameter} = text_argument("{name}", {position}, "{parameter}", {parameter})')
        elif kind == "p":
            checks.append(f'    {parameter} = path_argument("{name}", {position}, "{parameter}", {parameter})')
    if name == "buffer_read_data":
        # A read that succeeded leaves all its bytes in the result text, and a failure
        # answers the library's one static "", which the result text never is. The count
        # is len as the library takes it, truncated toward zero (NaN and anything below 1
        # read no byte), below 2^31 on success: an int as it is, the cheap common case.
        count = parameters[1]
        call = (f"b'' if (answer := raw({arguments})) == failed_text else "
                f"(copy_bytes(answer, {count}) if {count} >= 1 else b'') if {count}.__class__ is int else "
                f"copy_bytes(answer, int(count)) if (count := float({count})) >= 1 else b''")
    elif result == "t" and copies:
        call = f"copy_text(raw({arguments}))"
    elif short_held:
        text = parameters[kinds.index("t")]
        call = f"raw_held({arguments}) if len({text}) < {SHORT_TEXT} else raw({arguments})"
    else:
        call = f"raw({arguments})"
    refusal = (f'refuse_numbers("{name}", {tuple(parameters)!r}, "{kinds}", '
               f'({arguments}{"," if arguments else ""}))')
    body = "\n".join(checks + [
        "    try:",
        "        take()",
        "    except IndexError:",
        "        with lock:",
        "            try:",
        f"                return {call}",
        "            except refused:",
        f"                {refusal}",
        "    try:",
        f"        return {call}",
        "    except refused:",
        f"        {refusal}",
        "    finally:",
        "        give(None)",
        "        if waiters:",
        "            wake()"])
    returns = "float" if result == "n" else "bytes"
    return (f"def make(raw, raw_held, copy_text, failed_text, copy_bytes, refused):\n"
            f"  def {name}({signature}) -> {returns}:\n"
            + "\n".join("  " + line for line in body.split("\n")) +
            f"\n  return {name}\n")


# Each export's factory, by name, whether it copies a text result and whether a short
# text goes to a function that keeps the interpreter's lock, compiled once for every
# library loaded.
_FACTORIES = {}


def factory(name, copies, short_held):
    if (name, copies, short_held) not in _FACTORIES:
        result, kinds, parameters, _ = EXPORTS[name]
        scope = {"take": lock._token.pop, "give": lock._token.append, "waiters": lock._waiters,
                 "wake": lock._wake, "lock": lock, "text_argument": text_argument,
                 "path_argument": path_argument, "refuse_numbers": refuse_numbers,
                 "BytesLike": BytesLike, "PathLike": PathLike}
        source = wrapper_source(name, result, kinds, parameters, copies, short_held)
        exec(compile(source, f"<bufkit.{name}>", "exec"), scope)
        _FACTORIES[name, copies, short_held] = scope["make"]
    return _FACTORIES[name, copies, short_held]


def bind(target, raw_of, copy_text, failed_text, copy_bytes, refused, held_of=lambda name: None):
    """Sets each export's method on `target`: `raw_of(name)` is the raw function it calls,
    `copy_text` copies a text result (None where the raw functions return copies),
    `failed_text` is buffer_read_data's answer to a failed read, `copy_bytes(answer,
    count)` the FFI's copy of count bytes of its answer, and `refused` what the raw functions
    raise for an argument they cannot convert. `held_of(name)`, where not None, is the raw
    function that keeps the interpreter's lock, called for a text shorter than SHORT_TEXT."""
    for name, (_, _, _, summary) in EXPORTS.items():
        held = held_of(name)
        make = factory(name, copy_text is not None, held is not None)
        method = make(raw_of(name), held, copy_text, failed_text, copy_bytes, refused)
        method.__doc__ = summary
        method.__module__ = "bufkit"
        method.__qualname__ = name
        setattr(target, name, method)


# The exports whose work in the library does not grow with any length: their methods call
# it with the interpreter's lock held (ctypes.PyDLL), which costs less than letting other
# threads run for so short a call. buffer_tostring only finds the buffer's text; ctypes
# copies it with the interpreter's lock held whichever way it is called. Every other export
# lets other threads run (ctypes.CDLL), but those of TEXT_COST, whose work grows with their
# one text alone, keep the lock for a text shorter than SHORT_TEXT bytes: the length below
# which hashlib's digests keep it too.
FIXED_COST = re.compile(r"buffer_(read|write)_u?(int|float)\d+|buffer_(create|destroy|exists|getpos|"
                        r"getlength|atend|geterror|clearerror|clear|setpos|tostring)|md5_(begin|end)")
TEXT_COST = re.compile(r"md5_readstring")
SHORT_TEXT = 2048

_ARGUMENT_TYPES = {"n": ctypes.c_double, "t": ctypes.c_char_p, "p": ctypes.c_char_p}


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
    release folder whose bindings/python holds the package, or in the source tree's build
    folders: a build for this platform from its own preset (build/linux-i386, ...), or the
    release preset's build of the machine's own (build/release) where the interpreter has
    the machine's bitness."""
    name = platform_name()
    windows = name.startswith("windows-")
    file = "bufkit.dll" if windows else "libbufkit.so"
    package = pathlib.Path(__file__).resolve().parent
    release = package.parents[2]
    candidates = [package / name / file,                           # a wheel
                  release / name / file,                           # the all-platforms zip
                  release / ("bin" if windows else "lib") / file,  # a platform's archive
                  release / "build" / name / file]                 # a source tree
    machine_bits = 64 if platform.machine().lower() in ("x86_64", "amd64", "aarch64", "arm64") else 32
    if not windows and struct.calcsize("P") * 8 == machine_bits:
        candidates.append(release / "build" / "release" / file)
    for candidate in candidates:
        if candidate.is_file():
            return candidate
    raise OSError(f"no bufkit library for {name} beside the package "
                  f"({', '.join(map(str, candidates))}): pass its path to load()")


def library_path(path):
    """`path` as the str that the platform's loader takes; the bundled library for None."""
    return os.fsdecode(bundled_library() if path is None else os.fspath(path))


def declare(module, text_result):
    """Gives each export of the ctypes library `module` its argument types and result type,
    `text_result` for a text but buffer_read_data's, which is always an address."""
    for name, (result, kinds, _, _) in EXPORTS.items():
        function = getattr(module, name)
        function.argtypes = [_ARGUMENT_TYPES[kind] for kind in kinds]
        function.restype = ctypes.c_double if result == "n" else \
            ctypes.c_void_p if name == "buffer_read_data" else text_result


class Exports:
    """The exports of one loaded bufkit library, each a method of the same name, set on
    the object as it loads."""

    lock = lock


class Library(Exports):
    """The exports of one loaded bufkit library through ctypes, as methods."""

    def __init__(self, path=None):
        file = library_path(path)
        self.dll = ctypes.CDLL(file)  # cdecl, which 32-bit Windows needs
        declare(self.dll, ctypes.c_void_p)
        # The methods' own functions, over the same library: their text results declared
        # c_char_p, which ctypes copies into bytes as it returns; those of the exports of
        # fixed cost called with the interpreter's lock held.
        released, held = ctypes.CDLL(file), ctypes.PyDLL(file)
        declare(released, ctypes.c_char_p)
        declare(held, ctypes.c_char_p)
        # A method hands an export of texts alone nothing but bytes, which ctypes passes as
        # char* itself, without calling c_char_p to convert them: those take no argtypes.
        for name, (_, kinds, _, _) in EXPORTS.items():
            if kinds and set(kinds) <= {"t", "p"}:
                getattr(released, name).argtypes = getattr(held, name).argtypes = None
        bind(self, lambda name: getattr(held if FIXED_COST.fullmatch(name) else released, name),
             None, self.dll.buffer_read_data(0, 0), ctypes.string_at, ctypes.ArgumentError,
             lambda name: getattr(held, name) if TEXT_COST.fullmatch(name) else None)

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
