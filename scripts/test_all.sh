#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test of Zorvel:
# the C++ tests through ctest and the Python module's tests through pytest.
#   ZORVEL_SANITIZE=1 scripts/test_all.sh   runs the same under ASan and UBSan.
#   ZORVEL_JOBS=N                            build and test jobs (default: the cores available)
# The Python packages the tests need go into a virtual environment of its own,
# build-venv/ (made once, reused by later runs), never into the interpreter that
# runs this script; docs/build.sh and fuzz/run_fuzzers.sh then take its python.
#   PYTHON=/path/to/python                   that interpreter, with the packages installed into it
#   ZORVEL_SYSTEM_PYTHON=1                   python3 itself, the packages installed into it
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_install() {
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}

# The compiler, CMake and Ninja may come from elsewhere (pip, pyenv); the
# libraries come from Debian (OpenBLAS: the LAPACK that conditioning loads).
need=()
command -v g++ >/dev/null || need+=(build-essential)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
# OpenBLAS: the dense solve of conditioning; Open MPI and FFTW-MPI: the
# distributed generation (zorvel-mpi); Random123: the counter white-noise stream.
for p in pkg-config libgtest-dev libfftw3-dev libopenblas-dev openmpi-bin libopenmpi-dev libfftw3-mpi-dev \
         librandom123-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done

# The interpreter that builds and tests the module needs its C headers, pip and
# venv; a system interpreter gets them from Debian.
own_python=1
if [ -n "${PYTHON:-}" ] || [ "${ZORVEL_SYSTEM_PYTHON:-0}" = 1 ]; then own_python=0; fi
PY=${PYTHON:-python3}
command -v "$PY" >/dev/null || need+=(python3)
has_headers() {
  "$1" -c 'import os, sys, sysconfig; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' 2>/dev/null
}
if ! command -v "$PY" >/dev/null || ! has_headers "$PY" || ! "$PY" -m pip --version >/dev/null 2>&1 ||
   ! "$PY" -c 'import venv, ensurepip' 2>/dev/null; then
  need+=(python3-dev python3-pip python3-venv)
fi
if ((${#need[@]})); then apt_install "${need[@]}"; fi

# The virtual environment: made from the interpreter once, its python then
# builds the module (its headers are the interpreter's) and runs every test. One
# whose interpreter has gone (upgraded, removed) is made anew.
venv=$PWD/build-venv
make_venv() {
  if [ -x "$venv/bin/python" ] && "$venv/bin/python" -c '' 2>/dev/null; then return 0; fi
  rm -rf "$venv"
  "$PY" -m venv "$venv" || { apt_install python3-venv && "$PY" -m venv "$venv"; }
  echo "test_all: the Python packages go into the virtual environment $venv"
}
# matplotlib: the plot tests run on its Agg backend.
python_packages=("numpy>=1.21" pytest hypothesis scipy matplotlib)
if [ "$own_python" = 1 ]; then
  make_venv
  PY=$venv/bin/python
  "$PY" -m pip install -q --disable-pip-version-check "${python_packages[@]}"
elif ! "$PY" -m pip install -q --disable-pip-version-check "${python_packages[@]}"; then
  # An interpreter that refuses pip installs (an externally managed system one)
  # runs the tests from the virtual environment after all.
  make_venv
  PY=$venv/bin/python
  "$PY" -m pip install -q --disable-pip-version-check "${python_packages[@]}"
fi
PY=$(command -v "$PY")
# VTK reads back the driver's and the zorvel package's .vti files in the tests;
# where no wheel exists for this interpreter the tests that need it are skipped.
"$PY" -m pip install -q --disable-pip-version-check vtk ||
  echo "test_all: the vtk package could not be installed; the VTK read-back test is skipped"
# FINUFFT and meshio: realisations at points and on meshes; where they cannot be
# installed those tests are skipped.
"$PY" -m pip install -q --disable-pip-version-check finufft meshio ||
  echo "test_all: finufft or meshio could not be installed; the tests of points and meshes are skipped"
# geone and GSTools: the tests of the conversions and fits compare with their own models and
# simulations; where they cannot be installed those tests are skipped.
"$PY" -m pip install -q --disable-pip-version-check geone gstools ||
  echo "test_all: geone or GSTools could not be installed; the comparisons with them are skipped"

sanitize=${ZORVEL_SANITIZE:-0}
jobs=${ZORVEL_JOBS:-$(nproc)}
build=build
cmake_extra=()
if [ "$sanitize" = 1 ]; then
  build=build-sanitize
  cmake_extra+=(-DZORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

# A build directory configured before (by hand, say with Unix Makefiles) keeps
# its generator: CMake refuses to switch generators in one directory.
generator=Ninja
if [ -f "$build/CMakeCache.txt" ]; then
  configured=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
  generator=${configured:-$generator}
fi
cmake -S . -B "$build" -G "$generator" -DZORVEL_BUILD_PYTHON=ON -DZORVEL_WITH_MPI=ON -DPython_EXECUTABLE="$PY" "${cmake_extra[@]}"
cmake --build "$build" --parallel "$jobs"
# Under ASan a failed allocation returns null, as without it: the tests check how
# the library reports it.
if [ "$sanitize" = 1 ]; then export ASAN_OPTIONS=allocator_may_return_null=1; fi
(cd "$build" && ctest --output-on-failure --parallel "$jobs")

# The Python module: built by the same CMake run, tested from the build tree.
if [ -d tests/python ] && ls tests/python/test_*.py >/dev/null 2>&1; then
  py_env=(PYTHONPATH="$PWD/$build/python${PYTHONPATH:+:$PYTHONPATH}" ZORVEL_DRIVER="$PWD/$build/apps/zorvel"
          ZORVEL_MPI_DRIVER="$PWD/$build/apps/zorvel-mpi")
  if [ "$sanitize" = 1 ]; then
    asan=$(gcc -print-file-name=libasan.so)
    ubsan=$(gcc -print-file-name=libubsan.so)
    py_env+=(LD_PRELOAD="$asan:$ubsan" ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 ZORVEL_SANITIZED=1)
  fi
  env "${py_env[@]}" $PY -m pytest -q tests/python
fi

if [ "$sanitize" != 1 ]; then
  # The C example against the installed library, built the two ways a user
  # builds it: CMake's find_package and pkg-config.
  prefix="$PWD/$build/install-check"
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  cmake -S examples/c -B "$build/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$build/example"
  "$build/example/five_fields"
  libdir=$(dirname "$(find "$prefix" -name 'libzorvel.so' | head -n 1)")
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  # The manual's line as written: the .pc file's run path lets the program find
  # libzorvel.so.1 with no LD_LIBRARY_PATH.
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -pedantic -Werror examples/c/five_fields.c $(pkg-config --cflags --libs zorvel) \
     -o "$build/example/five_fields_pkg_config"
  env -u LD_LIBRARY_PATH "$build/example/five_fields_pkg_config" >/dev/null
  unset PKG_CONFIG_PATH
  # The distributed generation, where it is built: find_package(zorvel COMPONENTS
  # mpi) and zorvel::mpi, run as a one-rank MPI program.
  if [ -f "$libdir/cmake/zorvel/zorvelMpiTargets.cmake" ]; then
    cmake -S tests/install -B "$build/install-check-mpi" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$build/install-check-mpi"
    "$build/install-check-mpi/mpi_field"
  fi

  # The threaded test under ThreadSanitizer: a small build of the library and
  # that test alone.
  cmake -S . -B build-tsan -G Ninja -DZORVEL_TSAN=ON -DZORVEL_BUILD_APPS=OFF -DZORVEL_BUILD_PYTHON=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-tsan --target c_threads_check --parallel "$jobs"
  (cd build-tsan && ctest -R '^c_threads_check$' --output-on-failure)
fi
