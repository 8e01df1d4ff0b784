"""The argument check both Python bindings make before a call reaches the library."""


def check_arguments(name, kinds, values):
    """Refuses what the declared C types would mistake: a value of the other kind (ctypes
    would raise its own ArgumentError, and cffi would take a list of small ints for a
    char * and pass it on unterminated), or a text cut short by a zero byte inside it.
    `kinds` gives each argument's kind: n a number, t a text."""
    if len(values) != len(kinds):
        raise TypeError(f"{name} takes {len(kinds)} arguments, not {len(values)}")
    for position, (kind, value) in enumerate(zip(kinds, values), 1):
        if kind == "t":
            if not isinstance(value, bytes):
                raise TypeError(f"{name}: argument {position} is a text: pass bytes, "
                                f"not {type(value).__name__}")
            if b"\0" in value:
                raise ValueError(f"{name}: argument {position} holds a zero byte")
        elif not isinstance(value, (int, float)):
            raise TypeError(f"{name}: argument {position} is a number, "
                            f"not {type(value).__name__}")
