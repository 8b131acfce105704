#!/usr/bin/env bash
# The speed of Quillora on one real manual, each figure beside a reference
# tool measured in the same run, printed as a markdown table with one row
# per kind of work:
#   1. the first all-text search, whole command: `quillora --search` against
#      `zimsearch` over a ZIM file of the same folder with its stored
#      full-text index (zimwriterfs makes one), with the hits of both;
#   2. the first search in one process with the in-memory index filling after
#      it, against the same search alone, and the peak memory of each
#      (bench_search);
#   3. the compile on every core, with the stored search index and without,
#      against `tar cf - site | gzip -6`, the output sizes, and a check that
#      1 and 2 workers write the same bytes;
#   4. `quillora --test` against `zcat site.tgz`;
#   5. page reads that don't repeat, with the item cache and without
#      (bench_read): every page once with a fresh cache, and half of them
#      after the other half filled the cache.
# The commands take turns run after run, each keeping its best of RUNS: this
# machine's speed drifts over seconds, and ratios of runs made minutes apart
# would measure the drift.
#
# usage: bench/manual_table.sh [BUILD_FOLDER] [WORK_FOLDER]
#   SITE=git (default), python, libstdc++ or /some/folder (with an index page);
#   RUNS=5; TERM_LIST="commit" (words apart by spaces: one search row each);
#   REQUESTS=20000 (the random reads bench_read makes).
# Build optimised first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
#   cmake --build build -j2 --target quillora bench_read bench_search
# A second run with the same WORK_FOLDER reuses the copy of the site and the
# ZIM file; the outputs of each tool stay there for a look.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$here/build}")"
work="$(realpath -m "${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-table-XXXXXX")}")"
bin="$build/quillora"
runs=${RUNS:-5}
read -r -a terms <<< "${TERM_LIST:-commit}"
requests=${REQUESTS:-20000}
for tool in quillora bench_read bench_search; do
    [ -x "$build/$tool" ] || { echo "no $tool in $build (build it first)" >&2; exit 2; }
done
mkdir -p "$work"
# The options of the compiled page live in this store, never the user's.
export QUILLORA_STORE="$work/store.db"
plain_store="$work/store-no-index.db"   # the same page with the stored index off

source "$here/bench/lib.sh"   # need_package, site_source, copy_site, home_page, make_zim, lesser

# best VAR COMMAND...: runs the command (its output dropped) and keeps in VAR
# the lesser of VAR and the command's seconds. No command substitution around
# the command, so that its failure ends the script (set -e). Bash's own clock:
# forking `date` around a command of 30 ms would add milliseconds to it.
best() {
    local -n best_of=$1
    shift
    local start=$EPOCHREALTIME
    "$@" > /dev/null
    best_of=$(lesser "$(echo "$EPOCHREALTIME - $start" | bc)" "${best_of:-999999}")
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }  # ratio A B: A/B
need_package zim-tools

source=$(site_source)
site="$work/site"
copy_site "$source" "$site"
page=$(home_page "$site")

# The ZIM before anything else reads the folder: zimwriterfs adds its
# illustration to it, and every tool then packs the same files.
if [ ! -f "$work/site.zim" ]; then
    best zim_seconds make_zim "$site" "$work/site.zim" "$work/zimwriterfs.log" \
        --welcome="${page#"$site"/}" --language=eng --title="Manual" --description="A manual for the benchmark" \
        --creator="Quillora benchmark" --publisher="Quillora benchmark" --name=manual
    zim_made="made by zimwriterfs in $(printf '%.1f' "$zim_seconds") s"
else
    zim_made="made by an earlier run"
fi

files=$(find "$site" -type f | wc -l)
bytes=$(find "$site" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "site: $files files, $((bytes / 1000000)) MB from $source; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); best of $runs runs"

mb() { printf '%.2f MB' "$(echo "$1 / 1000000" | bc -l)"; }
# A cell's text: markdown would take a bar for the end of the cell.
cell() { printf '%s' "${1//|/\\|}"; }

# --- compile ---------------------------------------------------------------
# Without the stored index: only when this build knows the option.
if QUILLORA_STORE="$plain_store" "$bin" --set-options "$page" cbSearchIndex=cbUnchecked > "$work/set-options.log" 2>&1; then
    plain=yes
else
    plain=no
fi
compile() {  # compile STORE OUTPUT [ENVIRONMENT...]
    local store=$1 output=$2
    shift 2
    env QUILLORA_STORE="$store" "$@" "$bin" --compile "$page" --output "$output" --quiet > /dev/null 2>&1
}
for _ in $(seq "$runs"); do
    best c_index compile "$QUILLORA_STORE" "$work/index.qv"
    [ "$plain" = no ] || best c_plain compile "$plain_store" "$work/plain.qv"
    best c_gz sh -c "cd '$work' && tar cf - site | gzip -6 > site.tgz.tmp && mv site.tgz.tmp site.tgz"
done
# The number of workers must not change a byte of the output.
same_bytes() {  # same_bytes STORE OUTPUT: compiles with 1 and 2 workers, compares with OUTPUT
    local n
    for n in 1 2; do
        compile "$1" "$work/workers-$n.qv" QUILLORA_COMPILE_WORKERS=$n
        if ! cmp -s "$work/workers-$n.qv" "$2"; then
            echo "compile with $n worker(s) differs from $2" >&2
            exit 1
        fi
    done
    echo identical
}
same_index=$(same_bytes "$QUILLORA_STORE" "$work/index.qv")
[ "$plain" = no ] || same_plain=$(same_bytes "$plain_store" "$work/plain.qv")
tgz_size=$(stat -c %s "$work/site.tgz")
program=$(stat -c %s "$bin")

# --- --test ----------------------------------------------------------------
for _ in $(seq "$runs"); do
    best t_test "$bin" --test "$work/index.qv"
    best t_zcat sh -c "zcat '$work/site.tgz' > /dev/null"
done
# How many cores it kept busy: its processor time over its wall-clock time.
read -r wall cpu < <({ /usr/bin/time -f '%e %U %S' "$bin" --test "$work/index.qv" > /dev/null; } 2>&1 | tail -n 1 \
    | awk '{print $1, $2 + $3}')
if [ "$(echo "$wall > 0" | bc)" = 1 ]; then t_cores=$(printf '%.1f' "$(echo "$cpu / $wall" | bc -l)"); else t_cores="n/a"; fi

# --- first search, whole command ---------------------------------------------
# Over the presentation with the stored index, as users get it by default.
# Indexed by the term's place in the list: a term may hold any character.
s_quillora=() s_zim=() h_quillora=() h_zim=()
for i in "${!terms[@]}"; do
    for _ in $(seq "$runs"); do
        best "s_quillora[$i]" "$bin" --search "$work/index.qv" "${terms[$i]}"
        best "s_zim[$i]" zimsearch "$work/site.zim" "${terms[$i]}"
    done
    h_quillora[$i]=$("$bin" --search "$work/index.qv" "${terms[$i]}" | wc -l)
    # zimsearch prints two lines a hit: "article N", then its score and title.
    h_zim[$i]=$(zimsearch "$work/site.zim" "${terms[$i]}" | grep -c '^article' || true)
done

# --- first search in one process ---------------------------------------------
# bench_search takes turns itself, each run in a process of its own.
"$build/bench_search" "$work/index.qv" "${terms[0]}" "$runs" > "$work/bench_search.txt"
first_line=$(grep '^first search, index' "$work/bench_search.txt")
alone_line=$(grep '^same search alone' "$work/bench_search.txt")
field() {  # field LINE REGEX: the first group of the extended REGEX in LINE
    sed -E "s/.*$2.*/\\1/" <<< "$1"
}
f_search=$(field "$first_line" 'index +([0-9.]+) s')
f_hits=$(field "$first_line" '\(([0-9]+) hits\)')
f_ready=$(field "$first_line" 'ready ([0-9.]+) s later')
f_index=$(field "$first_line" 'later \(([^)]*)\)')
f_peak=$(field "$first_line" 'peak ([0-9.]+ MB)')
a_search=$(field "$alone_line" 'alone +([0-9.]+) s')
a_peak=$(field "$alone_line" 'peak ([0-9.]+ MB)')

# --- reads that don't repeat -------------------------------------------------
# Each bench_read run starts every row with a fresh handler, so the cache
# fills from nothing; each row keeps its best run and that run's page faults.
declare -A r_seconds r_faults r_count
for i in $(seq "$runs"); do
    "$build/bench_read" "$work/index.qv" "$requests" > "$work/bench_read-$i.txt"
    while IFS=: read -r label rest; do
        [[ "$rest" =~ \(([0-9]+)\ requests,\ ([0-9.]+)\ s,\ ([0-9]+)\ page\ faults\) ]] || continue
        r_count[$label]=${BASH_REMATCH[1]}
        if [ -z "${r_seconds[$label]:-}" ] || [ "$(echo "${BASH_REMATCH[2]} < ${r_seconds[$label]}" | bc)" = 1 ]; then
            r_seconds[$label]=${BASH_REMATCH[2]}
            r_faults[$label]=${BASH_REMATCH[3]}
        fi
    done < "$work/bench_read-$i.txt"
done
cache_mb=${QUILLORA_ITEM_CACHE_MB:-64}
once_cache=$(grep -o '^every page once, cache[^:]*' "$work/bench_read-1.txt")
once_plain='every page once, no cache'
half_cache='half the pages once, cache filled'
half_plain='half the pages once, no cache'
random_cache=$(grep -o '^random pages, cache[^:]*' "$work/bench_read-1.txt")
random_plain='random pages, no cache'

# --- the table -----------------------------------------------------------------
echo
echo "| Work | Quillora | Reference, same run | Aim |"
echo "|---|---|---|---|"
for i in "${!terms[@]}"; do
    printf '| first all-text search "%s", whole command | %.3f s, %s hits (%sx) | zimsearch over a ZIM with its full-text index: %.3f s, %s hits | within 2x |\n' \
        "$(cell "${terms[$i]}")" "${s_quillora[$i]}" "${h_quillora[$i]}" "$(ratio "${s_quillora[$i]}" "${s_zim[$i]}")" \
        "${s_zim[$i]}" "${h_zim[$i]}"
done
printf '| first search "%s" in one process, then the index | %.3f s, %s hits; index ready %.3f s later (%s); peak %s | the same search alone: %.3f s; peak %s | the index never makes the first search slower (here %sx) |\n' \
    "$(cell "${terms[0]}")" "$f_search" "$f_hits" "$f_ready" "$f_index" "$f_peak" "$a_search" "$a_peak" "$(ratio "$f_search" "$a_search")"
printf '| %s | %.2f s on %d cores (%sx), %s; 1 and 2 workers %s | %s: %.2f s, %s | at most 1.0x |\n' \
    "$( [ "$plain" = yes ] && echo "compile, stored search index (the default)" || echo "compile (this build has no option for a stored search index)")" \
    "$c_index" "$(nproc)" "$(ratio "$c_index" "$c_gz")" "$(mb "$(stat -c %s "$work/index.qv")")" "$same_index" \
    "$(cell 'tar cf - site | gzip -6')" "$c_gz" "$(mb "$tgz_size")"
if [ "$plain" = yes ]; then
    printf '| compile, no search index | %.2f s on %d cores (%sx), %s; 1 and 2 workers %s | %s: %.2f s, %s | at most 1.0x |\n' \
        "$c_plain" "$(nproc)" "$(ratio "$c_plain" "$c_gz")" "$(mb "$(stat -c %s "$work/plain.qv")")" "$same_plain" \
        "$(cell 'tar cf - site | gzip -6')" "$c_gz" "$(mb "$tgz_size")"
else
    echo "| compile, no search index | n/a | | at most 1.0x |"
fi
printf '| `--test` | %.3f s on %d cores (%sx), processor time %s times the wall-clock time | `zcat site.tgz > /dev/null`: %.3f s | uses every core |\n' \
    "$t_test" "$(nproc)" "$(ratio "$t_test" "$t_zcat")" "$t_cores" "$t_zcat"
printf '| %s reads that don'"'"'t repeat (every page once) | %.3f s with a fresh %s MB cache (%s page faults), %.3f s without (%s): %sx; the last %s after the first half, read twice, filled the cache: %.3f s with it (%s), %.3f s without (%s): %sx | | the cache never makes reads slower than no cache |\n' \
    "${r_count[$once_plain]}" "${r_seconds[$once_cache]}" "$cache_mb" "${r_faults[$once_cache]}" \
    "${r_seconds[$once_plain]}" "${r_faults[$once_plain]}" "$(ratio "${r_seconds[$once_cache]}" "${r_seconds[$once_plain]}")" \
    "${r_count[$half_plain]}" "${r_seconds[$half_cache]}" "${r_faults[$half_cache]}" \
    "${r_seconds[$half_plain]}" "${r_faults[$half_plain]}" "$(ratio "${r_seconds[$half_cache]}" "${r_seconds[$half_plain]}")"

echo
if [ "$plain" = yes ]; then
    sizes="$(mb "$(stat -c %s "$work/index.qv")") with the stored search index, $(mb "$(stat -c %s "$work/plain.qv")") without"
else
    sizes="$(mb "$(stat -c %s "$work/index.qv")")"
fi
echo "Presentation (program $(mb "$program") included): $sizes; site.tgz $(mb "$tgz_size");" \
    "ZIM $(mb "$(stat -c %s "$work/site.zim")"), $zim_made."
if [ "$plain" = yes ]; then
    echo "The stored search index costs $(( $(stat -c %s "$work/index.qv") - $(stat -c %s "$work/plain.qv") )) bytes" \
        "and $(printf '%.3f' "$(echo "$c_index - $c_plain" | bc)") s of the compile."
fi
echo "${r_count[$random_plain]} random reads where pages come back: ${r_seconds[$random_cache]} s with the cache" \
    "(${r_faults[$random_cache]} page faults), ${r_seconds[$random_plain]} s without (${r_faults[$random_plain]})."
echo "Each tool's output: $work"
