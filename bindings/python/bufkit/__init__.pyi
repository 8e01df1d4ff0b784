# The types of the bufkit package (made by bindings/generate.py from include/bufkit_exports.inc: edit those, not this).
import ctypes
import os
import pathlib
import threading
from typing import Dict, Optional, Tuple, Union

BytesLike = Union[bytes, bytearray, memoryview]
PathLike = Union[BytesLike, str, os.PathLike[str], os.PathLike[bytes]]

EXPORTS: Dict[str, Tuple[str, str, Tuple[str, ...], str]]

class CallLock:
    def acquire(self, blocking: bool = ..., timeout: float = ...) -> bool: ...
    def release(self) -> None: ...
    def __enter__(self) -> bool: ...
    def __exit__(self, *exception: object) -> None: ...

lock: CallLock

class Exports:
    """The 49 exports, each a method of the same name."""
    lock: CallLock
    def buffer_create(self) -> float:
        """Makes a new empty buffer and returns its id."""
    def buffer_destroy(self, id: float) -> float:
        """Frees a buffer and its storage, so that its id may be handed out again."""
    def buffer_exists(self, id: float) -> float:
        """Tells whether id names a buffer in use (1) or not (0)."""
    def buffer_tostring(self, id: float) -> bytes:
        """Returns the whole content as a text, seen up to its first zero byte."""
    def buffer_getpos(self, id: float) -> float:
        """Returns the position, where the next read or write starts."""
    def buffer_getlength(self, id: float) -> float:
        """Returns the number of bytes the buffer holds."""
    def buffer_atend(self, id: float) -> float:
        """Tells whether the position is at the end of the content (1) or not (0)."""
    def buffer_geterror(self, id: float) -> float:
        """Returns the error code: 0 none, 1 a read found too few bytes, 2 out of memory."""
    def buffer_clearerror(self, id: float) -> float:
        """Sets the error code back to 0 so that reads and writes work again, content and position kept."""
    def buffer_clear(self, id: float) -> float:
        """Empties the buffer and frees its storage: length, position and error code 0, the id kept."""
    def buffer_setpos(self, id: float, pos: float) -> float:
        """Moves the position to pos, or to the end when pos is beyond it."""
    def buffer_setlength(self, id: float, len: float) -> float:
        """Cuts the content to len bytes, or lengthens it to len with zero bytes."""
    def buffer_read_int8(self, id: float) -> float:
        """Reads a signed 8-bit integer at the position, and moves past it."""
    def buffer_read_uint8(self, id: float) -> float:
        """Reads an unsigned 8-bit integer at the position, and moves past it."""
    def buffer_read_int16(self, id: float) -> float:
        """Reads a signed 16-bit little-endian integer at the position, and moves past it."""
    def buffer_read_uint16(self, id: float) -> float:
        """Reads an unsigned 16-bit little-endian integer at the position, and moves past it."""
    def buffer_read_int32(self, id: float) -> float:
        """Reads a signed 32-bit little-endian integer at the position, and moves past it."""
    def buffer_read_uint32(self, id: float) -> float:
        """Reads an unsigned 32-bit little-endian integer at the position, and moves past it."""
    def buffer_read_int64(self, id: float) -> float:
        """Reads a signed 64-bit little-endian integer at the position as the nearest double, and moves past it."""
    def buffer_read_uint64(self, id: float) -> float:
        """Reads an unsigned 64-bit little-endian integer at the position as the nearest double, and moves past it."""
    def buffer_read_float32(self, id: float) -> float:
        """Reads a 32-bit little-endian float at the position, and moves past it."""
    def buffer_read_float64(self, id: float) -> float:
        """Reads a 64-bit little-endian double at the position, and moves past it."""
    def buffer_write_int8(self, id: float, value: float) -> float:
        """Writes value as a signed 8-bit integer at the position (clamped to the signed 32-bit range, then its low 8 bits kept), and moves past it."""
    def buffer_write_uint8(self, id: float, value: float) -> float:
        """Writes value as an unsigned 8-bit integer at the position (clamped to the unsigned 32-bit range, then its low 8 bits kept), and moves past it."""
    def buffer_write_int16(self, id: float, value: float) -> float:
        """Writes value as a signed 16-bit little-endian integer at the position (clamped to the signed 32-bit range, then its low 16 bits kept), and moves past it."""
    def buffer_write_uint16(self, id: float, value: float) -> float:
        """Writes value as an unsigned 16-bit little-endian integer at the position (clamped to the unsigned 32-bit range, then its low 16 bits kept), and moves past it."""
    def buffer_write_int32(self, id: float, value: float) -> float:
        """Writes value as a signed 32-bit little-endian integer at the position (clamped to its range), and moves past it."""
    def buffer_write_uint32(self, id: float, value: float) -> float:
        """Writes value as an unsigned 32-bit little-endian integer at the position (clamped to its range), and moves past it."""
    def buffer_write_int64(self, id: float, value: float) -> float:
        """Writes value as a signed 64-bit little-endian integer at the position (clamped to the signed 32-bit range, then widened), and moves past it."""
    def buffer_write_uint64(self, id: float, value: float) -> float:
        """Writes value as an unsigned 64-bit little-endian integer at the position (clamped to the unsigned 32-bit range, then widened), and moves past it."""
    def buffer_write_float32(self, id: float, value: float) -> float:
        """Writes value as a 32-bit little-endian float at the position (rounded to the nearest float, clamped to the largest), and moves past it."""
    def buffer_write_float64(self, id: float, value: float) -> float:
        """Writes value as a 64-bit little-endian double at the position, and moves past it."""
    def buffer_write_string(self, id: float, text: BytesLike) -> float:
        """Writes the text and a zero byte after it at the position, and moves past them."""
    def buffer_read_string(self, id: float) -> bytes:
        """Reads the text from the position up to the next zero byte, and moves past that zero."""
    def buffer_write_data(self, id: float, text: BytesLike) -> float:
        """Writes the text's bytes at the position, with no zero after them, and moves past them."""
    def buffer_read_data(self, id: float, len: float) -> bytes:
        """Reads the next len bytes as a text, and moves past them."""
    def buffer_write_hex(self, id: float, text: BytesLike) -> float:
        """Decodes a hex text, two digits to a byte, into bytes at the position, and moves past them."""
    def buffer_read_hex(self, id: float, count: float) -> bytes:
        """Reads the next count bytes as a text of lowercase hex digits, two to a byte, and moves past them."""
    def buffer_write_buffer(self, destination: float, source: float) -> float:
        """Writes the whole content of buffer source at the position of buffer destination."""
    def buffer_write_buffer_part(self, destination: float, source: float, pos: float, len: float) -> float:
        """Writes len bytes of buffer source, from its byte pos on, at the position of buffer destination."""
    def buffer_readfromfile(self, id: float, path: PathLike) -> float:
        """Loads a whole file into the buffer in place of its content, the position at 0."""
    def buffer_writetofile(self, id: float, path: PathLike) -> float:
        """Saves the whole content to a file, which then holds its old content or the new one, never a mix."""
    def md5_begin(self) -> float:
        """Starts a new MD5 digest, dropping any in progress."""
    def md5_readfile(self, path: PathLike) -> float:
        """Feeds a file's bytes into the digest."""
    def md5_readstring(self, text: BytesLike) -> float:
        """Feeds the text's bytes into the digest."""
    def md5_readbuffer(self, id: float) -> float:
        """Feeds a buffer's whole content into the digest, whatever its position."""
    def md5_readbuffer_part(self, id: float, pos: float, len: float) -> float:
        """Feeds len bytes of a buffer's content, from its byte pos on, into the digest."""
    def md5_end(self) -> float:
        """Finishes the digest, which md5_result then gives."""
    def md5_result(self) -> bytes:
        """Returns the digest as 32 lowercase hex digits, the MD5 of what was fed once md5_end has run."""

class Library(Exports):
    dll: ctypes.CDLL
    def __init__(self, path: Optional[PathLike] = ...) -> None: ...
    def declarations(self) -> Dict[str, Tuple[str, str]]: ...

def load(path: Optional[PathLike] = ...) -> Library: ...
def platform_name() -> str: ...
def bundled_library() -> pathlib.Path: ...
