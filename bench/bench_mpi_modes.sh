#!/usr/bin/env bash
# zorvel-mpi's transforms with the spectral noise against the counter noise's,
# and against FFTW-MPI's own inverse transform, side by side in one run: an
# N^3 grid with exact padding (exponential, correlation length N/8 along every
# axis, lognormal, no file written) at P ranks. The counter noise's draw is a
# forward transform, the filter and an inverse transform (two all-to-alls);
# the spectral noise's is the modes of each rank's rows times the filter (its
# noise stage) and one inverse transform (one all-to-all). Per P: the slowest
# rank's seconds of the noise and transform stages of both (--timings), the
# ratios spectral / counter of the transforms and of noise + transforms, and
# FFTW-MPI alone on the same extended grid (fftw_mpi_alone.c: the same flags,
# the fastest of three): its inverse transform, which the spectral draw's
# transform stage is set against, and its forward + inverse pair, which the
# counter draw's is. Each zorvel-mpi run is repeated and the fastest kept.
# Not part of CI. The ranks are not bound by mpirun (--bind-to none), so that
# a taskset mask holds them (Open MPI otherwise binds 2 ranks to cores 0 and 1
# and more ranks to every core, whatever the mask):
#   taskset -c 8-14 bench/bench_mpi_modes.sh
#   BUILD=build     the build tree holding apps/zorvel-mpi
#   SIZES=512       grid sizes N
#   RANKS="1 2 4 8" rank counts
#   REPEAT=2        runs of each zorvel-mpi draw, the fastest kept
#   DIR=/tmp/...    where the parameter files go (default: a new directory under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
sizes=${SIZES:-512}
ranks=${RANKS:-1 2 4 8}
repeat=${REPEAT:-2}
dir=${DIR:-$(mktemp -d /tmp/zorvel-bench-mpi-spectral.XXXXXX)}
mkdir -p "$dir"
mpicc -O2 -o "$dir/fftw_mpi_alone" bench/fftw_mpi_alone.c -lfftw3_mpi -lfftw3 -lm
cd "$dir"
launch=(mpirun --allow-run-as-root --oversubscribe --bind-to none -np)

# One zorvel-mpi draw: "noise transforms", the slowest rank's seconds of each;
# the extended grid's sizes go to extended.txt.
stages() {
  ZORVEL_PADDING=exact "${launch[@]}" "$1" "$build/apps/zorvel-mpi" run.par cov.par --padding exact \
      --noise "$2" --timings 2>&1 >run.out |
    awk '/^ *[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$/ {
           if ($3 > noise) noise = $3
           if ($4 > transforms) transforms = $4 }
         END { print noise, transforms }'
  sed -n 's/.*extended grid of \([0-9]*\) x \([0-9]*\) x \([0-9]*\) nodes.*/\1 \2 \3/p' run.out >extended.txt
}

# The fastest of `repeat` draws by their transform stage.
fastest() {
  local best="" line
  for _ in $(seq "$repeat"); do
    line=$(stages "$@")
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[2] < y[2]) }'; then
      best=$line
    fi
  done
  echo "$best"
}

for n in $sizes; do
  length=$((n / 8))
  # Noise writing 1 (none), field format 9 (no field file).
  printf '0\n0\n1\n9\n0\n%d\n%d\n%d\n1.0\n1.0\n1.0\n' "$n" "$n" "$n" > run.par
  printf '5\n1\n1.0\n1\n1.0\n%d\n%d\n%d\n1\n0\n0\n0\n1\n0\n0.0\n1.0\n1\nk.bin\n' \
    "$length" "$length" "$length" > cov.par
  echo "== ${n}^3, exact padding, exponential L = ${length}; slowest rank's seconds, fastest of $repeat"
  printf '%3s | %8s %11s | %8s %11s | %10s %12s | %9s %10s | %9s %10s\n' P c_noise c_transforms s_noise \
    s_transforms s/c_trans s/c_noise+tr fftw_c2r s_tr/c2r fftw_pair c_tr/pair
  for p in $ranks; do
    read -r c_noise c_transforms <<<"$(fastest "$p" counter)"
    read -r s_noise s_transforms <<<"$(fastest "$p" spectral)"
    # shellcheck disable=SC2046
    read -r pair _ c2r <<<"$("${launch[@]}" "$p" ./fftw_mpi_alone $(cat extended.txt) 3)"
    awk -v p="$p" -v cn="$c_noise" -v ct="$c_transforms" -v sn="$s_noise" -v st="$s_transforms" \
        -v c2r="$c2r" -v pair="$pair" 'BEGIN {
      printf "%3d | %8.2f %11.2f | %8.2f %11.2f | %10.2f %12.2f | %9.2f %10.2f | %9.2f %10.2f\n",
             p, cn, ct, sn, st, st / ct, (sn + st) / (cn + ct), c2r, st / c2r, pair, ct / pair }'
  done
  echo "extended grid: $(cat extended.txt)"
done
