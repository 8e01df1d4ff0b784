"""The file-system calls of one traced save, read from strace's output.

strace runs with -f -y -xx: every text is printed as \\xNN escapes and every descriptor as
N<path>, so a line parses without guessing at quoting, and the path a descriptor stands
for comes from the kernel. Only the calls between the host's two markers are kept: those
the library made for the save.
"""

import re
import resource
import signal
import subprocess

# The calls that create, write, cut, flush, rename or remove a file or a name, and those
# that only move offsets, change attributes or lock: the model needs the first kind to
# replay a save and the second to follow descriptors and offsets. A call the library may
# move to (sendfile, writev, fallocate, a link) is traced too, so the model refuses it
# rather than miss it.
TRACED_CALLS = (
    "open,openat,openat2,creat,close,read,pread64,write,pwrite64,writev,pwritev,pwritev2,"
    "lseek,copy_file_range,sendfile,splice,ftruncate,truncate,fallocate,fsync,fdatasync,"
    "sync,syncfs,sync_file_range,rename,renameat,renameat2,unlink,unlinkat,link,linkat,"
    "symlink,symlinkat,mkdir,mkdirat,fchmod,fchmodat,fchown,fchownat,flock,fcntl,dup,dup2,"
    "dup3,mmap")

SAVE_BEGINS = b"bufkit power cut: the save begins"
SAVE_ENDS = b"bufkit power cut: the save has returned"


class Call:
    """One system call: its name, its arguments as strace printed them, and its result.

    `result` is the number returned (-1 on failure, with `error` set to the errno name);
    `result_path` is the path of a returned descriptor.
    """

    def __init__(self, name, arguments, result, error, result_path, text):
        self.name = name
        self.arguments = arguments
        self.result = result
        self.error = error
        self.result_path = result_path
        self.text = text

    def failed(self):
        return self.result < 0

    def readable(self, folder=b""):
        """The call as strace printed it, its texts and paths decoded, and `folder` (a prefix
        of its paths) left out."""
        def decoded(match):
            text = unescape(match.group(0))
            if folder and text.startswith(folder):
                text = text[len(folder):].lstrip(b"/") or b"."
            return text.decode("ascii", "backslashreplace").encode("unicode_escape").decode()
        return re.sub(r"(?:\\x[0-9a-fA-F]{2})+", decoded, self.text)

    def __str__(self):
        return self.readable()


def unescape(text):
    """The bytes of strace's \\xNN-escaped text (with -xx every byte is escaped)."""
    return bytes(int(pair, 16) for pair in re.findall(r"\\x([0-9a-fA-F]{2})", text))


def _split_arguments(text):
    """The top-level, comma-separated arguments of a call, brackets and texts kept whole."""
    parts, depth, start, quoted = [], 0, 0, False
    for index, char in enumerate(text):
        if quoted:
            if char == '"' and text[index - 1] != "\\":
                quoted = False
        elif char == '"':
            quoted = True
        elif char in "([{<":
            depth += 1
        elif char in ")]}>":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(text[start:index].strip())
            start = index + 1
    tail = text[start:].strip()
    if tail:
        parts.append(tail)
    return parts


def descriptor(argument):
    """(number, path) of a descriptor argument printed as N<path> or AT_FDCWD<path>; the
    path is None for a file that has lost its name (N<path>(deleted))."""
    match = re.fullmatch(r"(-?\d+|AT_FDCWD)(?:<(.*)>(\(deleted\))?)?", argument, re.S)
    if not match:
        raise ValueError(f"not a descriptor: {argument}")
    number = -100 if match.group(1) == "AT_FDCWD" else int(match.group(1))
    named = match.group(2) is not None and match.group(3) is None
    return number, unescape(match.group(2)) if named else None


def text_argument(argument):
    """The bytes of a quoted text argument ("..." possibly followed by ... when cut)."""
    if argument.endswith("..."):
        raise ValueError("strace cut a text short: raise its -s")
    return unescape(argument)


_LINE = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+(.*)$")
_CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(.*)$", re.S)


def _result(text):
    match = re.match(r"^(-?\d+|0x[0-9a-f]+)(?:<([^>]*)>(\(deleted\))?)?(?:\s+(E\w+))?",
                     text, re.S)
    if not match:
        return -1, "?", None
    value = int(match.group(1), 0)
    named = match.group(2) is not None and match.group(3) is None
    return value, match.group(4), unescape(match.group(2)) if named else None


def parse(lines):
    """The calls of the whole trace, in order, joining calls that strace printed in two parts
    (another process's call came between)."""
    calls, unfinished = [], {}
    for line in lines:
        line = line.rstrip("\n")
        match = _LINE.match(line)
        if not match:
            continue
        pid, rest = match.groups()
        if rest.startswith(("---", "+++")):
            continue
        if rest.endswith("<unfinished ...>"):
            unfinished[pid] = rest[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^<\.\.\. \w+ resumed>\s*(.*)$", rest, re.S)
        if resumed:
            rest = unfinished.pop(pid, "") + resumed.group(1)
        call = _CALL.match(rest)
        if not call:
            continue
        name, arguments, result_text = call.groups()
        value, error, path = _result(result_text)
        calls.append(Call(name, _split_arguments(arguments), value, error, path, rest))
    return calls


def save_calls(calls):
    """The calls between the host's markers: the save's own."""
    begin = end = None
    for index, call in enumerate(calls):
        if call.name == "write" and len(call.arguments) == 3:
            data = unescape(call.arguments[1])
            if data == SAVE_BEGINS:
                begin = index
            elif data == SAVE_ENDS:
                end = index
    if begin is None or end is None or end < begin:
        raise ValueError("the host's markers are missing from the trace")
    return calls[begin + 1:end]


def in_memory_folder(folder):
    """The command prefix that runs a command in a mount namespace of its own, where a
    file system held in memory (a tmpfs) hides `folder`."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs -o size=1m bufkit-power-cut "$0" && exec "$@"', folder]


def trace_save(host, library, target, content, work, run_as=None, failing=None, inside=(),
               limit=1 << 20):
    """Runs the host under strace to save `content` to `target`, as `run_as` (a uid) when
    given, with the call `failing` (strace's -e inject form) made to fail, and under the
    command prefix `inside`; returns (the save's calls, the save's result). The trace file
    is written in `work`, and the trace and every file of the save stop at `limit` bytes."""
    trace = work / "trace.txt"
    command = [host, library, str(target), content]
    if run_as is not None:
        command = ["setpriv", f"--reuid={run_as}", f"--regid={run_as}", "--clear-groups",
                   *command]
    injected = ["-e", f"inject={failing}"] if failing else []

    def bounded():  # strace and the host write no file past the limit (SIGXFSZ ends them)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    done = subprocess.run(
        [*inside, "strace", "-f", "-y", "-xx", "-s", "65536", "-e", f"trace={TRACED_CALLS}",
         "-e", "signal=none", *injected, "-o", str(trace), *command],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60,
        preexec_fn=bounded)
    if done.returncode == -signal.SIGXFSZ:
        raise RuntimeError(f"the trace or a file of the save passed {limit} bytes")
    if done.returncode != 0:
        raise RuntimeError(f"the traced host failed ({done.returncode}): {done.stderr.strip()}")
    with open(trace, encoding="ascii", errors="replace") as lines:
        calls = save_calls(parse(lines))
    trace.unlink()
    return calls, float(done.stdout.strip())
