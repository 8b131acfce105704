#!/usr/bin/env bash
# Builds Quillora, compiles the bundled demo site into a presentation and
# opens it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TESTS=OFF > /dev/null
cmake --build build -j"$(nproc)" --target quillora

home="$PWD/examples/demo-site/index.htm"
output="$PWD/build/demo/quillora-demo"
mkdir -p "$(dirname "$output")"
# The demo's own options live in a store of their own, so that trying the
# demo leaves the author's settings alone.
export QUILLORA_STORE="${QUILLORA_STORE:-$PWD/build/demo/registry.db}"
build/quillora --compile "$home" --output "$output"
echo "Opening $output"
exec "$output" "$@"
