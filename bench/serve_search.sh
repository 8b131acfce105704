#!/usr/bin/env bash
# Search over HTTP: `quillora --serve` (/manual/-/search) against
# kiwix-serve's /search, both over the same real manual, in the same run:
#   - Debian's git manual (package git-doc) compiled into a presentation
#     with the default options (so with its stored search index), and the
#     same folder packed by zimwriterfs with its full-text index;
#   - TERMS terms (default 200): the manual's most frequent words of five
#     letters or more, more than either server keeps answers for, so every
#     request runs a search; each term is first asked of both servers (200
#     from each, and quillora's count of hits equals `quillora --search`);
#   - wrk with serve_pages.lua cycling through the search addresses, for
#     DURATION at each connection count (default 8), the two servers taking
#     turns; then the same with one term asked again and again ("repeated"),
#     which both answer from what they keep.
# Both are asked for a page of 25 hits (kiwix-serve's own page length).
# Printed: searches/s, p99 latency, the server's CPU time per 1,000
# searches, its peak RSS, and the mean hits per term of each (they count
# differently: kiwix-serve matches words, the viewer's search strings).
#
# Needs (not installed by this script; benchmarks are not part of the
# tests): apt-get install wrk kiwix-tools zim-tools git-doc python3 curl
#
# usage: bench/serve_search.sh [BUILD_FOLDER] [WORK_FOLDER]
#   DURATION=20s CONNECTIONS=8 ROUNDS=1 WRK_THREADS=2 TERMS=200 by default;
#   SITE=/some/folder searches another folder (it needs an index.html).
#   A second run with the same WORK reuses the copy, the presentation and
#   the ZIM file.
# Build optimised first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target quillora
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$here/build}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-search-bench-XXXXXX")}"
bin="$build/quillora"
duration=${DURATION:-20s}
connections=${CONNECTIONS:-8}
rounds=${ROUNDS:-1}
wrk_threads=${WRK_THREADS:-2}
term_count=${TERMS:-200}

[ -x "$bin" ] || { echo "no program at $bin (build the target quillora first)" >&2; exit 2; }
missing=()
for tool in wrk:wrk kiwix-serve:kiwix-tools zimwriterfs:zim-tools python3:python3 curl:curl; do
    command -v "${tool%%:*}" > /dev/null || missing+=("${tool#*:}")
done
if [ -z "${SITE:-}" ] && [ ! -f /usr/share/doc/git-doc/index.html ]; then missing+=(git-doc); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "serve_search: missing packages; install them with: apt-get install ${missing[*]}" >&2
    exit 2
fi
mkdir -p "$work"
export QUILLORA_STORE="$work/store.db"
source "$here/bench/lib.sh"   # make_zim, copy_site

source="${SITE:-/usr/share/doc/git-doc}"
site="$work/site"
copy_site "$source" "$site"   # links resolved: both packers store regular files
[ -f "$site/index.html" ] || { echo "serve_search: $source has no index.html" >&2; exit 2; }

# Both archives are named "manual".
if [ ! -f "$work/manual.zim" ]; then
    make_zim "$site" "$work/manual.zim" "$work/zimwriterfs.log" --welcome=index.html --language=eng \
        --title="Git manual" --description="The Git user manual and reference pages" \
        --creator="The Git project" --publisher="Quillora benchmark" --name=git-manual
fi
if [ ! -f "$work/manual.qv" ]; then
    "$bin" --compile "$site/index.html" --output "$work/manual.qv" --quiet
fi

# The manual's own words, the most frequent first: letters only, so that
# both servers take them as one word and no address needs escaping.
python3 - "$site" "$term_count" > "$work/terms.txt" <<'EOF'
import collections, html, os, re, sys
counts = collections.Counter()
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        if name.endswith(".html"):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = html.unescape(re.sub(r"<[^>]*>", " ", re.sub(r"(?s)<(script|style)\b.*?</\1>", " ", f.read())))
            counts.update(w.lower() for w in re.findall(r"[A-Za-z]{5,}", text))
for word, _ in counts.most_common(int(sys.argv[2])):
    print(word)
EOF
terms=$(wc -l < "$work/terms.txt")
sed 's|^|/manual/-/search?count=25\&q=|' "$work/terms.txt" > "$work/quillora-varied.txt"
sed 's|^|/search?content=manual\&pattern=|' "$work/terms.txt" > "$work/kiwix-serve-varied.txt"
echo "/manual/-/search?count=25&q=commit" > "$work/quillora-repeated.txt"
echo "/search?content=manual&pattern=commit" > "$work/kiwix-serve-repeated.txt"
echo "site: $(find "$site" -name '*.html' | wc -l) pages from $source; $terms terms;" \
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
kiwix-serve --address=127.0.0.1 --port="$kport" "$work/manual.zim" > "$work/kiwix.log" 2>&1 &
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
done

# Every term of both before measuring: a benchmark of 400 or 404 pages would
# be fast and worthless. Quillora's hits must be those of --search; the
# searches also fill both servers' page caches, as visitors' would.
bad=0 qhits=0 khits=0
while read -r term; do
    want=$("$bin" --search "$work/manual.qv" "$term" | wc -l)
    got=$(curl -s -D - -o /dev/null "${url[quillora]}/manual/-/search?count=25&q=$term" \
          | tr -d '\r' | awk 'tolower($1) == "x-search-hits:" {print $2}')
    if [ "$got" != "$want" ]; then
        echo "quillora: '$term' gave ${got:-no} hits over HTTP, --search $want" >&2
        bad=$((bad + 1))
    fi
    qhits=$((qhits + want))
    code=$(curl -s -o "$work/kiwix-page" -w '%{http_code}' "${url[kiwix-serve]}/search?content=manual&pattern=$term")
    if [ "$code" != 200 ]; then
        echo "kiwix-serve: '$term' answered $code" >&2
        bad=$((bad + 1))
    fi
    # "Results <b>1-25</b> of <b>164</b> for ..." over several lines.
    n=$(tr -d ' \n' < "$work/kiwix-page" | grep -o '</b>of<b>[0-9,]*</b>' | head -n 1 | tr -dc '0-9' || true)
    khits=$((khits + ${n:-0}))
done < "$work/terms.txt"
[ "$bad" = 0 ] || { echo "serve_search: $bad wrong answers; nothing measured" >&2; exit 1; }
echo "checked: both answer 200 for all $terms terms, quillora with the hits of --search;" \
    "mean hits per term: quillora $((qhits / terms)), kiwix-serve $((khits / terms))"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ms() {  # "1.5ms", "830.00us", "1.20s" as milliseconds
    awk -v t="$1" 'BEGIN {
        if (t ~ /us$/) { sub(/us$/, "", t); print t / 1000 }
        else if (t ~ /ms$/) { sub(/ms$/, "", t); print t + 0 }
        else if (t ~ /m$/) { sub(/m$/, "", t); print t * 60000 }
        else { sub(/s$/, "", t); print t * 1000 } }'
}

hz=$(getconf CLK_TCK)
declare -A best_rps best_p99 best_cpu errors
run() {  # run SERVER CONNECTIONS KIND: one wrk run, kept when it is the best so far
    local server=$1 conns=$2 kind=$3 out before after rps p99 cpu key="$1 $2 $3" threads=$wrk_threads requests wrong
    [ "$threads" -le "$conns" ] || threads=$conns
    before=$(cpu_ticks "${pid[$server]}")
    out=$(wrk -t "$threads" -c "$conns" -d "$duration" --latency -s "$here/bench/serve_pages.lua" \
          "${url[$server]}" -- "$work/$server-$kind.txt")
    after=$(cpu_ticks "${pid[$server]}")
    kill -0 "${pid[$server]}" 2> /dev/null || { echo "$server ended during the run" >&2; exit 1; }
    echo "$out" > "$work/wrk-$server-$conns-$kind.txt"
    rps=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
    p99=$(ms "$(echo "$out" | awk '$1 == "99%" {print $2}')")
    requests=$(echo "$out" | awk '/requests in/ {print $1}')
    cpu=$(awk -v t=$((after - before)) -v hz="$hz" -v n="$requests" 'BEGIN {printf "%.0f", t * 1000000 / hz / n}')
    wrong=$(echo "$out" | awk '/Non-2xx/ {print "non-2xx/3xx answers: " $NF} /Socket errors/ {print}')
    [ -z "$wrong" ] || errors[$key]="${errors[$key]:-}${wrong//$'\n'/; } "
    if [ -z "${best_rps[$key]:-}" ] || awk -v a="$rps" -v b="${best_rps[$key]}" 'BEGIN {exit !(a > b)}'; then
        best_rps[$key]=$rps best_p99[$key]=$p99 best_cpu[$key]=$cpu
    fi
}

echo "wrk: $duration per run, $wrk_threads wrk threads, rounds: $rounds, load $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
for round in $(seq "$rounds"); do
    for kind in varied repeated; do
        for conns in $connections; do
            if [ $((round % 2)) = 1 ]; then order="quillora kiwix-serve"; else order="kiwix-serve quillora"; fi
            for server in $order; do run "$server" "$conns" "$kind"; done
        done
    done
done

printf '\n%-12s %-9s %6s %11s %9s %14s\n' server terms conns searches/s "p99 ms" "CPU ms/1000"
for kind in varied repeated; do
    for conns in $connections; do
        for server in quillora kiwix-serve; do
            key="$server $conns $kind"
            printf '%-12s %-9s %6s %11.0f %9.2f %14s\n' "$server" "$kind" "$conns" "${best_rps[$key]}" \
                "${best_p99[$key]}" "${best_cpu[$key]}"
        done
    done
done
for key in "${!errors[@]}"; do echo "$key: ${errors[$key]}"; done
for server in quillora kiwix-serve; do
    echo "$server: peak RSS $(awk '/^VmHWM/ {printf "%.1f MB", $2 / 1024}' "/proc/${pid[$server]}/status")," \
        "threads $(awk '/^Threads/ {print $2}' "/proc/${pid[$server]}/status")"
done
for kind in varied repeated; do
    for conns in $connections; do
        q="quillora $conns $kind" k="kiwix-serve $conns $kind"
        awk -v qr="${best_rps[$q]}" -v kr="${best_rps[$k]}" -v qp="${best_p99[$q]}" -v kp="${best_p99[$k]}" \
            -v c="$conns" -v kind="$kind" 'BEGIN {
            printf "%s terms, %s connections: quillora %.2fx the searches/s of kiwix-serve, p99 %.2fx\n", kind, c, qr / kr, qp / kp }'
    done
done
echo "wrk outputs, server logs: $work"
