"""SIGTERM turned into an exception for the length of a file's writing, so
that the temporary file is removed before the process ends as the signal
would have ended it. Only where the signal still has its default action and
on the main thread (the only one Python's handlers run on): a program that
handles SIGTERM itself keeps its own handling."""
from __future__ import annotations

import contextlib
import os
import signal
import threading
from typing import Iterator


class Terminated(BaseException):
    """SIGTERM arrived while a file was being written."""


def _raise_terminated(signal_number, frame) -> None:
    raise Terminated("SIGTERM")


@contextlib.contextmanager
def terminated_as_exception() -> Iterator[None]:
    if threading.current_thread() is not threading.main_thread() or \
            signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL:
        yield
        return
    previous = signal.signal(signal.SIGTERM, _raise_terminated)
    try:
        yield
    except Terminated:
        # The cleanups inside have run: end as the default action would.
        signal.signal(signal.SIGTERM, previous)
        os.kill(os.getpid(), signal.SIGTERM)
        raise
    finally:
        signal.signal(signal.SIGTERM, previous)
