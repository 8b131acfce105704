#!/usr/bin/env bash
# Load benchmark of `quillora --serve` against kiwix-serve (Debian's
# kiwix-tools), both serving the same real manual, in the same run:
#   - Debian's git manual (package git-doc, about 240 pages) compiled into a
#     presentation, and the same folder packed by zimwriterfs (zim-tools);
#   - both servers started on free ports of 127.0.0.1; every page fetched
#     from both first (200 from each, and quillora's bytes equal the file);
#   - wrk with serve_pages.lua, which cycles through the manual's pages, for
#     DURATION at each connection count, the two servers taking turns so
#     that the machine's drift hits both alike; with ROUNDS > 1 each keeps
#     its best run.
# Printed: pages/s, p99 latency, the server's CPU time per 1,000 pages (less
# sensitive than pages/s to other work on the machine) and its peak RSS.
#
# Needs (not installed by this script; benchmarks are not part of the
# tests): apt-get install wrk kiwix-tools zim-tools git-doc python3 curl
#
# usage: bench/serve_load.sh [BUILD_FOLDER] [WORK_FOLDER]
#   DURATION=20s CONNECTIONS="8 64" ROUNDS=1 WRK_THREADS=2 by default;
#   DURATION=3s for a quick look. SITE=/some/folder serves another folder
#   (it needs an index.html). NEW_CONNECTIONS=1 sends "Connection: close"
#   with every request, so that each page comes over a connection of its
#   own from both servers, as kiwix-serve always does.
# Build optimised first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target quillora
#
# Result on the 2-core development machine (shared, load about 2), best of
# three rounds of 20 s (more runs and the analysis: bench/README.md):
#   server        conns    pages/s    p99 ms    CPU ms/1000
#   quillora          8      26280      2.40             39
#   kiwix-serve       8       9614      2.24            132
#   quillora         64      24101     11.58             47
#   kiwix-serve      64       5717     37.29            141
# With NEW_CONNECTIONS=1 the two come out even (within 6 %).
#
# Kiwix-serve runs with --nosearchbar, so that it too sends the pages nearly
# as stored (it still adds one <link> element); it answers every request with
# "Connection: close", so its clients connect anew for each page.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$here/build}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-serve-bench-XXXXXX")}"
bin="$build/quillora"
duration=${DURATION:-20s}
connections=${CONNECTIONS:-8 64}
rounds=${ROUNDS:-1}
wrk_threads=${WRK_THREADS:-2}
wrk_headers=()
[ "${NEW_CONNECTIONS:-0}" = 0 ] || wrk_headers=(-H "Connection: close")

[ -x "$bin" ] || { echo "no program at $bin (build the target quillora first)" >&2; exit 2; }
missing=()
for tool in wrk:wrk kiwix-serve:kiwix-tools zimwriterfs:zim-tools python3:python3 curl:curl; do
    command -v "${tool%%:*}" > /dev/null || missing+=("${tool#*:}")
done
if [ -z "${SITE:-}" ] && [ ! -f /usr/share/doc/git-doc/index.html ]; then missing+=(git-doc); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "serve_load: missing packages; install them with: apt-get install ${missing[*]}" >&2
    exit 2
fi
mkdir -p "$work"
export QUILLORA_STORE="$work/store.db"
source "$here/bench/lib.sh"   # make_zim

source="${SITE:-/usr/share/doc/git-doc}"
site="$work/site"
if [ ! -d "$site" ]; then
    cp -rL "$source" "$site.tmp"   # links resolved: both packers store regular files
    mv "$site.tmp" "$site"
fi
[ -f "$site/index.html" ] || { echo "serve_load: $source has no index.html" >&2; exit 2; }

# Both archives are named "manual", so both servers answer below /manual/.
# The ZIM first: zimwriterfs wants its illustration inside the folder, and
# the presentation then holds the same files.
if [ ! -f "$work/manual.zim" ]; then
    make_zim "$site" "$work/manual.zim" "$work/zimwriterfs.log" --welcome=index.html --language=eng \
        --title="Git manual" --description="The Git user manual and reference pages" \
        --creator="The Git project" --publisher="Quillora benchmark" --name=git-manual
fi
if [ ! -f "$work/manual.qv" ]; then
    "$bin" --compile "$site/index.html" --output "$work/manual.qv" --quiet
fi
(cd "$site" && find . -name '*.html' -type f | sed 's|^\./|/manual/|' | LC_ALL=C sort) > "$work/pages.txt"
pages=$(wc -l < "$work/pages.txt")
echo "site: $pages pages of $(find "$site" -type f | wc -l) files from $source;" \
    "presentation $(stat -c %s "$work/manual.qv") bytes, zim $(stat -c %s "$work/manual.zim") bytes"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
qport=$(free_port)
kport=$(free_port)
while [ "$kport" = "$qport" ]; do kport=$(free_port); done

pids=()
stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
}
trap stop_servers EXIT

"$bin" --serve "$work/manual.qv" --bind 127.0.0.1 --port "$qport" > "$work/quillora.log" 2>&1 &
qpid=$!
pids+=("$qpid")
kiwix-serve --address=127.0.0.1 --port="$kport" --nosearchbar "$work/manual.zim" > "$work/kiwix.log" 2>&1 &
kpid=$!
pids+=("$kpid")

declare -A url=([quillora]="http://127.0.0.1:$qport" [kiwix-serve]="http://127.0.0.1:$kport")
declare -A pid=([quillora]=$qpid [kiwix-serve]=$kpid)
declare -A logs=([quillora]="$work/quillora.log" [kiwix-serve]="$work/kiwix.log")

for server in quillora kiwix-serve; do
    for _ in $(seq 100); do
        curl -s -o /dev/null "${url[$server]}/" && break
        kill -0 "${pid[$server]}" 2> /dev/null || { echo "$server ended:" >&2; tail -n 20 "${logs[$server]}" >&2; exit 1; }
        sleep 0.1
    done
    curl -s -o /dev/null "${url[$server]}/" || { echo "$server does not answer at ${url[$server]}" >&2; exit 1; }
done

# Every page from both servers before measuring anything: a benchmark of 404
# pages would be fast and worthless. This also warms both servers' caches.
bad=0
while read -r page; do
    file="$site/${page#/manual/}"
    code=$(curl -s -o "$work/page" -w '%{http_code}' "${url[quillora]}$page")
    if [ "$code" != 200 ] || ! cmp -s "$work/page" "$file"; then
        echo "quillora: $page answered $code$( [ "$code" = 200 ] && echo ', bytes differ from the file')" >&2
        bad=$((bad + 1))
    fi
    code=$(curl -s -o "$work/page" -w '%{http_code}' "${url[kiwix-serve]}$page")
    if [ "$code" != 200 ] || [ ! -s "$work/page" ]; then
        echo "kiwix-serve: $page answered $code" >&2
        bad=$((bad + 1))
    fi
done < "$work/pages.txt"
[ "$bad" = 0 ] || { echo "serve_load: $bad wrong answers; nothing measured" >&2; exit 1; }
echo "checked: both servers answer 200 for all $pages pages, quillora with the files' bytes"

cpu_ticks() {  # user + system clock ticks of the process and its threads so far
    awk '{print $14 + $15}' "/proc/$1/stat"
}
ms() {  # "1.5ms", "830.00us", "1.20s" as milliseconds
    awk -v t="$1" 'BEGIN {
        if (t ~ /us$/) { sub(/us$/, "", t); print t / 1000 }
        else if (t ~ /ms$/) { sub(/ms$/, "", t); print t + 0 }
        else if (t ~ /m$/) { sub(/m$/, "", t); print t * 60000 }
        else { sub(/s$/, "", t); print t * 1000 } }'
}

hz=$(getconf CLK_TCK)
declare -A best_rps best_p99 best_cpu errors
run() {  # run SERVER CONNECTIONS: one wrk run, kept when it is the best so far
    local server=$1 conns=$2 out before after rps p99 cpu key="$1 $2" threads=$wrk_threads
    [ "$threads" -le "$conns" ] || threads=$conns
    before=$(cpu_ticks "${pid[$server]}")
    out=$(wrk -t "$threads" -c "$conns" -d "$duration" --latency "${wrk_headers[@]}" -s "$here/bench/serve_pages.lua" \
          "${url[$server]}" -- "$work/pages.txt")
    after=$(cpu_ticks "${pid[$server]}")
    kill -0 "${pid[$server]}" 2> /dev/null || { echo "$server ended during the run" >&2; exit 1; }
    echo "$out" > "$work/wrk-$server-$conns.txt"
    rps=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
    p99=$(ms "$(echo "$out" | awk '$1 == "99%" {print $2}')")
    local requests
    requests=$(echo "$out" | awk '/requests in/ {print $1}')
    # CPU milliseconds the server spent per 1,000 pages.
    cpu=$(awk -v t=$((after - before)) -v hz="$hz" -v n="$requests" 'BEGIN {printf "%.0f", t * 1000000 / hz / n}')
    local wrong
    wrong=$(echo "$out" | awk '/Non-2xx/ {print "non-2xx/3xx answers: " $NF} /Socket errors/ {print}')
    [ -z "$wrong" ] || errors[$key]="${errors[$key]:-}${wrong//$'\n'/; } "
    if [ -z "${best_rps[$key]:-}" ] || awk -v a="$rps" -v b="${best_rps[$key]}" 'BEGIN {exit !(a > b)}'; then
        best_rps[$key]=$rps best_p99[$key]=$p99 best_cpu[$key]=$cpu
    fi
}

echo "wrk: $duration per run, $wrk_threads wrk threads, rounds: $rounds,$( [ ${#wrk_headers[@]} = 0 ] || echo ' a new connection for each page,') load $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
for round in $(seq "$rounds"); do
    for conns in $connections; do
        if [ $((round % 2)) = 1 ]; then order="quillora kiwix-serve"; else order="kiwix-serve quillora"; fi
        for server in $order; do run "$server" "$conns"; done
    done
done

printf '\n%-12s %6s %10s %9s %14s\n' server conns pages/s "p99 ms" "CPU ms/1000"
for conns in $connections; do
    for server in quillora kiwix-serve; do
        key="$server $conns"
        printf '%-12s %6s %10.0f %9.2f %14s\n' "$server" "$conns" "${best_rps[$key]}" "${best_p99[$key]}" "${best_cpu[$key]}"
    done
done
for key in "${!errors[@]}"; do echo "$key: ${errors[$key]}"; done
for server in quillora kiwix-serve; do
    echo "$server: peak RSS $(awk '/^VmHWM/ {printf "%.1f MB", $2 / 1024}' "/proc/${pid[$server]}/status")," \
        "threads $(awk '/^Threads/ {print $2}' "/proc/${pid[$server]}/status")"
done
for conns in $connections; do
    q="quillora $conns" k="kiwix-serve $conns"
    awk -v qr="${best_rps[$q]}" -v kr="${best_rps[$k]}" -v qp="${best_p99[$q]}" -v kp="${best_p99[$k]}" -v c="$conns" 'BEGIN {
        printf "%s connections: quillora %.2fx the pages/s of kiwix-serve, p99 %.2fx\n", c, qr / kr, qp / kp }'
done
echo "wrk outputs, server logs: $work"
