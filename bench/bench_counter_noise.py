"""The counter white-noise stream beside NumPy's default_rng().standard_normal
with split streams (SeedSequence.spawn, one Generator per thread, each filling
its own slice), in one run: ns per deviate on 1, 2, 4 and 8 threads, then the
library's own figures (bench_counter_noise: the documented stream, a 256^3
field with exact padding, realisation i drawn alone), and conditioned
ensembles of 1 to 200 realisations from the package (one set-up, then per
realisation one draw and one solve: the time per realisation should not grow
with the ensemble's size).

    PYTHONPATH=build/python taskset -c 0-7 python3 bench/bench_counter_noise.py [--build build] [--size 256]
"""
import argparse
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np


def numpy_seconds(count: int, threads: int, repeats: int = 3) -> float:
    generators = [np.random.default_rng(s) for s in np.random.SeedSequence(7).spawn(threads)]
    out = np.empty(count)
    bounds = np.linspace(0, count, threads + 1).astype(int)
    best = float("inf")
    with ThreadPoolExecutor(threads) as pool:
        for _ in range(repeats):
            start = time.perf_counter()
            list(pool.map(lambda t: generators[t].standard_normal(out=out[bounds[t]:bounds[t + 1]]), range(threads)))
            best = min(best, time.perf_counter() - start)
    return best


def ensemble_seconds(sizes=(1, 10, 50, 200), shape=(64, 64, 32), data=200, threads=8):
    """Seconds for Generator.conditioned(..., n=R) at each R, the set-up made
    (and timed) apart by a first call with n=1."""
    import zorvel

    generator = zorvel.Generator(shape=shape, structures=zorvel.Structure("exponential", 8.0), threads=threads,
                                 progress=False)
    rng = np.random.default_rng(3)
    points = rng.uniform(0.0, 1.0, (data, 3)) * np.array(shape, dtype=float)
    values = rng.standard_normal(data)
    start = time.perf_counter()
    generator.conditioned(points, values, seed=1, n=1)
    setup = time.perf_counter() - start
    rows = []
    for count in sizes:
        start = time.perf_counter()
        generator.conditioned(points, values, seed=2, n=count)
        rows.append((count, time.perf_counter() - start))
    return setup, rows


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--size", type=int, default=256)
    args = parser.parse_args()
    count = args.size ** 3
    print(f"NumPy {np.__version__} default_rng().standard_normal, split streams, {count} deviates")
    print(f"{'thr':>4} {'seconds':>10} {'ns/deviate':>12} {'speed-up':>9}")
    one = None
    for threads in (1, 2, 4, 8):
        seconds = numpy_seconds(count, threads)
        one = one or seconds
        print(f"{threads:4d} {seconds:10.3f} {seconds / count * 1e9:12.2f} {one / seconds:8.2f}x")
    print(flush=True)
    binary = Path(args.build) / "bench" / "bench_counter_noise"
    subprocess.run([str(binary), str(args.size), "8"], check=True)
    setup, rows = ensemble_seconds()
    print(f"\nconditioned ensembles, 64 x 64 x 32, 200 data, 8 threads (first call with its set-up: {setup:.3f} s)")
    print(f"{'R':>5} {'seconds':>10} {'ms/realisation':>15}")
    for count, seconds in rows:
        print(f"{count:5d} {seconds:10.3f} {seconds / count * 1e3:15.2f}")


if __name__ == "__main__":
    main()
