#!/usr/bin/env bash
# Prints the interpreter scripts/test_all.sh builds and tests the module with,
# so that the scripts run after it (docs/build.sh, fuzz/run_fuzzers.sh) take the
# same one: PYTHON when given; python3 with ZORVEL_SYSTEM_PYTHON=1; else the
# virtual environment test_all.sh makes (build-venv/) when it is there; else python3.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${PYTHON:-}" ]; then
  echo "$PYTHON"
elif [ "${ZORVEL_SYSTEM_PYTHON:-0}" != 1 ] && [ -x build-venv/bin/python ]; then
  echo "$PWD/build-venv/bin/python"
else
  echo python3
fi
