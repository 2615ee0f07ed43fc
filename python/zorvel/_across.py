"""Stacks of small fields drawn across realisations instead of within each.

On a small grid a field's transforms are too short to gain from threads, so
each thread draws whole realisations on a one-thread plan of its own. A
realisation of the counter and spectral streams is a function of the seed and
its index alone, and a plan's bits do not depend on its thread count: the
stack has the bits of the road that draws one realisation after the other."""
from __future__ import annotations

import itertools
import queue
import threading
from typing import Callable, Sequence

#: Extended grids of at most this many nodes are drawn across realisations.
#: Eight threads against one (spectral stream, exponential of L = N/8): within
#: each field 1.0x at 40^3 nodes, 2.3x at 78^3, 5.6x at 120^3, 6.2x at 154^3;
#: across realisations 5.6x, 6.9x, 6.9x, 6.3x. Each thread keeps a plan of its
#: own (some 9 bytes a node), hence the bound below the break-even.
SMALL_GRID_NODES = 1 << 21


def worthwhile(nodes: int, threads: int, count: int) -> bool:
    """Whether a stack of `count` fields of `nodes` nodes on `threads`
    threads is drawn across realisations."""
    return threads > 1 and count > 1 and nodes <= SMALL_GRID_NODES


def draw(plans: Sequence[object], draw_one: Callable[[object, int], None], count: int,
         report: Callable[[int], None]) -> None:
    """Realisations 0 to count - 1 of a stack, draw_one(plan, i) each, shared
    out among the plans (one thread each) as they come free; report(done)
    after each, on the calling thread. A failure (or a KeyboardInterrupt while
    waiting) stops every thread after the realisation it is drawing and is
    raised here."""
    claims = itertools.count()  # next() on it is atomic under the interpreter lock
    stop = threading.Event()
    finished: "queue.SimpleQueue[BaseException | None]" = queue.SimpleQueue()

    def work(plan) -> None:
        try:
            while not stop.is_set():
                i = next(claims)
                if i >= count:
                    return
                draw_one(plan, i)
                finished.put(None)
        except BaseException as error:  # handed to the calling thread
            finished.put(error)

    threads = [threading.Thread(target=work, args=(plan,), daemon=True) for plan in plans]
    for thread in threads:
        thread.start()
    try:
        for done in range(1, count + 1):
            failure = finished.get()
            if failure is not None:
                raise failure
            report(done)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
