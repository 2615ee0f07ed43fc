#!/usr/bin/env bash
# valgrind memcheck over every C++ test case (each in a process of its own, as
# ctest runs them) and over a Python script of a few hundred ZORVEL.gen calls.
# A memcheck record (invalid access, uninitialised value, definite leak) counts
# against the project when one of its frames lies in lib_src/, python/ or apps/;
# the others (the C library, GoogleTest, the interpreter) are listed apart.
# Not part of CI.
#   BUILD=build-valgrind   the build tree, configured here with debug information
#   JOBS=N                 test cases run at once
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${BUILD:-build-valgrind}")
jobs=${JOBS:-$(nproc)}
logs=$build/valgrind
command -v valgrind >/dev/null || { apt-get update -qq && apt-get install -y -qq valgrind; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEL_BUILD_PYTHON=ON >/dev/null
cmake --build "$build" --parallel
rm -rf "$logs"
mkdir -p "$logs"

# Prints "<records naming the project> <other records>" for a memcheck log.
count_records() {
  awk '/^==[0-9]+== *$/ { close_record(); next }
       /^==[0-9]+== [^ ]/ && !in_record { in_record = 1; project = 0 }
       in_record && /(lib_src|\/python|\/apps)\// { project = 1 }
       function close_record() { if (in_record) { if (project) p++; else o++ } in_record = 0 }
       END { close_record(); print p + 0, o + 0 }' "$1"
}
export -f count_records

# --- C++ test cases ------------------------------------------------------------
export MEMCHECK_OPTIONS="--tool=memcheck --error-limit=no --leak-check=full --show-leak-kinds=definite
  --errors-for-leak-kinds=definite --trace-children=no --quiet"
export LOGS=$logs
: >"$logs/cases"
for binary in "$build"/tests/test_*; do
  [ -x "$binary" ] && [ -f "$binary" ] || continue
  "$binary" --gtest_list_tests | awk -v b="$binary" '
    /^[^ ]/ { suite = $1 } /^  / { print b " " suite $1 }' >>"$logs/cases"
done
run_case() {
  local binary=$1 name=$2 status=0
  local log="$LOGS/$(basename "$binary").${name//\//_}"
  # shellcheck disable=SC2086
  valgrind $MEMCHECK_OPTIONS --log-file="$log.memcheck" "$binary" --gtest_filter="$name" \
    >"$log.out" 2>&1 || status=$?
  echo "$status $(count_records "$log.memcheck") $(basename "$binary") $name"
}
export -f run_case
xargs -P "$jobs" -L 1 bash -c 'run_case "$0" "$1"' <"$logs/cases" | sort -k4 >"$logs/results"
# A test case that limits its address space cannot run beside valgrind's own
# reservations: a failure there is the test's, not memcheck's.
awk '{ cases++; project += $2; other += $3; if ($1 != 0) failed++ }
     END { printf "C++ test cases under memcheck: %d; memcheck records naming the project: %d, " \
                  "elsewhere: %d; test cases failing under valgrind: %d\n", cases, project, other, failed }' \
  "$logs/results"
awk '$2 > 0 { print "  project records: " $4 " " $5 }
     $3 > 0 { print "  other records:   " $4 " " $5 }
     $1 != 0 { print "  failed (" $1 "):     " $4 " " $5 }' "$logs/results"

# --- ZORVEL.gen ------------------------------------------------------------------
calls=$logs/gen_calls.py
cat >"$calls" <<'EOF'
import itertools
import ZORVEL

STRUCTURES = [
    [(1.0, 1, 1.0, 10.0, 10.0, 10.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0)],
    [(0.5, 2, 1.0, 4.0, 3.0, 2.0, 1.0, 1.0, 0.0, -1.0, 1.0, 0.0),
     (0.5, 5, 1.5, 6.0, 6.0, 2.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0)],
]
BAD = [(1.0, 1, 1.0)], [(1.0, 1, 1.0, 1, 1, 1, 1, 1, 0, 1, 1, 0)], ["x"], []
calls = 0
for (nx, ny, nz), structures, field_type, seed in itertools.product(
        [(8, 6, 4), (5, 3, 1), (1, 1, 1), (16, 1, 1)], STRUCTURES, [0, 1, 2], [5, -77, 123456]):
    field = ZORVEL.gen(nx, ny, nz, 1.0, 0.5, 2.0, seed, structures, 0.5, 2.0, field_type)
    assert field.shape == (nz, ny, nx)
    calls += 1
for bad, seed in itertools.product(BAD, range(40)):
    try:
        ZORVEL.gen(4, 4, 4, 1.0, 1.0, 1.0, seed, bad, 0.0, 1.0, 0)
    except (TypeError, ValueError):
        calls += 1
for counts in [(0, 4, 4), (65536, 65536, 1)] * 20:
    try:
        ZORVEL.gen(*counts, 1.0, 1.0, 1.0, 5, STRUCTURES[0], 0.0, 1.0, 0)
    except ValueError:
        calls += 1
print(f"{calls} gen calls")
EOF
python_log=$logs/gen_calls.memcheck
# The interpreter itself, not a launcher script in front of it.
python=$(python3 -c 'import sys; print(sys.executable)')
PYTHONMALLOC=malloc PYTHONPATH="$build/python" valgrind --tool=memcheck --error-limit=no --leak-check=full \
  --show-leak-kinds=definite --num-callers=40 --log-file="$python_log" "$python" "$calls"
read -r project other < <(count_records "$python_log")
echo "gen calls under memcheck: $(sed -n 's/^==[0-9]*== ERROR SUMMARY: //p' "$python_log");" \
     "records naming the project: $project, elsewhere: $other"
echo "logs: $logs"
[ "$(awk '{ s += $2 } END { print s + 0 }' "$logs/results")" = 0 ] && [ "$project" = 0 ]
