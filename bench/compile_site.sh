#!/usr/bin/env bash
# Compile and read benchmark on a real HTML manual, with the reference tools
# in the same run:
#   - compile time with one worker and with all cores, against
#     `tar cf - site | gzip -6` (ratio printed), both outputs compared byte for byte;
#   - opening (presentation test and directory block) and random page reads
#     through the scheme handler, repeating (item cache) and not (bench_read);
#   - expansion of every item with `quillora --test` (on every core) against
#     `zcat site.tgz`.
# Generated text compresses several times faster than real pages, so the
# default site is Debian's git manual (package git-doc, installed here when
# missing); SITE=python uses the Python 3 manual (python3-doc, about 1,060
# files and 67 MB), SITE=libstdc++ GCC's C++ library manual (libstdc++-12-doc),
# SITE=/some/folder any folder with an index page.
#
# usage: bench/compile_site.sh [BUILD_FOLDER] [WORK_FOLDER]
# Build optimised first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target quillora bench_read
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$here/build}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-bench-XXXXXX")}"
bin="$build/quillora"
mkdir -p "$work"
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }
export QUILLORA_STORE="$work/store.db"

source "$here/bench/lib.sh"   # need_package, site_source, copy_site, seconds, lesser

source=$(site_source)
site="$work/site"
copy_site "$source" "$site"
page=$(home_page "$site")
files=$(find "$site" -type f | wc -l)
bytes=$(find "$site" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "site: $files files, $((bytes / 1000000)) MB from $source; load $(cut -d' ' -f1-3 /proc/loadavg)"

# The three commands take turns, run after run, and each keeps its best time:
# this machine's speed drifts over seconds, and a ratio of runs made minutes
# apart would measure the drift.
runs=${RUNS:-3}
one=999999 all=999999 gz=999999
for _ in $(seq "$runs"); do
    one=$(lesser "$(seconds env QUILLORA_COMPILE_WORKERS=1 "$bin" --compile "$page" --output "$work/one.qv" --quiet)" "$one")
    all=$(lesser "$(seconds "$bin" --compile "$page" --output "$work/all.qv" --quiet)" "$all")
    gz=$(lesser "$(seconds sh -c "cd '$work' && tar cf - site | gzip -6 > site.tgz")" "$gz")
done
cmp -s "$work/one.qv" "$work/all.qv" && same="byte for byte the same" || same="DIFFERENT OUTPUTS"
printf 'compile, 1 worker:            %6.2f s  (%.2fx tar+gzip -6)\n' "$one" "$(echo "$one / $gz" | bc -l)"
printf 'compile, %d workers:           %6.2f s  (%.2fx tar+gzip -6); outputs %s\n' "$(nproc)" "$all" \
    "$(echo "$all / $gz" | bc -l)" "$same"
printf 'tar cf - site | gzip -6:      %6.2f s\n' "$gz"
program=$(stat -c %s "$bin")
echo "presentation: $(stat -c %s "$work/all.qv") bytes (program $program), site.tgz: $(stat -c %s "$work/site.tgz") bytes"

if [ -x "$build/bench_read" ]; then
    "$build/bench_read" "$work/all.qv" "${REQUESTS:-20000}"
fi
if command -v strace > /dev/null; then
    reads=$(strace -c -e trace=pread64 "$bin" --list "$work/all.qv" 2>&1 > /dev/null | awk '/pread64/ {print $4}')
    echo "positioned reads to list the presentation (test, trailer, block): ${reads:-?}"
fi
"$bin" --test "$work/all.qv" | tail -n 1
# Expanding everything, on every core, against decompressing the tarball.
test=999999 zc=999999
for _ in $(seq "$runs"); do
    test=$(lesser "$(seconds "$bin" --test "$work/all.qv")" "$test")
    zc=$(lesser "$(seconds sh -c "zcat '$work/site.tgz' > /dev/null")" "$zc")
done
printf 'quillora --test (%d cores):    %6.3f s  (%.2fx zcat site.tgz)\n' "$(nproc)" "$test" "$(echo "$test / $zc" | bc -l)"
printf 'zcat site.tgz:                %6.3f s\n' "$zc"
