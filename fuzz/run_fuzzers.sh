#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan) and runs
# each for a few minutes, all at once; then a long hypothesis pass over
# ZORVEL.gen. CI runs every target for a few seconds, without the long pass:
#   FUZZ_SECONDS=5 HYPOTHESIS_EXAMPLES=0 fuzz/run_fuzzers.sh Inputs that crash, leak, hang or break a target's
# checks are kept under build-fuzz/artifacts/; a small one that shows a fault
# belongs in tests/fixtures/fuzz/, where test_fuzz_regressions replays it.
#   FUZZ_SECONDS=180            run time of each target
#   HYPOTHESIS_EXAMPLES=5000    examples of each property in the long pass (0: no long pass)
#   FUZZ_TARGETS="fuzz_scanner fuzz_read_line"   a subset
#   ZORVEL_PYTHON_BUILD=build/python            where the ZORVEL module was built
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-180}
examples=${HYPOTHESIS_EXAMPLES:-5000}
targets=(${FUZZ_TARGETS:-fuzz_read_line fuzz_readdata3 fuzz_inputfiledata fuzz_string_to_integer
         fuzz_string_to_real fuzz_scanner fuzz_data_files fuzz_conditioning_file fuzz_wisdom_file})

# clang and its libFuzzer runtime, on this machine only.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  version=$(apt-cache policy clang | sed -n 's/^ *Candidate: 1:\([0-9]*\).*/\1/p')
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang "libclang-rt-${version}-dev"
fi

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${ZORVEL_JOBS:-$(nproc)}"

# Seed corpora from the parameter fixtures: a reader's files are joined by
# zero bytes, in the order the fuzz target splits them.
fixtures=$root/tests/fixtures/parameters
corpus=$build/corpus
rm -rf "$corpus"
rm -rf "$build/artifacts"
mkdir -p "$corpus" "$build/artifacts"
for t in "${targets[@]}"; do mkdir -p "$corpus/$t"; done
join_files() { local first=1; for f in "$@"; do ((first)) || printf '\0'; cat "$f"; first=0; done; }
seed() { local target=$1 name=$2; shift 2; [ -d "$corpus/$target" ] && join_files "$@" >"$corpus/$target/$name"; return 0; }
seed fuzz_readdata3 permeability "$fixtures/run3_named.txt" "$fixtures/covariance_one.txt"
seed fuzz_readdata3 noise_given "$fixtures/run3_unnamed.txt" "$fixtures/covariance_two.txt" "$fixtures/noise_blank_separated.txt"
seed fuzz_readdata3 flow_on_field "$fixtures/run_flow_on_field.txt" "$fixtures/covariance_one.txt" "$fixtures/flow.txt" "$fixtures/field_per_line.txt"
seed fuzz_readdata3 examples "$root/examples/run.par" "$root/examples/cov.par" "$root/examples/flow.par"
seed fuzz_inputfiledata single "$fixtures/single.txt"
seed fuzz_read_line fixture "$fixtures/covariance_two.txt"
seed fuzz_data_files field <(printf '\000'; cat "$fixtures/field_per_line.txt")
seed fuzz_data_files noise <(printf '\001'; cat "$fixtures/noise_blank_separated.txt")
seed fuzz_conditioning_file data <(printf '# x y z value\n0.5 0.5 0.5 1.25\n1.5 0.5 0.5 -0.5\n')
for number in 12 " -7 " "2147483647" "-2147483649" "1e-3" " -.5" "nan" "inf" "0x1p3" "12a" "3 4" ""; do
  name=$(printf '%s' "$number" | md5sum | cut -c1-8)
  seed fuzz_string_to_integer "$name" <(printf '%s' "$number")
  seed fuzz_string_to_real "$name" <(printf '%s' "$number")
done
seed fuzz_scanner ignore_spaces <(printf '\001ab, c1\t 7x')
seed fuzz_scanner preserve_spaces <(printf '\002ab, c1\t 7x')
# The wisdom file's reader: a private file of wisdom, and each other kind of entry.
seed fuzz_wisdom_file wisdom <(printf '\000(fftw-3.3.10 fftw_wisdom #x3c273e6e #xe1bcf4ad #x1f1dcfa4 #x1d1b4ad7\n)\n')
for kind in 1 2 3 4 5; do seed fuzz_wisdom_file "kind$kind" <(printf "\\00$kind(fftw-3.3.10 fftw_wisdom)\n"); done

# Leaks are checked by the targets themselves (fuzz_support.h): an end through
# Error may leave blocks behind, which libFuzzer's own check would report.
flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -detect_leaks=0
       -close_fd_mask=3 -print_final_stats=1)
for t in "${targets[@]}"; do
  (status=0
   cd "$build/artifacts"
   "$build/$t" "${flags[@]}" -artifact_prefix="$build/artifacts/$t-" "$corpus/$t" \
     >"$build/$t.log" 2>&1 || status=$?
   echo "$status" >"$build/$t.status") &
done
wait

echo
printf '%-24s %12s %8s %6s %s\n' target executions seconds status artifacts
failed=0
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log")
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$build/$t.log")
  status=$(cat "$build/$t.status")
  found=$(ls "$build/artifacts" | grep -c "^$t-" || true)
  printf '%-24s %12s %8s %6s %s\n' "$t" "${runs:-?}" "${time:-?}" "$status" "$found"
  [ "$status" = 0 ] && [ "$found" = 0 ] || failed=1
done

# The long property pass, on the module the regular build makes.
python_build=$(realpath -m "${ZORVEL_PYTHON_BUILD:-$root/build/python}")
if [ "$examples" = 0 ]; then
  :
elif [ -d "$python_build" ]; then
  echo
  echo "hypothesis: $examples examples per property"
  ZORVEL_HYPOTHESIS_EXAMPLES=$examples PYTHONPATH="$python_build" \
    "$("$root"/scripts/test_python.sh)" -m pytest -q -p no:cacheprovider --hypothesis-show-statistics \
    tests/python/test_gen_properties.py || failed=1
else
  echo "no $python_build: run scripts/test_all.sh first for the hypothesis pass"
fi
exit $failed
