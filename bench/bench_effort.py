#!/usr/bin/env python3
"""FFTW's planning effort: Generator.field with effort "estimate" against
"measure", side by side in one run.

N^3 cells, one exponential structure with L = N/8 along every axis, exact
padding, normal fields, the counter noise. Each figure comes from a child
process of its own, in this order for every size and thread count:

  estimate   Generator(effort="estimate"): plan time, then the field's median
  measure    Generator(effort="measure") with an empty wisdom file: the plan
             time includes FFTW's timing runs (reported apart), then the field
  wisdom     the same in a new process that reads the wisdom the previous one
             saved: the plan time of measured plans reused, then the field

The last columns are the field's time ratios estimate / measure and estimate /
measure from wisdom (above 1: measured plans are faster). The wisdom files live in a temporary directory, not in the cache.

Pin the cores for stable figures, e.g.
  taskset -c 0-7 python3 bench/bench_effort.py [--sizes 128 256 512]
      [--threads 1 8] [--repeats 3]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

CHILD = r"""
import json, sys, time
import zorvel
size, threads, effort, repeats = json.loads(sys.argv[1])
s = zorvel.Structure("exponential", lengths=size / 8.0)
start = time.perf_counter()
g = zorvel.Generator(shape=(size, size, size), structures=s, threads=threads, effort=effort, progress=False)
plan = time.perf_counter() - start
times = []
for seed in range(repeats):
    start = time.perf_counter()
    g.field(seed=seed)
    times.append(time.perf_counter() - start)
print(json.dumps({"plan": plan, "fields": times, "extended": g.extended, "wisdom": zorvel.wisdom()}))
"""


def child(size, threads, effort, repeats, wisdom_file):
    env = dict(os.environ, ZORVEL_WISDOM=wisdom_file)
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps([size, threads, effort, repeats])],
                          capture_output=True, text=True, env=env, check=False)
    if done.returncode != 0:
        raise SystemExit(f"size {size}, {threads} threads, {effort}: {done.stderr.strip()}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[128, 256, 512])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    affinity = sorted(os.sched_getaffinity(0))
    print(f"cores this run may use: {len(affinity)} ({affinity[0]}-{affinity[-1]}); the machine may be shared, "
          "so the figures are noisy")
    print(f"medians of {args.repeats} fields; times in seconds\n")
    header = (f"{'N':>5} {'thr':>4} {'extended':>12} | {'est plan':>9} {'est field':>10} | {'meas plan':>10} "
              f"{'meas field':>11} | {'wisdom plan':>12} {'wisdom field':>13} | {'est/meas':>8} {'est/wisdom':>10}")
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as directory:
        for size in args.sizes:
            for threads in args.threads:
                wisdom_file = os.path.join(directory, f"w{size}_{threads}.wisdom")
                est = child(size, threads, "estimate", args.repeats, wisdom_file)
                measured = child(size, threads, "measure", args.repeats, wisdom_file)
                reused = child(size, threads, "measure", args.repeats, wisdom_file)
                if not reused["wisdom"]["read"]:
                    print(f"  (size {size}: the wisdom was not read back: {reused['wisdom']})")
                e_field = statistics.median(est["fields"])
                m_field = statistics.median(measured["fields"])
                r_field = statistics.median(reused["fields"])
                extended = "x".join(map(str, est["extended"]))
                print(f"{size:>5} {threads:>4} {extended:>12} | {est['plan']:>9.3f} {e_field:>10.3f} | "
                      f"{measured['plan']:>10.3f} {m_field:>11.3f} | {reused['plan']:>12.3f} {r_field:>13.3f} | "
                      f"{e_field / m_field:>8.2f} {e_field / r_field:>10.2f}", flush=True)


if __name__ == "__main__":
    main()
