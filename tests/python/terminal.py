"""Running a driver with a pseudo-terminal on some of its outputs."""
import os
import pty


def read_until_closed(controller: int) -> str:
    """Everything written to the terminal whose controlling side is
    `controller` until the last process holding it ends; closes it."""
    chunks = []
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal closes with the process
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(controller)
    return b"".join(chunks).decode()


def open_terminal():
    """(controller, terminal) of a new pseudo-terminal."""
    return pty.openpty()
