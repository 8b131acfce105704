#!/usr/bin/env bash
# Full-text search over a real HTML manual (Debian's git-doc, about 240
# pages): compiles the manual into a presentation and compares an all-text
# `quillora --search` with decompressing the same pages from a .tar.gz and
# counting the term with grep, side by side in one run (best of several
# runs each). Then the program's start-up alone, the same titles-only search
# with OptimizeSearching set, which reads no item, the peak memory of an
# all-text search, and (with bench_search beside the program) the search
# inside one process.
#
# usage: bench/search_site.sh [QUILLORA_BINARY] [WORK_FOLDER]
# Needs the package git-doc (apt-get install -y git-doc). Build the binary
# optimised first, for example:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
#   cmake --build build --target quillora
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$here/build/quillora}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-search-bench-XXXXXX")}"
manual=/usr/share/doc/git-doc
runs="${QUILLORA_BENCH_RUNS:-5}"
terms=(${QUILLORA_BENCH_TERMS:-commit "reflog expire" pathspec zzzznotthere})
mkdir -p "$work"
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }
[ -d "$manual" ] || { echo "no manual in $manual: apt-get install -y git-doc" >&2; exit 2; }
export QUILLORA_STORE="$work/store.db"

# The HTML pages and the style sheet, symbolic links followed.
if [ ! -d "$work/site" ]; then
  mkdir -p "$work/site"
  (cd "$manual" && find . \( -name '*.html' -o -name '*.css' \) -print | tar -ch -T - -f -) | tar -x -C "$work/site"
fi
pages=$(find "$work/site" -name '*.html' | wc -l)
bytes=$(find "$work/site" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "manual: $pages pages, $((bytes / 1000)) KB in $work/site"

"$bin" --compile "$work/site/git.html" --output "$work/manual.qv" > /dev/null 2>&1
"$bin" --set-options "$work/site/git.html" cbOptimizeSearching=cbChecked > /dev/null
"$bin" --compile "$work/site/git.html" --output "$work/manual-optimized.qv" > /dev/null 2>&1
tar -czf "$work/site.tgz" -C "$work" site
echo "presentation: $(stat -c %s "$work/manual.qv") bytes, site.tgz: $(stat -c %s "$work/site.tgz") bytes"

now() { date +%s.%N; }
# best SECONDS of `runs` runs of COMMAND...
best() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(now)
    "$@" > /dev/null
    end=$(now)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}
grep_count() { zcat "$work/site.tgz" | grep -c -- "$1" || true; }

printf '\n%-16s %8s %10s %10s %8s\n' "term" "hits" "search s" "zcat|grep" "ratio"
for term in "${terms[@]}"; do
  hits=$("$bin" --search "$work/manual.qv" "$term" | wc -l)
  s=$(best "$bin" --search "$work/manual.qv" "$term")
  g=$(best grep_count "$term")
  printf '%-16s %8s %10s %10s %8.2f\n' "$term" "$hits" "$s" "$g" "$(echo "$s / $g" | bc -l)"
done

echo
t=$(best "$bin" --help)
echo "program start-up alone (--help): ${t} s"
t=$(best "$bin" --search "$work/manual-optimized.qv" git --titles)
echo "titles only, OptimizeSearching (reads no item): ${t} s, $("$bin" --search "$work/manual-optimized.qv" git --titles | wc -l) hits"
rss=$( { /usr/bin/time -f '%M' "$bin" --search "$work/manual.qv" commit > /dev/null; } 2>&1 | tail -n 1)
base=$( { /usr/bin/time -f '%M' "$bin" --search "$work/manual-optimized.qv" git --titles > /dev/null; } 2>&1 | tail -n 1)
echo "peak memory: all-text search ${rss} KB, titles-only search without reading ${base} KB"

# The search inside one process, without the start-up of the program.
if [ -x "$(dirname "$bin")/bench_search" ]; then
  echo
  "$(dirname "$bin")/bench_search" "$work/manual.qv" commit "$runs"
fi
