#!/usr/bin/env bash
# zorvel-mpi on one machine against the one-process driver: an N^3 grid
# (exponential, correlation length N/8 along every axis, lognormal, binary
# field file, no noise file) at P ranks, and the one-process driver with
# ZORVEL_THREADS=P on the same files. Prints per stage the slowest rank's
# seconds, the largest peak resident memory of a rank against the target
# 1.3 x (field / P) + 200 MB, and the strong-scaling efficiency
# T(1) / (P T(P)) of the slowest rank's total. Not part of CI.
#   BUILD=build          the build tree holding apps/zorvel and apps/zorvel-mpi
#   SIZES="512 768"      grid sizes N
#   RANKS="1 2 4 8"      rank counts
#   DIR=/tmp/...         where the files go (default: a new directory under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
sizes=${SIZES:-512 768}
ranks=${RANKS:-1 2 4 8}
dir=${DIR:-$(mktemp -d /tmp/zorvel-bench-mpi.XXXXXX)}
mkdir -p "$dir"
cd "$dir"

for n in $sizes; do
  length=$((n / 8))
  printf '0\n0\n1\n1\n0\n%d\n%d\n%d\n1.0\n1.0\n1.0\n' "$n" "$n" "$n" > run.par
  printf '5\n1\n1.0\n1\n1.0\n%d\n%d\n%d\n1\n0\n0\n0\n1\n0\n0.0\n1.0\n1\nk.bin\n' \
    "$length" "$length" "$length" > cov.par
  field_mb=$(awk -v n="$n" 'BEGIN { printf "%.0f", n * n * n * 8 / 1048576 }')
  echo "== ${n}^3 (field ${field_mb} MB), exponential L = ${length}, lognormal"
  printf '%3s %9s %7s %11s %7s %8s %8s %9s %9s %6s | %11s %9s\n' P spectrum noise transforms write \
    total wall peak_MB target_MB eff one_wall one_peak
  t1=""
  for p in $ranks; do
    out=$( { /usr/bin/time -f 'WALL %e' mpirun --allow-run-as-root --oversubscribe -np "$p" \
             "$build/apps/zorvel-mpi" run.par cov.par --timings >/dev/null; } 2>&1)
    one=$( { ZORVEL_THREADS=$p /usr/bin/time -f 'WALL %e PEAK %M' "$build/apps/zorvel" run.par cov.par \
             >/dev/null; } 2>&1 | awk '/^WALL/ { printf "%s %.0f", $2, $4 / 1024 }')
    echo "$out" | awk -v p="$p" -v field="$field_mb" -v t1="$t1" -v one="$one" '
      /^WALL/ { wall = $2 }
      /^ *[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ {
        for (i = 2; i <= 5; ++i) if ($i > s[i]) s[i] = $i
        if ($2 + $3 + $4 + $5 > total) total = $2 + $3 + $4 + $5
        if ($6 > peak) peak = $6
      }
      END {
        split(one, o, " ")
        base = t1 == "" ? total : t1
        printf "%3d %9.2f %7.2f %11.2f %7.2f %8.2f %8.2f %9.0f %9.0f %5.0f%% | %11.2f %9.0f\n", p, s[2], s[3], s[4],
               s[5], total, wall, peak, 1.3 * field / p + 200, 100 * base / (p * total), o[1], o[2]
      }'
    if [ -z "$t1" ]; then
      t1=$(echo "$out" | awk '/^ *[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ {
             t = $2 + $3 + $4 + $5; if (t > m) m = t } END { print m }')
    fi
  done
done
rm -f "$dir/k.bin"
