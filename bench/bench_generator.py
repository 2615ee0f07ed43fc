#!/usr/bin/env python3
"""Many realisations: zorvel.Generator.fields against as many ZORVEL.gen calls.

A Generator sizes the extended grid, computes the covariance spectrum and plans
the transforms once; each realisation then costs one noise draw and two
transforms. ZORVEL.gen does all of it on every call. The bench times, for one
grid and one structure, in one process:

  gen      COUNT calls of ZORVEL.gen (seeds 1 .. COUNT)
  fields   Generator(...) made, then Generator.fields(COUNT, seed=1)
  plan     the Generator's making alone (sizing, spectrum, transform plans)
  noise    COUNT x the white noise of one field alone (Generator.noise)
  convolve COUNT x one field from given noise (Generator.from_noise: the two
           transforms, the filter and the lognormal step)

so that fields ~ plan + noise + convolve shows that nothing is repeated.

with the same transform and thread count for both (ZORVEL_THREADS for gen),
compact padding (the one gen uses), an exponential structure of lengths
20, 15 and 10 % of the grid, lognormal type with mean 0 and variance 1.

Usage:  python3 bench/bench_generator.py [--size 128] [--count 20] [--threads 1 4] [--repeats 3]
        (PYTHONPATH=build/python to use a build tree)
"""
import argparse
import os
import subprocess
import sys
import time


def run_one(size, count, threads):
    import numpy as np
    import ZORVEL
    import zorvel

    lengths = (0.20 * size, 0.15 * size, 0.10 * size)
    structure = (1.0, 1, 1.0, *lengths, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
    t0 = time.perf_counter()
    for seed in range(1, count + 1):
        ZORVEL.gen(size, size, size, 1.0, 1.0, 1.0, seed, [structure], 0.0, 1.0, 1)
    gen = time.perf_counter() - t0

    t0 = time.perf_counter()
    g = zorvel.Generator(shape=(size,) * 3, structures=[structure], kind="lognormal", padding="compact",
                         threads=threads, progress=False)
    plan = time.perf_counter() - t0
    g.fields(count, seed=1)
    fields = time.perf_counter() - t0

    t0 = time.perf_counter()
    w = g.noise(seed=1, index=0)
    noise = count * (time.perf_counter() - t0)
    t0 = time.perf_counter()
    g.from_noise(w)
    convolve = count * (time.perf_counter() - t0)
    return gen, fields, plan, noise, convolve


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=128)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(*run_one(args.size, args.count, args.threads[0]))
        return
    print(f"{args.count} realisations of {args.size}^3, lognormal, compact padding; best of {args.repeats}")
    print(f"{'threads':>7} {'gen s':>8} {'fields s':>9} {'speed-up':>8} {'plan s':>7} {'noise s':>8} {'convolve s':>10}")
    for threads in args.threads:
        env = dict(os.environ, ZORVEL_THREADS=str(threads))
        runs = []
        for _ in range(args.repeats):
            out = subprocess.run([sys.executable, __file__, "--child", "--size", str(args.size), "--count",
                                  str(args.count), "--threads", str(threads)], env=env, check=True,
                                 capture_output=True, text=True).stdout
            runs.append([float(v) for v in out.split()])
        gen, fields, plan, noise, convolve = (min(r[k] for r in runs) for k in range(5))
        print(f"{threads:>7} {gen:>8.2f} {fields:>9.2f} {gen / fields:>7.1f}x {plan:>7.2f} {noise:>8.2f} {convolve:>10.2f}")


if __name__ == "__main__":
    main()
