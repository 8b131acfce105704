#!/usr/bin/env bash
# Builds Quillora, compiles the bundled demo site into a presentation with
# the demo's own options (splash screen, logo, permissions) and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TESTS=OFF > /dev/null
cmake --build build -j"$(nproc)" --target quillora

output="$PWD/build/demo/quillora-demo"
mkdir -p "$(dirname "$output")"
# The demo's own options live in a store of their own, so that trying the
# demo leaves the author's settings alone.
export QUILLORA_STORE="${QUILLORA_STORE:-$PWD/build/demo/registry.db}"
scripts/compile-demo.sh "$PWD/build/quillora" "$output"
echo "Opening $output"
exec "$output" "$@"
