#!/usr/bin/env python3
"""ZORVEL.gen against what a user would otherwise use, side by side in one run.

For 3-D grids of 64^3, 128^3 and 256^3 cells, exponential and Gaussian
structures (correlation lengths of 10-20 % of the domain), lognormal type,
it times and measures, each in a child process of its own:

  zorvel       ZORVEL.gen
  numpy        the same FFT convolution in NumPy (rfftn of the covariance grid,
               rfftn of the padded noise, irfftn) on the same extended grid
  scipy        the same with scipy.fft, workers=1
  geone        geone.grf.grf3D
  gstools      GSTools SRF, default randomization method
  gstools-fft  GSTools SRF, Fourier generator
  floor        white noise plus two FFTW real transforms of the extended grid
               (the least any FFT convolution must do; needs pyfftw, else
               measured with scipy.fft and labelled so)

Usage:  python3 bench/bench_peers.py [--sizes 64 128 256] [--repeats 3]
        [--peers zorvel numpy ...] [--gstools-limit SECONDS]
Peers are optional (pip install ".[bench]"); a missing one is reported and
skipped. Peak memory is the peak resident set of the child above its resident
set after imports.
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

PEERS = ["zorvel", "numpy", "scipy", "geone", "gstools", "gstools-fft", "floor"]
MODELS = {"exponential": 1, "gaussian": 2}


def structure(size, model):
    """One anisotropic structure, lengths 20, 15 and 10 % of the domain."""
    lengths = (0.20 * size, 0.15 * size, 0.10 * size)
    return lengths, (1.0, MODELS[model], 1.0, *lengths, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)


def maxfactor(m):
    f, r, d = 1, m, 2
    while d * d <= r:
        while r % d == 0:
            f, r = max(f, d), r // d
        d += 1
    return max(f, r) if r > 1 else f


def extended_length(cells, length, cell_size=1.0):
    """The extended dimension the library chooses for an axis-aligned structure."""
    if cells == 1:
        return 1
    e = np.sqrt(length) / cell_size
    m = cells + (int(2 * e) if cells / e < 2.0 else int(e))
    m += m % 2
    while maxfactor(m) > 13:
        m += 2
    return m


def covariance_grid(shape_zyx, lengths_xyz, model):
    """The periodic covariance grid with signed lags, built by broadcasting."""
    axes = []
    for n, length in zip(shape_zyx, lengths_xyz[::-1]):
        k = np.arange(n, dtype=np.float64)
        k[k > n // 2] -= n
        axes.append((k / length) ** 2)
    h2 = axes[0][:, None, None] + axes[1][None, :, None] + axes[2][None, None, :]
    if model == "exponential":
        np.sqrt(h2, out=h2)
        h2 *= -3.0
    else:
        h2 *= -3.0
    np.exp(h2, out=h2)
    return h2


def fft_convolution(fft, size, model, seed, lengths=None, **kw):
    lengths = lengths or structure(size, model)[0]
    n = tuple(extended_length(size, length) for length in lengths)  # x, y, z
    shape = n[::-1]
    spectrum = np.abs(fft.rfftn(covariance_grid(shape, lengths, model), **kw).real)
    np.sqrt(spectrum, out=spectrum)
    rng = np.random.default_rng(seed)
    padded = np.zeros(shape)
    padded[:size, :size, :size] = rng.standard_normal((size, size, size))
    w = fft.rfftn(padded, **kw)
    del padded
    w *= spectrum
    del spectrum
    field = fft.irfftn(w, s=shape, **kw)[:size, :size, :size]
    return np.exp(field)


def run_zorvel(size, model, seed):
    import ZORVEL
    _, s = structure(size, model)
    return ZORVEL.gen(size, size, size, 1.0, 1.0, 1.0, seed, [s], 0.0, 1.0, 1)


def run_geone(size, model, seed):
    import geone
    lengths, _ = structure(size, model)
    cov = geone.covModel.CovModel3D(elem=[(model, {"w": 1.0, "r": list(lengths)})])
    np.random.seed(seed)
    field = geone.grf.grf3D(cov, (size, size, size), mean=0.0, verbose=0)
    return np.exp(field)


def gstools_model(size, model):
    import gstools as gs
    lengths, _ = structure(size, model)
    if model == "exponential":  # exp(-r/l) = exp(-3 r/L)
        return gs.Exponential(dim=3, var=1.0, len_scale=[lengths[0] / 3, lengths[1] / 3, lengths[2] / 3])
    scale = np.sqrt(np.pi) / 2 / np.sqrt(3.0)  # exp(-(pi/4)(r/l)^2) = exp(-3 (r/L)^2)
    return gs.Gaussian(dim=3, var=1.0, len_scale=[x * scale for x in lengths])


def run_gstools(size, model, seed, generator="RandMeth"):
    import gstools as gs
    x = np.arange(size, dtype=np.float64)
    kwargs = {"generator": generator, "seed": seed}
    if generator == "Fourier":
        kwargs.update(period=[size] * 3, mode_no=[max(8, size // 8)] * 3)
    srf = gs.SRF(gstools_model(size, model), **kwargs)
    return np.exp(srf.structured([x, x, x]))


def run_floor(size, model, seed):
    """White noise plus one forward and one inverse real transform of the extended grid."""
    lengths, _ = structure(size, model)
    shape = tuple(extended_length(size, length) for length in lengths)[::-1]
    rng = np.random.default_rng(seed)
    try:
        import pyfftw
        a = pyfftw.empty_aligned(shape, dtype="float64")
        a[...] = 0.0
        a[:size, :size, :size] = rng.standard_normal((size, size, size))
        spectrum = pyfftw.builders.rfftn(a, threads=1, planner_effort="FFTW_ESTIMATE")()
        pyfftw.builders.irfftn(spectrum, s=shape, threads=1, planner_effort="FFTW_ESTIMATE")()
    except ImportError:
        import scipy.fft
        a = np.zeros(shape)
        a[:size, :size, :size] = rng.standard_normal((size, size, size))
        scipy.fft.irfftn(scipy.fft.rfftn(a, workers=1), s=shape, workers=1)


def worker(peer, size, model, repeats):
    """Runs one peer `repeats` times; prints times and peak memory as JSON."""
    if peer == "zorvel":
        import ZORVEL  # noqa: F401
        run = run_zorvel
    elif peer == "numpy":
        run = lambda s, m, seed: fft_convolution(np.fft, s, m, seed)
    elif peer == "scipy":
        import scipy.fft
        run = lambda s, m, seed: fft_convolution(scipy.fft, s, m, seed, workers=1)
    elif peer == "geone":
        import geone  # noqa: F401
        run = run_geone
    elif peer == "gstools":
        import gstools  # noqa: F401
        run = run_gstools
    elif peer == "gstools-fft":
        import gstools  # noqa: F401
        run = lambda s, m, seed: run_gstools(s, m, seed, "Fourier")
    elif peer == "floor":
        try:
            import pyfftw  # noqa: F401
        except ImportError:
            import scipy.fft  # noqa: F401
        run = run_floor
    baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    times = []
    for r in range(repeats):
        start = time.perf_counter()
        run(size, model, 1000 + r)
        times.append(time.perf_counter() - start)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"times": times, "peak_mib": (peak - baseline) / 1024.0}))


def measure(peer, size, model, repeats, timeout):
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", MKL_NUM_THREADS="1")
    env.setdefault("ZORVEL_THREADS", "1")  # one thread against the one-thread peers, unless asked
    cmd = [sys.executable, __file__, "--worker", peer, str(size), model, str(repeats)]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, f"did not finish in {timeout:.0f} s"
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["failed"])[-1]
        return None, last[:70]
    return json.loads(done.stdout.strip().splitlines()[-1]), None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[64, 128, 256])
    parser.add_argument("--models", nargs="+", default=list(MODELS), choices=list(MODELS))
    parser.add_argument("--peers", nargs="+", default=PEERS, choices=PEERS)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--gstools-limit", type=float, default=300.0,
                        help="seconds a GSTools run may take before it is given up")
    parser.add_argument("--worker", nargs=4, metavar=("PEER", "SIZE", "MODEL", "REPEATS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        peer, size, model, repeats = args.worker
        worker(peer, int(size), model, int(repeats))
        return

    print(f"machine: {os.cpu_count()} cores, "
          f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.1f} GiB; "
          f"ZORVEL_THREADS={os.environ.get('ZORVEL_THREADS', '1')}, ZORVEL_FFT={os.environ.get('ZORVEL_FFT', 'default')}")
    print(f"median of {args.repeats} runs; lognormal fields; ratio = peer time / ZORVEL.gen time\n")
    header = f"{'grid':>5} {'model':<12} {'peer':<12} {'median s':>9} {'ratio':>7} {'peak MiB':>9} {'mem ratio':>9}"
    print(header)
    print("-" * len(header))
    gstools_gave_up = set()
    for size in args.sizes:
        for model in args.models:
            base = None
            for peer in args.peers:
                if peer.startswith("gstools") and peer in gstools_gave_up:
                    print(f"{size:>4}^3 {model:<12} {peer:<12} {'skipped: slower than --gstools-limit on a smaller grid':>40}")
                    continue
                timeout = args.gstools_limit if peer.startswith("gstools") else 3600
                repeats = 1 if peer.startswith("gstools") else args.repeats
                result, why = measure(peer, size, model, repeats, timeout)
                if result is None:
                    if peer.startswith("gstools"):
                        gstools_gave_up.add(peer)
                    print(f"{size:>4}^3 {model:<12} {peer:<12} {why}")
                    continue
                median = statistics.median(result["times"])
                if peer == "zorvel":
                    base = (median, max(result["peak_mib"], 1e-9))
                ratio = f"{median / base[0]:7.2f}" if base else "      -"
                mem = f"{result['peak_mib'] / base[1]:9.2f}" if base else "        -"
                print(f"{size:>4}^3 {model:<12} {peer:<12} {median:9.3f} {ratio} {result['peak_mib']:9.1f} {mem}",
                      flush=True)


if __name__ == "__main__":
    main()
