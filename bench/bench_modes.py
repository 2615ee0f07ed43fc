#!/usr/bin/env python3
"""One transform a field: the spectral stream against the counter stream and
the floor of two transforms, the field's peak memory against its work array,
and stacks of small fields.

Every case is bench_floor.py's: N^3 cells, an exponential of L = N/8, the
lognormal kind, exact padding, the default (estimate) effort.

times   For each N and thread count, in one process and on the same threads,
        the medians of REPEATS runs after one warm-up (the two generators
        held at once and their runs taken in turn, so that a change of the
        shared machine's load falls on both alike) of:
          spectral  Generator(noise="spectral").field(1): one inverse transform
          counter   Generator(noise="counter").field(1): the noise drawn in
                    real space, a forward and an inverse transform
          floor     bench_floor's fft + noise of the same extended grid:
                    FFTW's own threaded r2c + c2r and the counter noise alone
          floor1    the spectral road's own floor: FFTW's c2r alone ("c2r")
                    and the spectral stream's modes of the half spectrum
                    alone ("modes")
        and the ratios spectral / counter, spectral / floor and spectral /
        floor1.
memory  The peak of one Generator(...).field(1), each case in a child process
        of its own (VmHWM less that of a child that only imports), against
        the work array, the half spectrum in FFTW's padded layout:
        2 * (n0/2 + 1) * n1 * n2 doubles of the n0 x n1 x n2 extended grid;
        "over" is the peak less the work array, "arrays" the work array, the
        covariance spectrum's half grid and the returned field together.
stacks  Generator.fields(COUNT, 1) of small grids (200 of 32^3, 100 of 64^3)
        on 1 and on 8 threads, in fields per second (medians of REPEATS after
        one warm-up), beside eight one-thread generators each drawing COUNT/8
        of the realisations in a Python thread of its own ("8 x 1"): what
        splitting a small grid's stack across realisations would give.
kind    KIND_DRAWS fields of 256^3 with kind "normal" and "lognormal" (mean 0,
        variance 1, the spectral stream; runs in turn) on 1 and 8 threads: the
        difference is what the lognormal kind's exp costs a draw.

Run pinned, side by side in one run:

    PYTHONPATH=build/python taskset -c 0-7 python3 bench/bench_modes.py \\
        [--build build] [--sizes 256 512] [--threads 1 2 4 8] [--repeats 3] \\
        [--noises spectral counter] [--no-times] [--no-memory] [--no-stacks] [--no-kind]

1024^3 (an extended grid of 1232^3, some 15 GB of work array: a quiet machine
with the memory free, minutes a field; above the generator's default node
budget, hence --max-nodes):

    PYTHONPATH=build/python taskset -c 0-14 python3 bench/bench_modes.py --sizes 1024 \\
        --threads 15 --repeats 1 --max-nodes 1900000000 --noises spectral --no-stacks --no-kind

The build needs -DZORVEL_BUILD_BENCH=ON (build/bench/libbench_floor.so).
"""
import argparse
import json
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_floor  # noqa: E402

STACKS = [(32, 200), (64, 100)]
STACK_THREADS = [1, 8]
KIND_SIZE = 256
KIND_THREADS = [1, 8]


def generator(size, threads, noise, max_nodes=None, **options):
    return bench_floor.generator(size, "exact", threads, noise=noise,
                                 **({} if max_nodes is None else {"max_nodes": max_nodes}), **options)


def work_doubles(extended):
    n0, n1, n2 = extended
    return 2 * (n0 // 2 + 1) * n1 * n2


# --- times

def interleaved_medians(runs, repeats):
    """The median seconds of each of `runs` (name: callable), one warm-up
    each, then the repeats taken in turn, so that a change of the machine's
    load falls on all of them alike."""
    for run in runs.values():
        run()
    seconds = {name: [] for name in runs}
    for _ in range(repeats):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            seconds[name].append(time.perf_counter() - start)
    return {name: sorted(s)[len(s) // 2] for name, s in seconds.items()}


def times(floor, size, threads, repeats, noises, max_nodes):
    generators = {noise: generator(size, threads, noise, max_nodes) for noise in noises}
    row = interleaved_medians({noise: (lambda g=g: g.field(1)) for noise, g in generators.items()}, repeats)
    g = next(iter(generators.values()))
    row["extended"], count = g.extended, g.noise_count
    del g, generators
    n0, n1, n2 = row["extended"]
    row["fft"] = floor.floor_transforms(n0, n1, n2, threads, repeats, bench_floor.FFTW_FLAGS["estimate"])
    row["noise"] = floor.floor_noise(count, threads, repeats)
    row["c2r"] = floor.floor_inverse(n0, n1, n2, threads, repeats, bench_floor.FFTW_FLAGS["estimate"])
    row["modes"] = floor.floor_spectral_noise(n0, n1, n2, threads, repeats)
    return row


def print_times(floor, sizes, thread_counts, repeats, noises, max_nodes):
    print(f"times: medians of {repeats} after a warm-up (the streams' runs in turn), seconds; "
          "floor = fft + noise")
    print(f"{'N':>4} {'thr':>3} {'extended':>15} {'spectral':>8} {'counter':>8} {'fft':>7} {'noise':>7} "
          f"{'floor':>7} {'c2r':>7} {'modes':>7} {'floor1':>7} {'s/counter':>12} {'s/floor':>10} "
          f"{'s/floor1':>11}")

    def shown(value, width, digits=3):
        return f"{value:{width}.{digits}f}" if value is not None else f"{'-':>{width}}"

    for size in sizes:
        for threads in thread_counts:
            r = times(floor, size, threads, repeats, noises, max_nodes)
            floor_s, floor1 = r["fft"] + r["noise"], r["c2r"] + r["modes"]
            spectral, counter = r.get("spectral"), r.get("counter")
            extended = "x".join(map(str, r["extended"]))
            print(f"{size:4d} {threads:3d} {extended:>15} {shown(spectral, 8)} {shown(counter, 8)} "
                  f"{r['fft']:7.3f} {r['noise']:7.3f} {floor_s:7.3f} {r['c2r']:7.3f} {r['modes']:7.3f} {floor1:7.3f} "
                  f"{shown(spectral / counter if spectral and counter else None, 12)} "
                  f"{shown(spectral / floor_s if spectral else None, 10)} "
                  f"{shown(spectral / floor1 if spectral else None, 11)}", flush=True)


# --- memory

def child_peak(noise, size, threads, max_nodes):
    """Run in a child of its own: one field, then the peak resident bytes."""
    import numpy as np  # noqa: F401  (what every case imports)
    import zorvel  # noqa: F401
    work = arrays = 0
    if noise != "none":
        g = generator(size, threads, noise, max_nodes)
        work = 8 * work_doubles(g.extended)
        arrays = bench_floor.plan_bytes(g) + 8 * size ** 3
        g.field(1)
    print(json.dumps(dict(peak=bench_floor.peak_bytes(), work=work, arrays=arrays)))


def child(noise, size, threads, max_nodes):
    command = [sys.executable, __file__, "--child", noise, str(size), str(threads)]
    if max_nodes is not None:
        command += ["--max-nodes", str(max_nodes)]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def print_memory(sizes, threads, noises, max_nodes):
    print(f"\nmemory of one field() on {threads} threads, MB (peak less an importing child's; "
          "work = the half-spectrum work array)")
    print(f"{'N':>4} {'noise':>8} {'peak':>8} {'work':>8} {'peak/work':>9} {'over':>7} {'arrays':>7}")
    base = child("none", 0, threads, None)["peak"]
    for size in sizes:
        for noise in noises:
            p = child(noise, size, threads, max_nodes)
            used = p["peak"] - base
            print(f"{size:4d} {noise:>8} {used / 2**20:8.0f} {p['work'] / 2**20:8.0f} {used / p['work']:9.3f} "
                  f"{(used - p['work']) / 2**20:7.0f} {p['arrays'] / 2**20:7.0f}", flush=True)


# --- stacks

def stack_rate(size, count, threads, repeats):
    g = generator(size, threads, "spectral")
    return count / bench_floor.median_seconds(lambda: g.fields(count, 1), repeats)


def parallel_rate(size, count, workers, repeats):
    """Eight one-thread generators, each drawing its share of the realisations
    in a thread of its own (the plans release the interpreter while they draw)."""
    generators = [generator(size, 1, "spectral") for _ in range(workers)]
    share = count // workers

    def run():
        pool = [threading.Thread(target=g.fields, args=(share, 1), kwargs=dict(start=k * share))
                for k, g in enumerate(generators)]
        for t in pool:
            t.start()
        for t in pool:
            t.join()
    return share * workers / bench_floor.median_seconds(run, repeats)


def print_stacks(repeats):
    print(f"\nstacks: Generator.fields(count, 1), spectral, fields per second (medians of {repeats})")
    print(f"{'N':>4} {'count':>5} " + " ".join(f"{f'{t} thr':>8}" for t in STACK_THREADS)
          + f" {'8/1':>5} {'8 x 1':>8}")
    for size, count in STACKS:
        rates = [stack_rate(size, count, t, repeats) for t in STACK_THREADS]
        eight = parallel_rate(size, count, 8, repeats)
        print(f"{size:4d} {count:5d} " + " ".join(f"{r:8.0f}" for r in rates)
              + f" {rates[-1] / rates[0]:5.2f} {eight:8.0f}", flush=True)


# --- the kind

def print_kind(draws, repeats):
    print(f"\nkind: {draws} fields of {KIND_SIZE}^3, spectral, seconds (medians of {repeats}, the kinds' runs "
          "in turn); exp = lognormal - normal")
    print(f"{'thr':>3} {'normal':>8} {'lognormal':>9} {'exp':>7} {'share':>6}")
    for threads in KIND_THREADS:
        generators = {kind: generator(KIND_SIZE, threads, "spectral", kind=kind) for kind in ("normal", "lognormal")}
        seconds = interleaved_medians({kind: (lambda g=g: [g.field(s) for s in range(draws)])
                                       for kind, g in generators.items()}, repeats)
        del generators
        exp = seconds["lognormal"] - seconds["normal"]
        print(f"{threads:3d} {seconds['normal']:8.3f} {seconds['lognormal']:9.3f} {exp:7.3f} "
              f"{exp / seconds['lognormal']:6.1%}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--sizes", type=int, nargs="+", default=[256, 512])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--max-nodes", type=int, help="the generators' node budget (1024^3 needs it raised)")
    parser.add_argument("--noises", nargs="+", choices=["spectral", "counter"], default=["spectral", "counter"],
                        help="the streams timed and measured (both generators are held at once while timed)")
    parser.add_argument("--kind-draws", type=int, default=20)
    parser.add_argument("--floor-library", help="the bench_floor library (default: the build's)")
    for part in ("times", "memory", "stacks", "kind"):
        parser.add_argument(f"--no-{part}", action="store_true")
    parser.add_argument("--child", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child_peak(args.child[0], int(args.child[1]), int(args.child[2]), args.max_nodes)
        return
    print("exponential L = N/8, lognormal, exact padding, estimate effort")
    if not args.no_times:
        floor = bench_floor.load_floor(args.floor_library or Path(args.build) / "bench" / "libbench_floor.so")
        print_times(floor, args.sizes, args.threads, args.repeats, args.noises, args.max_nodes)
    if not args.no_memory:
        print_memory(args.sizes, max(args.threads), args.noises, args.max_nodes)
    if not args.no_stacks:
        print_stacks(args.repeats)
    if not args.no_kind:
        print_kind(args.kind_draws, args.repeats)


if __name__ == "__main__":
    main()
