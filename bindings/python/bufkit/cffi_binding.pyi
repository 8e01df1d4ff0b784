# The types of bufkit.cffi_binding (made by bindings/generate.py from include/bufkit_exports.inc: edit those, not this).
from typing import Any, Dict, Optional, Tuple

from bufkit import CallLock, Exports, PathLike

ffi: Any

class Library(Exports):
    lib: Any
    compiled: bool
    def __init__(self, path: Optional[PathLike] = ...) -> None: ...
    def declarations(self) -> Dict[str, Tuple[str, str]]: ...

def load(path: Optional[PathLike] = ...) -> Library: ...
