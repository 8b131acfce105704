#!/usr/bin/env bash
# Builds everything and runs every test: unit tests under address and
# undefined-behaviour sanitizers, a short fuzz run, and the end-to-end tests
# of the real program under Xvfb with a private D-Bus session, with a check
# of what `cmake --install` gives a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/install-deps.sh test

echo "== layers"
python3 scripts/check_layers.py

echo "== unit tests (sanitizers)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQUILLORA_SANITIZE=ON > /dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")

echo "== fuzzing"
scripts/fuzz.sh "${QUILLORA_FUZZ_SECONDS:-30}"

echo "== end-to-end tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$jobs" --target quillora
python3 scripts/check_install.py build
if [ -x tests/e2e/run_e2e.sh ]; then
  tests/e2e/run_e2e.sh "$PWD/build/quillora"
fi
echo "== all tests passed"
