#!/usr/bin/env bash
# zorvel-mpi on one machine against the one-process driver: an N^3 grid
# (exponential, correlation length N/8 along every axis, lognormal, binary
# field file, no noise file) at P ranks, and the one-process driver with
# ZORVEL_THREADS=P on the same files. Each run is repeated and the fastest
# kept (the machine may be shared). Prints per stage the slowest rank's
# seconds, the largest peak resident memory of a rank against the target
# 1.3 x (field / P) + 200 MB, and the strong-scaling efficiency
# T(1) / (P T(P)) of the slowest rank's total, with and without the file,
# and of the noise stage alone. Beside them, FFTW-MPI alone (fftw_mpi_alone.c:
# the same in-place forward and inverse transform of the same extended grid,
# the same flags), its efficiency, and the limit it sets on the run's
# efficiency without the file, were every other step to scale perfectly:
# C(1) / (C(1) - F(1) + P F(P)), C the run's seconds without the file, F FFTW's.
# Not part of CI. The ranks are not bound by mpirun (--bind-to none), so that a
# taskset mask holds them: Open MPI otherwise binds 2 ranks to cores 0 and 1
# and spreads more ranks over every core, whatever the mask (figures taken
# without it may have run their ranks outside the mask). The
# figures of the README (15-core machine shared with other jobs; ranks meant
# to be pinned to eight cores) come from
#   ZORVEL_PADDING=exact NOISE=counter SIZES=512 REPEAT=1 ONE=0 taskset -c 0-7 bench/bench_mpi.sh
# and the same with BUILD= the build tree of the version compared against.
#   512^3, exact padding (extended 616^3), counter noise, REPEAT=1, slowest rank's seconds
#   (load 6 to 7 on 15 cores, shared with other jobs; figures vary by 30 % from run to run):
#     P  spectrum noise transforms write  total eff_nofile eff_noise   fftw eff_fftw limit_nofile
#     1     8.13   3.06     17.06   7.67  35.94      100%      100%   14.02    100%      100%
#     2     5.85   1.96     11.18   7.25  25.87       76%       78%   11.29     62%       77%
#     4     3.02   0.94      6.58   5.92  15.84       71%       82%    5.65     62%       77%
#     8     1.60   0.43      3.01   5.05   9.87       73%       89%    2.96     59%       74%
#   (README, "Beyond one machine: zorvel-mpi", has the comparison and the reading.)
#   BUILD=build          the build tree holding apps/zorvel and apps/zorvel-mpi
#   SIZES="512 768"      grid sizes N
#   RANKS="1 2 4 8"      rank counts
#   REPEAT=3             runs of each, the fastest kept
#   NOISE=documented     the white noise of both drivers (--noise): documented or counter
#   ONE=1                0: leave out the one-process driver's runs
#   DIR=/tmp/...         where the files go (default: a new directory under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
sizes=${SIZES:-512 768}
ranks=${RANKS:-1 2 4 8}
repeat=${REPEAT:-3}
noise=${NOISE:-documented}
one=${ONE:-1}
dir=${DIR:-$(mktemp -d /tmp/zorvel-bench-mpi.XXXXXX)}
mkdir -p "$dir"
mpicc -O2 -o "$dir/fftw_mpi_alone" bench/fftw_mpi_alone.c -lfftw3_mpi -lfftw3 -lm
cd "$dir"

# One zorvel-mpi run: "spectrum noise transforms write total peak wall", the
# slowest rank's seconds per stage and total, the largest peak; the extended
# grid's sizes go to extended.txt.
mpi_run() {
  { /usr/bin/time -f 'WALL %e' mpirun --allow-run-as-root --oversubscribe --bind-to none -np "$1" \
      "$build/apps/zorvel-mpi" run.par cov.par --noise "$noise" --timings >run.out; } 2>&1 |
    awk '/^WALL/ { wall = $2 }
         /^ *[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ {
           for (i = 2; i <= 5; ++i) if ($i > s[i]) s[i] = $i
           if ($2 + $3 + $4 + $5 > total) total = $2 + $3 + $4 + $5
           if ($6 > peak) peak = $6 }
         END { print s[2], s[3], s[4], s[5], total, peak, wall }'
  sed -n 's/.*extended grid of \([0-9]*\) x \([0-9]*\) x \([0-9]*\) nodes.*/\1 \2 \3/p' run.out >extended.txt
}

# FFTW-MPI alone on the same extended grid: "seconds" of the slowest rank's
# forward and inverse transform, the fastest of three pairs.
fftw_run() {
  # shellcheck disable=SC2046
  mpirun --allow-run-as-root --oversubscribe --bind-to none -np "$1" ./fftw_mpi_alone $(cat extended.txt) 3 | awk '{ print $1 }'
}

# One run of the driver: "wall peak_MB".
one_run() {
  { ZORVEL_THREADS=$1 /usr/bin/time -f 'WALL %e PEAK %M' "$build/apps/zorvel" run.par cov.par --noise "$noise" \
      >/dev/null; } 2>&1 | awk '/^WALL/ { printf "%s %.0f\n", $2, $4 / 1024 }'
}

# The fastest of `repeat` runs of "$@", by the field number $1.
fastest() {
  local key=$1 best="" line
  shift
  for _ in $(seq "$repeat"); do
    line=$("$@")
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" -v k="$key" \
         'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[k] < y[k]) }'; then
      best=$line
    fi
  done
  echo "$best"
}

for n in $sizes; do
  length=$((n / 8))
  printf '0\n0\n1\n1\n0\n%d\n%d\n%d\n1.0\n1.0\n1.0\n' "$n" "$n" "$n" > run.par
  printf '5\n1\n1.0\n1\n1.0\n%d\n%d\n%d\n1\n0\n0\n0\n1\n0\n0.0\n1.0\n1\nk.bin\n' \
    "$length" "$length" "$length" > cov.par
  field_mb=$(awk -v n="$n" 'BEGIN { printf "%.0f", n * n * n * 8 / 1048576 }')
  echo "== ${n}^3 (field ${field_mb} MiB), exponential L = ${length}, lognormal, $noise noise, fastest of $repeat"
  printf '%3s %9s %7s %11s %7s %8s %8s %9s %9s %6s %9s %9s %7s %8s %9s | %8s %8s\n' P spectrum noise transforms \
    write total wall peak_MiB target eff eff_nofile eff_noise fftw eff_fftw limit_nofile one_wall one_peak
  t1="" c1="" n1="" f1=""
  for p in $ranks; do
    mpi=$(fastest 5 mpi_run "$p")
    fftw=$(fftw_run "$p")
    if [ "$one" = 1 ]; then one_line=$(fastest 1 one_run "$p"); else one_line="0 0"; fi
    read -r spectrum noise_s transforms write total peak wall <<<"$mpi"
    compute=$(awk -v t="$total" -v w="$write" 'BEGIN { print t - w }')
    t1=${t1:-$total}
    c1=${c1:-$compute}
    n1=${n1:-$noise_s}
    f1=${f1:-$fftw}
    awk -v p="$p" -v f="$field_mb" -v t1="$t1" -v c1="$c1" -v c="$compute" -v one="$one_line" \
        -v n1="$n1" -v np="$noise_s" -v f1="$f1" -v fp="$fftw" \
        -v line="$spectrum $noise_s $transforms $write $total $wall $peak" 'BEGIN {
      split(line, m, " "); split(one, o, " ")
      printf "%3d %9.2f %7.2f %11.2f %7.2f %8.2f %8.2f %9.0f %9.0f %5.0f%% %8.0f%% %8.0f%% %7.2f %7.0f%% %8.0f%% | %8.2f %8.0f\n",
             p, m[1], m[2], m[3], m[4], m[5], m[6], m[7], 1.3 * f / p + 200, 100 * t1 / (p * m[5]),
             100 * c1 / (p * c), 100 * n1 / (p * np), fp, 100 * f1 / (p * fp),
             100 * c1 / ((c1 - f1) + p * fp), o[1], o[2] }'
  done
done
rm -f "$dir/k.bin"
