"""Runs the bindings' shared scenario (bindings/scenario/calls.txt, whose head describes
it) through one of the Python bindings and prints the transcript, which must equal the
reference host's byte for byte.

    run_scenario.py ctypes|cffi LIBRARY SCENARIO SCRATCH_DIR
    run_scenario.py ctypes|cffi LIBRARY --declarations

LIBRARY - loads the library shipped with the package. The package is the one beside this
file, or where this file is copied elsewhere, the one on PYTHONPATH or installed.
"""

import importlib
import math
import re
import struct
import sys


def from_bits(hex_digits):
    return struct.unpack(">d", bytes.fromhex(hex_digits))[0]


NUMBERS = {"nan": from_bits("7ff8000000000000"), "-nan": from_bits("fff8000000000000"),
           "inf": math.inf, "-inf": -math.inf}


def unescape(text):
    return re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), text)


def parse(token, scratch):
    if token.startswith(b'"'):
        return unescape(token[1:-1])
    if token.startswith(b"@"):
        return scratch + b"/" + unescape(token[1:])
    word = token.decode()
    if word in NUMBERS:
        return NUMBERS[word]
    if word.startswith("f64:"):
        return from_bits(word[4:])
    return float(word)


def show(result):
    if isinstance(result, bytes):
        return b'"' + b"".join(bytes([b]) if 0x21 <= b <= 0x7e and b not in b'"\\'
                               else b"\\x%02x" % b for b in result) + b'"'
    # Whole numbers up to 2^53 in decimal; everything else (-0 included) as its bits.
    if math.isnan(result):
        return b"nan"
    if result.is_integer() and abs(result) <= 2**53 and not (result == 0 and math.copysign(1, result) < 0):
        return b"%d" % result
    return b"f64:" + struct.pack(">d", result).hex().encode()


def main(binding, library_path, *rest):
    module = importlib.import_module({"ctypes": "bufkit", "cffi": "bufkit.cffi_binding"}[binding])
    bufkit = module.load(None if library_path == "-" else library_path)
    out = sys.stdout.buffer
    if rest == ("--declarations",):
        for name, (result, arguments) in bufkit.declarations().items():
            out.write(f"{name}({', '.join(arguments)}) -> {result}\n".encode())
        return
    scenario, scratch = rest
    with open(scenario, "rb") as lines:
        for line in lines:
            line = line.rstrip(b"\r\n")
            if not line or line.startswith(b"#"):
                out.write(line + b"\n")
                continue
            name, *tokens = line.split()
            try:
                result = show(getattr(bufkit, name.decode())(
                    *(parse(t, scratch.encode()) for t in tokens)))
            except (TypeError, ValueError):
                result = b"rejected"
            out.write(line + b" -> " + result + b"\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
