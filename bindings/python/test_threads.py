"""Two threads at once through each Python binding, each with a buffer of its own: every
hex text read back and every digest (made under `lib.lock`, of the buffer or of a text on
either side of the length below which the ctypes binding keeps the interpreter's lock)
must be its own thread's. ctypes and cffi let threads run during a call, so without the
binding's lock some results come back from the other thread's call. Prints one line per
binding, fails on the first wrong result.

    test_threads.py LIBRARY ctypes|cffi|cffi-compiled ...

cffi-compiled names the cffi binding, where the package carries its compiled calls.
"""

import hashlib
import sys
import threading

from bufkit import SHORT_TEXT

ROUNDS = 20000


def hammer(lib, mark, wrong):
    id = lib.buffer_create()
    data = bytes([mark]) * 48
    hex_text = data.hex().encode()
    digest = hashlib.md5(data).hexdigest().encode()
    texts = [bytes([mark]) * length for length in (SHORT_TEXT - 1, SHORT_TEXT)]
    text_digests = [hashlib.md5(text).hexdigest().encode() for text in texts]
    for round in range(ROUNDS):
        lib.buffer_clear(id)
        lib.buffer_write_data(id, data)
        lib.buffer_setpos(id, 0)
        if lib.buffer_read_hex(id, len(data)) != hex_text:
            wrong.append(f"read_hex in thread {mark:#x}, round {round}")
        if round % 4 == 0:
            with lib.lock:
                lib.md5_begin()
                lib.md5_readbuffer(id)
                lib.md5_end()
                if lib.md5_result() != digest:
                    wrong.append(f"md5_result in thread {mark:#x}, round {round}")
        elif round % 4 == 2:
            with lib.lock:
                lib.md5_begin()
                lib.md5_readstring(texts[round % 8 // 4])
                lib.md5_end()
                if lib.md5_result() != text_digests[round % 8 // 4]:
                    wrong.append(f"md5_result of a text in thread {mark:#x}, round {round}")
    lib.buffer_destroy(id)


def main(library, *bindings):
    for binding in bindings:
        if binding == "ctypes":
            import bufkit as module
        else:
            from bufkit import cffi_binding as module
        lib = module.load(library)
        wrong = []
        threads = [threading.Thread(target=hammer, args=(lib, mark, wrong)) for mark in (0x5a, 0xa5)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if wrong:
            raise SystemExit(f"python-{binding}: {len(wrong)} results from the other thread, "
                             f"the first: {wrong[0]}")
        print(f"python-{binding}: two threads, {2 * ROUNDS} hex reads and {ROUNDS} digests, "
              "each its own")


if __name__ == "__main__":
    main(*sys.argv[1:])
