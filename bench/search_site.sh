#!/usr/bin/env bash
# Full-text search over real HTML manuals (by default Debian's git-doc, about
# 240 pages): compiles the manuals into a presentation and compares an
# all-text `quillora --search` (the whole command, one term) with
# decompressing the same pages from a .tar.gz and counting the term with
# grep, side by side in one run (best of several runs each). Then the later
# terms of one `--search` run with several terms, which test the pages the
# first term read in memory; the program's start-up alone; the same
# titles-only search with OptimizeSearching set, which reads no item; the
# peak memory of an all-text search; and (with bench_search beside the
# program) the search inside one process.
#
# usage: bench/search_site.sh [QUILLORA_BINARY] [WORK_FOLDER]
# QUILLORA_BENCH_MANUALS names the manual folders (default: git-doc's);
# for a site of about 1,000 pages take git-doc and Python's manual:
#   QUILLORA_BENCH_MANUALS="/usr/share/doc/git-doc /usr/share/doc/python3.11/html" bench/search_site.sh
# Installs git-doc when it is missing. Build the binary optimised first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
#   cmake --build build --target quillora
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$here/build/quillora}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-search-bench-XXXXXX")}"
manuals=(${QUILLORA_BENCH_MANUALS:-/usr/share/doc/git-doc})
runs="${QUILLORA_BENCH_RUNS:-5}"
terms=(${QUILLORA_BENCH_TERMS:-commit "reflog expire" pathspec zzzznotthere})
mkdir -p "$work"
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }
if [ ! -d /usr/share/doc/git-doc ] && [[ " ${manuals[*]} " == *" /usr/share/doc/git-doc "* ]]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y git-doc > /dev/null
fi
for manual in "${manuals[@]}"; do
  [ -d "$manual" ] || { echo "no manual in $manual" >&2; exit 2; }
done
export QUILLORA_STORE="$work/store.db"

# The HTML pages and the style sheets of every manual, each in a folder of
# its own, symbolic links followed, below a home page that links them.
if [ ! -d "$work/site" ]; then
  mkdir -p "$work/site"
  home="<html><head><title>Manuals</title></head><body>"
  for manual in "${manuals[@]}"; do
    name=$(basename "$(dirname "$manual")")-$(basename "$manual")
    mkdir -p "$work/site/$name"
    (cd "$manual" && find -L . \( -name '*.html' -o -name '*.css' \) -print | tar -ch -T - -f -) | tar -x -C "$work/site/$name"
    home+="<a href=\"$name/\">$name</a> "
  done
  echo "$home</body></html>" > "$work/site/index.html"
fi
pages=$(find "$work/site" -name '*.html' | wc -l)
bytes=$(find "$work/site" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "site: $pages pages, $((bytes / 1000)) KB in $work/site"

"$bin" --compile "$work/site/index.html" --output "$work/manual.qv" > /dev/null 2>&1
"$bin" --set-options "$work/site/index.html" cbOptimizeSearching=cbChecked > /dev/null
"$bin" --compile "$work/site/index.html" --output "$work/manual-optimized.qv" > /dev/null 2>&1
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

printf '\n%-16s %6s %12s %10s %8s\n' "term" "hits" "--search s" "zcat|grep" "ratio"
for term in "${terms[@]}"; do
  hits=$("$bin" --search "$work/manual.qv" "$term" | wc -l)
  s=$(best "$bin" --search "$work/manual.qv" "$term")
  g=$(best grep_count "$term")
  printf '%-16s %6s %12s %10s %8.2f\n' "$term" "$hits" "$s" "$g" "$(echo "$s / $g" | bc -l)"
done

# Every term once more, after a first term, in one process: the later terms
# test in memory the pages the first one read. The best of the runs per term.
echo
echo "later terms in one --search run (after a first search for ${terms[0]}), best of $runs:"
declare -A later
for _ in $(seq "$runs"); do
  "$bin" --search "$work/manual.qv" "${terms[0]}" "${terms[@]}" --timings 2> "$work/timings.txt" > /dev/null
  first=1
  while IFS=$'\t' read -r term ms hits; do
    case "$term" in "index ready"*) echo "  ($term)"; continue;; esac
    if [ "$first" = 1 ]; then first=0; continue; fi
    ms=${ms% ms}
    if [ -z "${later[$term]:-}" ] || [ "$(echo "$ms < ${later[$term]}" | bc)" = 1 ]; then later[$term]=$ms; fi
  done < "$work/timings.txt"
done
for term in "${terms[@]}"; do
  printf '  %-16s %10.3f ms\n' "$term" "${later[$term]}"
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
