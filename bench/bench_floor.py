#!/usr/bin/env python3
"""The field against its floor: how far each road to a field is from the two
transforms and the noise it cannot do without.

For an N^3 grid (exponential covariance, L = N/8, lognormal kind) and each
thread count, in one process and on the same threads, the medians of REPEATS
runs after one warm-up of:

  fft     FFTW's own threaded in-place r2c + c2r 3-D plan of the extended grid
          with the plan's effort (--effort: FFTW_ESTIMATE by default,
          FFTW_MEASURE, FFTW_PATIENT), from the bench_floor library
  noise   the counter stream's noise alone, the plan's noise count
  field   Generator.field with exact and with compact padding
  gen     ZORVEL.gen on the same grid (compact padding, ZORVEL_THREADS)
  own     the library's transforms of the extended grid alone: forward,
          inverse, and the round trip with the filter between the passes
          along z (the stages a field runs)

and the ratios field / floor with floor = fft + noise of that padding's
extended grid (ZORVEL.gen against the compact grid's fft and the documented
stream's noise, the one it draws). Then the peak memory
of one draw per case, each in a child process of its own (VmHWM less that
of a child that only imports), against the plan's arrays (the padded work
array and the covariance spectrum's half grid) plus the field.

    taskset -c 0-7 python3 bench/bench_floor.py [--build build] [--sizes 128 256 512]
        [--threads 1 2 4 8] [--repeats 3] [--paddings exact compact] [--no-gen] [--no-memory]

1024^3 exact on 15 cores (some 24 GB: a quiet machine):
    taskset -c 0-14 python3 bench/bench_floor.py --sizes 1024 --threads 15 --paddings exact --no-gen --repeats 1

The build needs -DZORVEL_BUILD_BENCH=ON (build/bench/libbench_floor.so).
"""
import argparse
import ctypes
import json
import os
import subprocess
import sys
import time
from pathlib import Path

# FFTW's planner flags for the generator's efforts.
FFTW_FLAGS = {"estimate": 1 << 6, "measure": 0, "patient": 1 << 5}
EFFORTS = ["estimate", "measure", "patient"]
EFFORT = "estimate"


def structure(size):
    import zorvel
    return zorvel.Structure("exponential", size / 8.0)


def generator(size, padding, threads, kind="lognormal", **options):
    import zorvel
    return zorvel.Generator(shape=(size, size, size), structures=structure(size), kind=kind,
                            padding=padding, threads=threads, progress=False,
                            **({} if EFFORT == "estimate" else {"effort": EFFORT}), **options)


def gen_call(size, threads):
    import ZORVEL
    os.environ["ZORVEL_THREADS"] = str(threads)
    s = (1.0, 1, 1.0, size / 8.0, size / 8.0, size / 8.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
    return lambda: ZORVEL.gen(size, size, size, 1.0, 1.0, 1.0, 5, [s], 0.0, 1.0, 1)


def median_seconds(run, repeats):
    run()
    seconds = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return sorted(seconds)[len(seconds) // 2]


def plan_bytes(g):
    """The plan's arrays: the padded work array and the spectrum's half grid
    (an axis-aligned structure: the small cosine transform's grid)."""
    n0, n1, n2 = g.extended
    work = 2 * (n0 // 2 + 1) * n1 * n2
    half = (n0 // 2 + 1) * (n1 // 2 + 1) * (n2 // 2 + 1)
    return 8 * (work + half)


def timings(floor, size, threads, repeats, paddings, with_gen):
    row = {}
    for padding in paddings:
        # The floor's arrays and the generator's are not held at once (1024^3 needs all the memory).
        g = generator(size, padding, threads)
        extended, count = g.extended, g.noise_count
        del g
        n0, n1, n2 = extended
        fft = floor.floor_transforms(n0, n1, n2, threads, repeats, FFTW_FLAGS[EFFORT])
        noise = floor.floor_noise(count, threads, repeats)
        stages = (ctypes.c_double * 3)()
        floor.floor_stages(n0, n1, n2, threads, repeats, EFFORTS.index(EFFORT), stages)
        g = generator(size, padding, threads)
        field = median_seconds(lambda: g.field(1), repeats)
        del g
        row[padding] = dict(extended=extended, fft=fft, noise=noise, field=field, stages=list(stages))
    if with_gen:
        row["gen"] = median_seconds(gen_call(size, threads), repeats)
        row["gen_noise"] = floor.floor_documented_noise(size ** 3, threads, repeats)
    return row


def child_peak(case, size, threads):
    """Run in a child of its own: one draw, then the peak resident bytes."""
    import numpy as np  # noqa: F401  (what every case imports)
    import zorvel  # noqa: F401
    import ZORVEL  # noqa: F401
    arrays = 0
    if case in ("exact", "compact"):
        g = generator(size, case, threads)
        arrays = plan_bytes(g) + 8 * size ** 3
        g.field(1)
    elif case == "gen":
        gen_call(size, threads)()
    print(json.dumps(dict(peak=peak_bytes(), arrays=arrays)))


def peaks(size, threads, cases):
    def run(case):
        out = subprocess.run([sys.executable, __file__, "--child", case, str(size), str(threads), "--effort", EFFORT],
                             check=True, capture_output=True, text=True).stdout
        return json.loads(out.splitlines()[-1])
    base = run("none")["peak"]
    return {case: dict(run(case), base=base) for case in cases}


def load_floor(path):
    """The bench_floor library with its functions' signatures."""
    floor = ctypes.CDLL(str(Path(path).resolve()))
    floor.floor_transforms.restype = ctypes.c_double
    floor.floor_transforms.argtypes = [ctypes.c_int] * 5 + [ctypes.c_uint]
    floor.floor_noise.restype = ctypes.c_double
    floor.floor_noise.argtypes = [ctypes.c_uint64, ctypes.c_int, ctypes.c_int]
    floor.floor_documented_noise.restype = ctypes.c_double
    floor.floor_documented_noise.argtypes = [ctypes.c_uint64, ctypes.c_int, ctypes.c_int]
    floor.floor_inverse.restype = ctypes.c_double
    floor.floor_inverse.argtypes = [ctypes.c_int] * 5 + [ctypes.c_uint]
    floor.floor_spectral_noise.restype = ctypes.c_double
    floor.floor_spectral_noise.argtypes = [ctypes.c_int] * 5
    floor.floor_stages.restype = None
    floor.floor_stages.argtypes = [ctypes.c_int] * 6 + [ctypes.POINTER(ctypes.c_double)]
    return floor


def peak_bytes():
    """This process's peak resident bytes: VmHWM, not ru_maxrss, which Linux
    carries over from the parent."""
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--sizes", type=int, nargs="+", default=[128, 256, 512])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--paddings", nargs="+", choices=["exact", "compact"], default=["exact", "compact"])
    parser.add_argument("--no-gen", action="store_true", help="leave ZORVEL.gen out")
    parser.add_argument("--effort", choices=EFFORTS, default="estimate",
                        help="the generators' planning effort, and the floor's FFTW flags to match")
    parser.add_argument("--floor-library", help="the bench_floor library (default: the build's)")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--child", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    global EFFORT
    EFFORT = args.effort
    if args.child:
        child_peak(args.child[0], int(args.child[1]), int(args.child[2]))
        return
    floor = load_floor(args.floor_library or Path(args.build) / "bench" / "libbench_floor.so")

    print(f"exponential L = N/8, lognormal; effort {EFFORT}; medians of {args.repeats}; seconds; "
          "ratio = field / (fft + noise)")
    print(f"{'N':>4} {'thr':>3} {'pad':>7} {'extended':>15} {'fft':>7} {'noise':>7} {'floor':>7} "
          f"{'field':>7} {'ratio':>6}  own transforms: {'fwd':>6} {'inv':>6} {'trip':>6}")
    for size in args.sizes:
        for threads in args.threads:
            row = timings(floor, size, threads, args.repeats, args.paddings, not args.no_gen)
            for padding in args.paddings:
                r = row[padding]
                floor_s = r["fft"] + r["noise"]
                extended = "x".join(map(str, r["extended"]))
                print(f"{size:4d} {threads:3d} {padding:>7} {extended:>15} {r['fft']:7.3f} {r['noise']:7.3f} "
                      f"{floor_s:7.3f} {r['field']:7.3f} {r['field'] / floor_s:6.2f}                  "
                      + " ".join(f"{t:6.3f}" for t in r["stages"]))
            if "gen" not in row or "compact" not in row:
                continue
            compact = row["compact"]
            floor_s = compact["fft"] + row["gen_noise"]
            print(f"{size:4d} {threads:3d} {'gen':>7} {'(compact)':>15} {compact['fft']:7.3f} {row['gen_noise']:7.3f} {floor_s:7.3f} "
                  f"{row['gen']:7.3f} {row['gen'] / floor_s:6.2f}   Generator compact / gen "
                  f"{compact['field'] / row['gen']:.2f}", flush=True)
    if args.no_memory:
        return
    print("\npeak memory of one draw, MB (peak less an importing child's; arrays = plan's arrays + field)")
    print(f"{'N':>4} {'thr':>3} {'case':>7} {'peak':>8} {'arrays':>8} {'ratio':>6}")
    for size in args.sizes:
        threads = max(args.threads)
        for case, p in peaks(size, threads, args.paddings + ([] if args.no_gen else ["gen"])).items():
            used = p["peak"] - p["base"]
            ratio = f"{used / p['arrays']:6.3f}" if p["arrays"] else ""
            print(f"{size:4d} {threads:3d} {case:>7} {used / 2**20:8.0f} {p['arrays'] / 2**20:8.0f} {ratio}",
                  flush=True)


if __name__ == "__main__":
    main()
