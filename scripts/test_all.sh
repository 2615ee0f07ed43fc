#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test of Zorvel:
# the C++ tests through ctest and the Python module's tests through pytest.
#   ZORVEL_SANITIZE=1 scripts/test_all.sh   runs the same under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(build-essential cmake ninja-build pkg-config libgtest-dev libfftw3-dev python3-dev python3-pip python3-venv)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# cmake, ninja and python may come from elsewhere (pip, pyenv); only the
# libraries must come from Debian.
if ((${#missing[@]})); then
  need=()
  for p in "${missing[@]}"; do
    case "$p" in
      cmake) command -v cmake >/dev/null || need+=("$p") ;;
      ninja-build) command -v ninja >/dev/null || need+=("$p") ;;
      python3-dev|python3-pip|python3-venv) command -v python3 >/dev/null || need+=("$p") ;;
      build-essential) command -v g++ >/dev/null || need+=("$p") ;;
      *) need+=("$p") ;;
    esac
  done
  if ((${#need[@]})); then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
  fi
fi

PY=${PYTHON:-python3}
$PY -m pip install -q --disable-pip-version-check "numpy>=1.21" pytest hypothesis "scikit-build-core>=0.9" "cmake>=3.20" ninja

sanitize=${ZORVEL_SANITIZE:-0}
build=build
cmake_extra=()
if [ "$sanitize" = 1 ]; then
  build=build-sanitize
  cmake_extra+=(-DZORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$build" -G Ninja -DZORVEL_BUILD_PYTHON=ON "${cmake_extra[@]}"
cmake --build "$build" --parallel
# Under ASan a failed allocation returns null, as without it: the tests check how
# the library reports it.
if [ "$sanitize" = 1 ]; then export ASAN_OPTIONS=allocator_may_return_null=1; fi
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)")

# The Python module: built by the same CMake run, tested from the build tree.
if [ -d tests/python ] && ls tests/python/test_*.py >/dev/null 2>&1; then
  py_env=(PYTHONPATH="$PWD/$build/python${PYTHONPATH:+:$PYTHONPATH}" ZORVEL_DRIVER="$PWD/$build/apps/zorvel")
  if [ "$sanitize" = 1 ]; then
    asan=$(gcc -print-file-name=libasan.so)
    ubsan=$(gcc -print-file-name=libubsan.so)
    py_env+=(LD_PRELOAD="$asan:$ubsan" ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 ZORVEL_SANITIZED=1)
  fi
  env "${py_env[@]}" $PY -m pytest -q tests/python
fi
