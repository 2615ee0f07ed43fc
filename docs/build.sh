#!/usr/bin/env bash
# Builds the documentation site (docs/_build/html) from the package's
# docstrings, the pages of docs/ and the gallery scripts, which run during the
# build; any warning is an error.
#   docs/build.sh [BUILD_DIRECTORY]     the CMake build holding python/ (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
PY=$(scripts/test_python.sh)
if [ ! -d "$build/python/zorvel" ]; then
  # pip install . puts the package in site-packages, not here; a CMake build
  # makes the modules only with ZORVEL_BUILD_PYTHON on.
  echo "docs/build.sh: $build/python/zorvel is missing; build the Python modules first:" >&2
  echo "  cmake -S . -B $build -DZORVEL_BUILD_PYTHON=ON && cmake --build $build" >&2
  echo "(or scripts/test_all.sh, which builds and tests them in build/)" >&2
  exit 1
fi
"$PY" -m pip install -q --disable-pip-version-check sphinx sphinx-gallery myst-parser matplotlib pillow numpy scipy
# The formulas' MathJax is served with the site (docs/conf.py copies it), from Debian.
if [ -z "${ZORVEL_MATHJAX:-}" ] && [ ! -f /usr/share/javascript/mathjax/MathJax.js ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libjs-mathjax
fi
rm -rf docs/_build docs/gallery
export PYTHONPATH="$PWD/$build/python${PYTHONPATH:+:$PYTHONPATH}"
export MPLBACKEND=Agg ZORVEL_SOURCE="$PWD" ZORVEL_BUILD="$PWD/$build"
[ -x "$build/apps/zorvel-mpi" ] && export ZORVEL_MPI_DRIVER="$PWD/$build/apps/zorvel-mpi"
"$PY" -m sphinx -W --keep-going -b html docs docs/_build/html
"$PY" docs/check_links.py docs/_build/html
echo "docs/build.sh: docs/_build/html/index.html"
