#!/usr/bin/env python3
"""Conditional realisations: Zorvel against an unconditional draw, GSTools
CondSRF and geone grf3D, on the same field and the same data.

The field: an exponential structure with practical ranges of 20, 15 and 10 %
of the domain along x, y and z (GSTools' length scale is a third of it), unit
variance, zero mean, on an N^3 grid of unit cells; the data: D points drawn
uniformly over the domain with standard normal values (numpy seed 42), the
same for every peer. Each run is a process of its own, stopped after the time
limit; the peers' address space is capped (--memory, GB: the machine is shared,
and GSTools' kriging of a structured grid takes tens of GB beyond a few hundred
data). Times are wall clock: for Zorvel, the plan, one unconditional draw, the
conditioning (data covariance and its factorisation, once per data set) and a
conditioned realisation (draw plus conditioning, each further one); for the
peers, one conditioned realisation from start to end. Peak memory is the
child's peak resident set (for the Python peers, above their resident set
after imports).

Usage:  python3 bench/bench_conditioning.py [--sizes 128 256] [--data 10 100 1000 10000]
        [--peers zorvel gstools geone] [--limit SECONDS] [--memory GB] [--threads 4] [--padding compact]
        [--binary build/bench/bench_conditioning]
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
RANGES = (0.20, 0.15, 0.10)


def data_set(size, count):
    rng = np.random.default_rng(42)
    points = rng.uniform(0.0, size, (count, 3))
    values = rng.standard_normal(count)
    return points, values


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def child_gstools(size, points, values, threads):
    import gstools as gs
    gs.config.NUM_THREADS = threads
    base = peak_mb()
    start = time.perf_counter()
    model = gs.Exponential(dim=3, var=1.0, len_scale=[r * size / 3.0 for r in RANGES])
    krige = gs.krige.Simple(model, points.T, values, mean=0.0)
    srf = gs.CondSRF(krige)
    axis = np.arange(size) + 0.5
    field = srf.structured([axis, axis, axis], seed=1)
    return {"time_s": time.perf_counter() - start, "peak_mb": peak_mb() - base, "cells": int(field.size)}


def child_geone(size, points, values, threads):
    import geone
    base = peak_mb()
    start = time.perf_counter()
    model = geone.covModel.CovModel3D(elem=[("exponential", {"w": 1.0, "r": [r * size for r in RANGES]})])
    fields = geone.grf.grf3D(model, (size, size, size), spacing=(1.0, 1.0, 1.0), origin=(0.0, 0.0, 0.0),
                             x=points, v=values, mean=0.0, nreal=1, verbose=0)
    return {"time_s": time.perf_counter() - start, "peak_mb": peak_mb() - base, "cells": int(fields[0].size)}


def run_child(args):
    points, values = data_set(args.size, args.count)
    work = {"gstools": child_gstools, "geone": child_geone}[args.child]
    print(json.dumps(work(args.size, points, values, args.threads)))


def run_zorvel(binary, size, count, threads, padding, limit):
    points, values = data_set(size, count)
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        np.column_stack([points, values]).astype("<f8").tofile(f)
        name = f.name
    try:
        out = subprocess.run([binary, str(size), str(count), padding, str(threads), "2", name],
                             capture_output=True, text=True, timeout=limit)
    finally:
        os.unlink(name)
    if out.returncode != 0:
        return {"error": out.stderr.strip()}
    return json.loads(out.stdout)


def run_peer(peer, size, count, threads, limit, memory_gb):
    cap = int(memory_gb * 2**30)

    def capped():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    try:
        out = subprocess.run([sys.executable, __file__, "--child", peer, "--size", str(size), "--count", str(count),
                              "--threads", str(threads)], capture_output=True, text=True, timeout=limit,
                             preexec_fn=capped)
    except subprocess.TimeoutExpired:
        return {"error": f"over {limit:.0f} s"}
    if out.returncode != 0:
        lines = out.stderr.strip().splitlines()
        if any(word in line for line in lines for word in ("MemoryError", "Unable to allocate", "bad_alloc", "Memory allocation")):
            return {"error": f"out of memory (over {memory_gb:g} GB)"}
        return {"error": lines[-1] if lines else f"exit {out.returncode}"}
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[128, 256])
    parser.add_argument("--data", type=int, nargs="+", default=[10, 100, 1000, 10000])
    parser.add_argument("--peers", nargs="+", default=["zorvel", "gstools", "geone"])
    parser.add_argument("--limit", type=float, default=300.0)
    parser.add_argument("--memory", type=float, default=6.0)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--padding", default="compact")
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "bench", "bench_conditioning"))
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--size", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        run_child(args)
        return

    print(f"threads {args.threads}, padding {args.padding}, time limit {args.limit:.0f} s, "
          f"peers' memory limit {args.memory:g} GB")
    print(f"{'N':>4} {'data':>6}  {'peer':<8} {'result'}")
    for size in args.sizes:
        if "zorvel" in args.peers:
            r = run_zorvel(args.binary, size, 0, args.threads, args.padding, args.limit)
            print(f"{size:>4} {0:>6}  {'zorvel':<8} unconditional draw {r.get('draw_s', float('nan')):.2f} s "
                  f"(plan {r.get('plan_s', float('nan')):.2f} s), peak {r.get('peak_mb', float('nan')):.0f} MB",
                  flush=True)
        for count in args.data:
            for peer in args.peers:
                if peer == "zorvel":
                    r = run_zorvel(args.binary, size, count, args.threads, args.padding, args.limit)
                    text = r.get("error") or (
                        f"conditioning {r['conditioning_s']:.2f} s + conditioned realisation "
                        f"{r['conditioned_realisation_s']:.2f} s (draw {r['draw_s']:.2f} s, plan {r['plan_s']:.2f} s), "
                        f"first realisation {r['plan_s'] + r['conditioning_s'] + r['conditioned_realisation_s']:.2f} s, "
                        f"peak {r['peak_mb']:.0f} MB, {r['data_cells']} data cells")
                else:
                    r = run_peer(peer, size, count, args.threads, args.limit, args.memory)
                    text = r.get("error") or f"one conditioned realisation {r['time_s']:.2f} s, peak {r['peak_mb']:.0f} MB"
                print(f"{size:>4} {count:>6}  {peer:<8} {text}", flush=True)


if __name__ == "__main__":
    main()
