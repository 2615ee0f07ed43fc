"""Many ZORVEL.gen calls in a row, successful and refused: the process's resident
memory must stay flat once the first calls have warmed up the allocators.

    PYTHONPATH=build/python python3 bench/python_memory_stress.py [--calls 2000] [--size 32]

Prints the resident set size every tenth of the run and exits with status 1 when
it grew by more than --tolerance MiB over a phase.
"""
import argparse
import os
import sys

import ZORVEL

STRUCTURE = (1.0, 1, 1.0, 8.0, 6.0, 4.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)
NOT_ORTHOGONAL = (1.0, 1, 1.0, 8.0, 6.0, 4.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0)
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE / 2**20


def successful_call(size):
    field = ZORVEL.gen(size, size, size, 1.0, 1.0, 1.0, 7, [STRUCTURE], 1.0, 0.5, 1)
    return field.nbytes


def refused_call(size):
    # The structures are read and their arrays allocated before the last one is refused.
    try:
        ZORVEL.gen(size, size, size, 1.0, 1.0, 1.0, 7, [STRUCTURE] * 500 + [NOT_ORTHOGONAL],
                   0.0, 1.0, 0)
    except ValueError:
        pass
    return 0


def run_phase(name, call, calls, size, tolerance):
    for _ in range(max(calls // 50, 5)):
        call(size)
    baseline = resident_mib()
    print(f"{name}: {calls} calls on {size}^3 cells, resident set after warm-up "
          f"{baseline:.1f} MiB")
    produced = 0
    for done in range(1, calls + 1):
        produced += call(size)
        if done % max(calls // 10, 1) == 0:
            print(f"  {done:7d} calls  {resident_mib():9.1f} MiB")
    growth = resident_mib() - baseline
    print(f"  growth {growth:+.1f} MiB over {produced / 2**20:.0f} MiB of fields returned")
    return growth <= tolerance


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--size", type=int, default=32, help="cells along each axis")
    parser.add_argument("--tolerance", type=float, default=8.0, help="MiB of growth allowed")
    args = parser.parse_args()
    flat = [run_phase(name, call, args.calls, args.size, args.tolerance)
            for name, call in (("successful calls", successful_call),
                               ("refused calls", refused_call))]
    print("memory flat" if all(flat) else "memory GROWING")
    return 0 if all(flat) else 1


if __name__ == "__main__":
    sys.exit(main())
