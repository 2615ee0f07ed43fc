#!/usr/bin/env python3
"""All cores: ZORVEL against NumPy and scipy.fft at 1, 2, 4, 8 threads and the default.

N^3 cells, one exponential structure with L = N/8 along every axis, lognormal
fields, the documented (compact) extended grid for every peer. Each measurement
runs in a child process of its own; peak memory is the child's peak resident
set (for the Python peers, above its resident set after imports).

  zorvel-gen   ZORVEL.gen, ZORVEL_THREADS=N (unset for the default): the field
               made in the transform's own array
  zorvel-plan  bench/bench_plan: the zorvel_ interface stage by stage
               (spectrum = plan creation; noise; transforms = forward, multiply,
               inverse; rest = copy into the caller's array and lognormal transform)
  numpy        the same FFT convolution in NumPy, NumPy's own generator (numpy.fft
               has no threads: the same one-thread figure at every N)
  scipy        the same with scipy.fft, workers=N

Parallel efficiency of a stage at N threads: its time on one thread / (N x its time).

Usage:  python3 bench/bench_threads.py --plan build/bench/bench_plan
            [--sizes 256 1024] [--threads 1 2 4 8 0] [--repeats 3]
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_peers  # noqa: E402

STAGES = ["spectrum", "noise", "transforms", "rest"]


def lengths_of(size):
    return (size / 8.0,) * 3


def run_gen(size, seed):
    import ZORVEL
    length = size / 8.0
    structure = (1.0, 1, 1.0, length, length, length, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
    return ZORVEL.gen(size, size, size, 1.0, 1.0, 1.0, seed, [structure], 0.0, 1.0, 1)


def worker(peer, size, threads, repeats):
    """Runs one Python peer `repeats` times; prints times and peak memory as JSON."""
    if peer == "zorvel-gen":
        import ZORVEL  # noqa: F401
        run = run_gen
    elif peer == "numpy":
        run = lambda s, seed: bench_peers.fft_convolution(np.fft, s, "exponential", seed, lengths_of(s))
    else:
        import scipy.fft
        workers = threads if threads > 0 else len(os.sched_getaffinity(0))
        run = lambda s, seed: bench_peers.fft_convolution(scipy.fft, s, "exponential", seed, lengths_of(s),
                                                          workers=workers)
    baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    times = []
    for r in range(repeats):
        start = time.perf_counter()
        run(size, 1000 + r)
        times.append(time.perf_counter() - start)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"total": statistics.median(times), "peak_mib": (peak - baseline) / 1024.0}))


def child(cmd, env):
    done = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=7200)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {(done.stderr.strip().splitlines() or ['failed'])[-1]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def measure(peer, size, threads, repeats, plan_binary):
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", MKL_NUM_THREADS="1")
    env.pop("ZORVEL_THREADS", None)
    if peer == "zorvel-plan":
        result = child([plan_binary, str(size), str(threads), "compact", str(repeats)], env)
        result["total"] = sum(result[s] for s in STAGES)
        return result
    if peer == "zorvel-gen" and threads > 0:
        env["ZORVEL_THREADS"] = str(threads)
    return child([sys.executable, __file__, "--worker", peer, str(size), str(threads), str(repeats)], env)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plan", required=False, default="build/bench/bench_plan", help="the bench_plan binary")
    parser.add_argument("--sizes", type=int, nargs="+", default=[256])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4, 8, 0], help="0: the default")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--peers", nargs="+", default=["zorvel-gen", "zorvel-plan", "numpy", "scipy"])
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        peer, size, threads, repeats = args.worker
        worker(peer, int(size), int(threads), int(repeats))
        return

    cores = len(os.sched_getaffinity(0))
    print(f"machine: {os.cpu_count()} cores ({cores} available), "
          f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.1f} GiB; "
          f"median of {args.repeats} runs; default threads = {cores}")
    for size in args.sizes:
        field_mib = size ** 3 * 8 / 2**20
        n = bench_peers.extended_length(size, size / 8.0)
        print(f"\n{size}^3, exponential L = {size // 8}, lognormal; extended grid {n}^3; "
              f"the field itself {field_mib:.0f} MiB")
        header = (f"{'peer':<12} {'thr':>4} {'total s':>8} {'spectrum':>9} {'noise':>8} {'transf.':>8} "
                  f"{'rest':>8} {'peak MiB':>9} {'x field':>8}  vs zorvel-gen")
        print(header)
        print("-" * len(header))
        results = {}
        for threads in args.threads:
            shown = threads if threads > 0 else cores
            for peer in args.peers:
                if peer == "numpy" and threads != args.threads[0]:
                    continue  # no threads: one figure
                r = measure(peer, size, threads, args.repeats, args.plan)
                results[(peer, shown)] = r
                stages = "".join(f" {r[s]:>8.3f}" if s in r else f" {'':>8}" for s in STAGES)
                gen = results.get(("zorvel-gen", shown))
                ratio = f"{r['total'] / gen['total']:5.2f}x" if gen and peer != "zorvel-gen" else ""
                print(f"{peer:<12} {shown:>4} {r['total']:>8.3f}{stages} {r['peak_mib']:>9.0f} "
                      f"{r['peak_mib'] / field_mib:>8.2f}  {ratio}")
        one = results.get(("zorvel-plan", 1))
        if one:
            print("\nparallel efficiency of zorvel-plan's stages (time on 1 thread / (N x time on N)):")
            print(f"{'thr':>4}" + "".join(f" {s:>10}" for s in STAGES + ["total"]))
            for threads in args.threads:
                shown = threads if threads > 0 else cores
                r = results.get(("zorvel-plan", shown))
                if r and shown > 1:
                    print(f"{shown:>4}" + "".join(f" {one[s] / (shown * r[s]):>10.2f}" for s in STAGES + ["total"]))


if __name__ == "__main__":
    main()
