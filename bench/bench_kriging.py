#!/usr/bin/env python3
"""Kriging at scale: the dense and the iterative roads of Zorvel's conditioning
side by side with GSTools' CondSRF and geone's grf3D, and the iterative road's
iteration counts against the number of data, the range and the
preconditioner.

The field: an isotropic exponential structure of practical range L cells
(exp(-3) left at L; GSTools' len_scale is L / 3, geone's r is L), unit
variance, zero mean, unit cells; the data at distinct random cells (seed 42)
with standard normal values, the same for every peer. Each run is a process of
its own, stopped after --limit seconds; the peers' address space is capped at
--memory GB. Zorvel's figures (build/bench/bench_kriging, exact padding): the
plan, the set-up (conditioning create: the dense factor, or the
preconditioner), the kriged field, each conditioned realisation (its draw and
its solve, from one stream) with the iterations, and the memory above the
plan's. Peers: one conditioned realisation from start to end.

Usage:
  python3 bench/bench_kriging.py targets    [--threads 8] [--limit 300] [--memory 6] [--peers ...]
  python3 bench/bench_kriging.py million    [--threads 8]
  python3 bench/bench_kriging.py iterations [--threads 8]
  python3 bench/bench_kriging.py recycling  [--threads 8]
Run under taskset to pin the cores, e.g. taskset -c 0-7.

Figures (8 threads on cores 0-7 of a shared 15-core machine, a load of 5 while
a CI run used the other cores; draw alone 0.31-0.40 s), 256^3, L = 32:
  10^4 data  dense: set-up 5.3 s, realisations 0.80-0.83 s, 412 MB above the plan
             auto, the stored matrix (m 48): set-up 0.77 s, realisations 0.69-0.71 s,
             8 iterations, 486 MB: set-up + one realisation 4.2x faster than dense
             convolution (m 96): set-up 1.2 s, realisations 1.43-1.55 s, 5 iterations, 109 MB
             GSTools and geone (an earlier run): over 6 GB
  10^5 data  iterative (m 150): set-up 17 s, realisations 2.0-2.1 s (1.6-1.8 s at a
             load below 1), 6 iterations, 333 MB; GSTools over 6 GB, geone over 300 s
  10^6 data on 512x512x128 (7 threads, cores 8-14, m 150): set-up 138 s,
             realisations 7.5-7.8 s, 8 iterations, 2.6 GB above the plan
  recycling (m 48, before the neighbours were sought at every distance): 3
             training solves save 1 iteration (9 -> 8 at 10^4, 16 -> 14-15 at 10^5)
             for a set-up of 25-47 iterations.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("ZORVEL_BENCH_KRIGING", os.path.join(HERE, "..", "build", "bench", "bench_kriging"))


def data_set(shape, count):
    rng = np.random.default_rng(42)
    cells = rng.choice(int(np.prod(shape)), size=count, replace=False)
    nx, ny, _ = shape
    points = np.stack([cells % nx, cells // nx % ny, cells // (nx * ny)], axis=1) + 0.5
    return points, rng.standard_normal(count)


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def child_gstools(shape, length, points, values, threads):
    import gstools as gs
    gs.config.NUM_THREADS = threads
    base = peak_mb()
    start = time.perf_counter()
    model = gs.Exponential(dim=3, var=1.0, len_scale=length / 3.0)
    srf = gs.CondSRF(gs.krige.Simple(model, points.T, values, mean=0.0))
    field = srf.structured([np.arange(n) + 0.5 for n in shape], seed=1)
    return {"time_s": time.perf_counter() - start, "peak_mb": peak_mb() - base, "cells": int(field.size)}


def child_geone(shape, length, points, values, threads):
    import geone
    base = peak_mb()
    start = time.perf_counter()
    model = geone.covModel.CovModel3D(elem=[("exponential", {"w": 1.0, "r": [length] * 3})])
    fields = geone.grf.grf3D(model, shape, spacing=(1.0, 1.0, 1.0), origin=(0.0, 0.0, 0.0), x=points, v=values,
                             mean=0.0, nreal=1, verbose=0)
    return {"time_s": time.perf_counter() - start, "peak_mb": peak_mb() - base, "cells": int(fields[0].size)}


def run_child(args):
    shape = tuple(args.shape)
    points, values = data_set(shape, args.count)
    work = {"gstools": child_gstools, "geone": child_geone}[args.child]
    print(json.dumps(work(shape, args.length, points, values, args.threads)))


def run_zorvel(shape, count, length, threads, solver="auto", neighbours=-1, realisations=2, layout="uniform",
               limit=3600.0, training=0):
    command = [BINARY, *map(str, shape), str(count), str(length), str(threads), solver, str(neighbours),
               str(realisations), layout]
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=limit,
                             env={**os.environ, "ZORVEL_BENCH_TRAINING": str(training)})
    except subprocess.TimeoutExpired:
        return {"error": f"over {limit:.0f} s"}
    if out.returncode != 0:
        return {"error": out.stderr.strip()}
    return json.loads(out.stdout)


def run_peer(peer, shape, count, length, threads, limit, memory_gb):
    cap = int(memory_gb * 2**30)

    def capped():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    command = [sys.executable, __file__, "child", "--child", peer, "--shape", *map(str, shape), "--count",
               str(count), "--length", str(length), "--threads", str(threads)]
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=limit, preexec_fn=capped)
    except subprocess.TimeoutExpired:
        return {"error": f"over {limit:.0f} s"}
    if out.returncode != 0:
        lines = out.stderr.strip().splitlines()
        words = ("MemoryError", "Unable to allocate", "bad_alloc", "Memory allocation", "Cannot allocate")
        if any(word in line for line in lines for word in words):
            return {"error": f"out of memory (over {memory_gb:g} GB)"}
        return {"error": lines[-1] if lines else f"exit {out.returncode}"}
    return json.loads(out.stdout.strip().splitlines()[-1])


def zorvel_text(r):
    if "error" in r:
        return r["error"]
    return (f"{r['asked']} ({r['solver']}): set-up {r['setup_s']:.2f} s ({r['setup_iterations']} it), kriged {r['krige_s']:.2f} s ({r['krige_iterations']} it), "
            f"realisations {', '.join(f'{t:.2f}' for t in r['realisation_s'])} s "
            f"({', '.join(map(str, r['realisation_iterations']))} it; draw alone {r['draw_s']:.2f} s), "
            f"set-up + one realisation {r['setup_s'] + r['realisation_s'][0]:.2f} s, "
            f"{r['above_plan_mb']:.0f} MB above the plan ({r['plan_mb']:.0f} MB), "
            f"largest data error {r['largest_data_error']:.1e}")


def targets(args):
    shape = (256, 256, 256)
    for count in (10_000, 100_000):
        # 10^4: the automatic road (products by the stored matrix) beside the
        # dense road and the iterative road by convolution.
        solvers = ["dense", "auto", "convolution"] if count == 10_000 else ["iterative"]
        for solver in solvers:
            r = run_zorvel(shape, count, 32, args.threads, solver, realisations=3, limit=args.limit * 4)
            print(f"256^3 L=32 {count:>7} data  zorvel {zorvel_text(r)}", flush=True)
        for peer in args.peers:
            r = run_peer(peer, shape, count, 32, args.threads, args.limit, args.memory)
            text = r.get("error") or f"one conditioned realisation {r['time_s']:.2f} s, peak {r['peak_mb']:.0f} MB"
            print(f"256^3 L=32 {count:>7} data  {peer} {text}", flush=True)


def million(args):
    r = run_zorvel((512, 512, 128), 1_000_000, 32, args.threads, "iterative", realisations=1, limit=7200)
    print(f"512x512x128 L=32 1000000 data  zorvel {zorvel_text(r)}", flush=True)


def iterations(args):
    shape = (128, 128, 128)
    print("iterations of the kriged field (and of a conditioned realisation) on 128^3, tolerance 1e-8")
    print(f"{'data':>7} {'L':>4} {'layout':>9} " + " ".join(f"{f'm={m}':>12}" for m in (0, 8, 24, 48, 96, 150)))
    for count in (1000, 10_000, 100_000):
        # 20 balls of radius 8 hold some 43 000 cells: clusters up to 10 000 data.
        for length, layout in ((8, "uniform"), (32, "uniform"), (32, "clustered"))[: 2 if count > 10_000 else 3]:
            cells = []
            for m in (0, 8, 24, 48, 96, 150):
                if m == 0 and count > 10_000:  # hundreds of iterations: not worth the machine's time
                    cells.append("-")
                    continue
                r = run_zorvel(shape, count, length, args.threads, "iterative", m, 1, layout, limit=600)
                cells.append("failed" if "error" in r else
                             f"{r['krige_iterations']} ({r['realisation_iterations'][0]})")
            print(f"{count:>7} {length:>4} {layout:>9} " + " ".join(f"{c:>12}" for c in cells), flush=True)


def recycling(args):
    """Training solves in the set-up whose conjugate directions every later
    solve starts from and is deflated by, against none, on the targets' case."""
    shape = (256, 256, 256)
    for count in (10_000, 100_000):
        for training in (0, 3):
            r = run_zorvel(shape, count, 32, args.threads, "iterative", realisations=2, limit=args.limit * 4,
                           training=training)
            print(f"256^3 L=32 {count:>7} data  {training} training solves  zorvel {zorvel_text(r)}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("table", choices=["targets", "million", "iterations", "recycling", "child"])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--limit", type=float, default=300.0)
    parser.add_argument("--memory", type=float, default=6.0)
    parser.add_argument("--peers", nargs="*", default=["gstools", "geone"])
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--shape", type=int, nargs=3, help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--length", type=float, help=argparse.SUPPRESS)
    args = parser.parse_args()
    print(f"threads {args.threads}; the machine is shared: figures are noisy", flush=True)
    {"targets": targets, "million": million, "iterations": iterations, "recycling": recycling,
     "child": run_child}[args.table](args)


if __name__ == "__main__":
    main()
