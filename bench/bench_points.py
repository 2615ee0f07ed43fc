#!/usr/bin/env python3
"""A realisation at scattered points against the grid field's own time, and
against GSTools' ``SRF(model)(pos)``.

zorvel   A 256^3 grid (spacing 1), an exponential of L = 32, the normal kind,
         exact padding, the spectral stream. Medians of REPEATS runs after one
         warm-up of: ``field(1)`` (the grid, one inverse transform);
         ``at(points, 1)`` at POINTS uniform random points of the domain (the
         half spectrum, then FINUFFT's type-2 transform at eps 1e-13); and
         the spectrum alone (``zorvel.points.spectrum``), so that the
         transform's share is their difference.
gstools  ``gstools.SRF(Exponential)(pos)`` at GSTOOLS_POINTS of the same
         points (its default randomisation method, 1000 modes: an
         approximation of the covariance that zorvel's grid has exactly), and
         zorvel's ``at`` at the same points.

Run pinned (other work uses the other cores):

    PYTHONPATH=build/python taskset -c 11-14 python3 bench/bench_points.py
"""
from __future__ import annotations

import os
import statistics
import time

import numpy as np

import zorvel
from zorvel import points as sampled

N = 256
LENGTH = 32.0
POINTS = 10 ** 6
GSTOOLS_POINTS = 10 ** 5
REPEATS = 3


def median_time(run) -> float:
    run()
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    threads = len(os.sched_getaffinity(0))
    g = zorvel.Generator(shape=(N, N, N), structures=zorvel.Structure("exponential", LENGTH), threads=threads)
    where = np.random.default_rng(0).uniform(0.0, N, (POINTS, 3))
    print(f"{N}^3 cells, extended {g.extended}, {g.embedding['method']} embedding, {threads} threads")
    grid = median_time(lambda: g.field(1))
    spectrum = median_time(lambda: sampled.spectrum(g, 1, 0))
    points = median_time(lambda: g.at(where, 1))
    print(f"field(1)                 {grid:8.3f} s")
    print(f"spectrum alone           {spectrum:8.3f} s")
    print(f"at({POINTS:.0e} points)      {points:8.3f} s   ({points / grid:.2f} x the grid field; "
          f"transform {points - spectrum:.3f} s)")
    few = where[:GSTOOLS_POINTS]
    ours = median_time(lambda: g.at(few, 1))
    print(f"at({GSTOOLS_POINTS:.0e} points)      {ours:8.3f} s")
    try:
        import gstools
    except ImportError:
        print("gstools is not installed: its comparison is skipped")
        return
    model = zorvel.conversions.structure_to_gstools(g.structures[0])
    srf = gstools.SRF(model, seed=1)
    x, y, z = few.T
    theirs = median_time(lambda: srf((x, y, z)))
    print(f"gstools SRF(pos) {GSTOOLS_POINTS:.0e}  {theirs:8.3f} s   ({theirs / ours:.1f} x zorvel's at)")


if __name__ == "__main__":
    main()
