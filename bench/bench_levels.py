"""Multilevel Monte Carlo on the levels of one realisation against plain Monte
Carlo at the same cost, in one run.

The quantity Q is the first-order Darcy velocity variance var(q_x) / (K_G J)^2
(zorvel.darcy) through a lognormal field (exponential ln K covariance,
sigma^2 = 1, L = 8 fine cells) on a 128 x 128 x 32 grid of unit cells, under a
unit head gradient along x: it depends on the resolution, as flow quantities
do. The levels are the fine grid and its coarsenings by 2 and 4 (cells 2 and 4
times larger, one extended domain, so that the spectral stream draws one
realisation on all three). Per level l it gives the cost of a sample of
Q_l - Q_{l-1} (both levels drawn and solved, Q_0 alone at the coarsest),
Var(Q_l - Q_{l-1}) and Var(Q_l), which plain Monte Carlo on that grid faces;
then the samples each level needs for a standard error of TARGET on E[Q]
(Giles' optimal allocation) and the cost against plain Monte Carlo on the fine
grid for the same standard error.

    PYTHONPATH=build/python taskset -c 0-7 python3 bench/bench_levels.py [--samples 60] [--target 5e-4]
"""
import argparse
import time

import numpy as np

import zorvel

SHAPE = (128, 128, 32)
FACTORS = (4, 2, 1)  # coarsest first


def quantity(g, lnk: np.ndarray) -> float:
    flow = zorvel.darcy(lnk, g.spacing, (1.0, 0.0, 0.0), threads=g.threads)
    kg = float(np.exp(lnk.mean()))
    return float(flow.velocity[0].var() / kg ** 2)


def level_samples(levels, level: int, count: int):
    """Q_l - Q_{l-1} (Q_0 at the coarsest) for realisations 0 .. count - 1, and
    the seconds per sample, and Q_l alone."""
    fine = levels[level]
    coarse = levels[level - 1] if level > 0 else None
    differences, values = [], []
    start = time.perf_counter()
    for i in range(count):
        q_fine = quantity(fine, fine.field(11, index=i))
        q_coarse = quantity(coarse, coarse.field(11, index=i)) if coarse is not None else 0.0
        differences.append(q_fine - q_coarse)
        values.append(q_fine)
    return np.array(differences), np.array(values), (time.perf_counter() - start) / count


def time_of_fine_sample(fine, count: int = 10) -> float:
    """Seconds of one plain Monte Carlo sample: the fine level alone."""
    start = time.perf_counter()
    for i in range(count):
        quantity(fine, fine.field(12, index=i))
    return (time.perf_counter() - start) / count


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=60, help="pilot samples per level")
    parser.add_argument("--target", type=float, default=5e-4, help="standard error asked of E[Q]")
    args = parser.parse_args()
    model = zorvel.Structure("exponential", 8.0)
    finest = zorvel.Generator(shape=SHAPE, structures=model, kind="normal", variance=1.0, levels=(2, 4))
    levels = [finest.coarsened(f) if f > 1 else finest for f in FACTORS]
    print(f"levels: {[g.shape for g in levels]}, extended {[g.extended for g in levels]}")
    print("level  cells      s/sample  Var(Q_l - Q_l-1)  Var(Q_l)   ratio")
    costs, variances = [], []
    for level in range(len(levels)):
        differences, values, seconds = level_samples(levels, level, args.samples)
        variance, plain = differences.var(ddof=1), values.var(ddof=1)
        costs.append(seconds)
        variances.append(variance)
        print(f"{level:5d}  {str(levels[level].shape):10s} {seconds:8.4f}  {variance:16.3e}  {plain:9.3e}"
              f"  {variance / plain:6.3f}")
    # Giles: N_l = eps^-2 sqrt(V_l / C_l) sum_k sqrt(V_k C_k); cost sum N_l C_l.
    total = sum(np.sqrt(v * c) for v, c in zip(variances, costs))
    counts = [int(np.ceil(total * np.sqrt(v / c) / args.target ** 2)) for v, c in zip(variances, costs)]
    multilevel = sum(n * c for n, c in zip(counts, costs))
    _, fine_values, _ = level_samples(levels, len(levels) - 1, args.samples)
    plain_count = int(np.ceil(fine_values.var(ddof=1) / args.target ** 2))
    plain_cost = plain_count * time_of_fine_sample(levels[-1])
    print(f"standard error {args.target:g}: multilevel samples {counts}, {multilevel:.1f} s; plain Monte Carlo "
          f"{plain_count} fine samples, {plain_cost:.1f} s; ratio {multilevel / plain_cost:.3f}")


if __name__ == "__main__":
    main()
