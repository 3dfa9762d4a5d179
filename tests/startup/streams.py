"""Standard error as a careless launcher hands it to the program: closed, a pipe whose reader has
gone, a pipe that nobody reads (empty, or full before the program starts), /dev/full."""

import contextlib
import fcntl
import os
import subprocess

# The kinds every road is run with.
KINDS = ("closed", "broken pipe", "pipe never read", "/dev/full")
# A pipe that is full before the program starts: the next write to it waits for ever.
FULL = "full pipe never read"

_F_SETPIPE_SZ = 1031


def _fill(write_end):
    fcntl.fcntl(write_end, _F_SETPIPE_SZ, 4096)
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"\0" * 512)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)


@contextlib.contextmanager
def stderr_as(kind):
    """Yields (the `stderr` argument of subprocess.Popen, a step for the child to run before it
    execs or None). An unread pipe's reading end stays open, unread, until the block ends."""
    if kind == "closed":
        yield subprocess.DEVNULL, lambda: os.close(2)
        return
    if kind == "/dev/full":
        fd = os.open("/dev/full", os.O_WRONLY | os.O_CLOEXEC)
        try:
            yield fd, None
        finally:
            os.close(fd)
        return
    if kind not in ("broken pipe", "pipe never read", FULL):
        raise ValueError(kind)
    read_end, write_end = os.pipe()
    if kind == "broken pipe":
        os.close(read_end)
        read_end = None
    elif kind == FULL:
        _fill(write_end)
    try:
        yield write_end, None
    finally:
        os.close(write_end)
        if read_end is not None:
            os.close(read_end)
