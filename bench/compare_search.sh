#!/usr/bin/env bash
# The window's search against `quillora --search` on a real site of about
# 1,000 pages: Debian's git manual (git-doc) and SQLite's documentation
# (sqlite3-doc) under one folder with an index page that links them all,
# compiled from the command line. Every term runs through the command line
# and through the window (the `search` action under Xvfb, all text, the
# hits read from the result tab's debug lines, as the end-to-end checks
# read them); the script prints both hit counts, whether the lists match,
# and the command-line time next to `zcat site.tgz | grep -c TERM`.
#
# usage: bench/compare_search.sh [QUILLORA_BINARY] [WORK_FOLDER]
# Needs git-doc, sqlite3-doc, xvfb, xdotool and dbus (apt-get install -y ...).
# Build the binary optimised first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target quillora
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$here/build/quillora}")"
work="$(realpath -m "${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-compare-XXXXXX")}")"
runs="${QUILLORA_BENCH_RUNS:-3}"
terms=("commit" "SELECT" "reflog expire" "virtual table" "zzzznotthere")
manuals=(/usr/share/doc/git-doc /usr/share/doc/sqlite3)
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }
for m in "${manuals[@]}"; do
    [ -d "$m" ] || { echo "no manual in $m: apt-get install -y git-doc sqlite3-doc" >&2; exit 2; }
done
for tool in Xvfb xdotool dbus-run-session python3; do
    command -v "$tool" > /dev/null || { echo "$tool is missing" >&2; exit 2; }
done
mkdir -p "$work"
export QUILLORA_STORE="$work/store.db"

# The site: each manual's pages and style sheets (links followed) in a
# folder of its own, and an index page linking every page.
site="$work/site"
if [ ! -f "$site/index.html" ]; then
    rm -rf "$site.tmp"
    mkdir -p "$site.tmp"
    for m in "${manuals[@]}"; do
        dest="$site.tmp/$(basename "$m")"
        mkdir -p "$dest"
        (cd "$m" && find . \( -name '*.html' -o -name '*.css' \) -print | tar -ch -T - -f -) | tar -x -C "$dest"
    done
    python3 - "$site.tmp" <<'EOF'
import html, os, sys
root = sys.argv[1]
pages = sorted(os.path.relpath(os.path.join(d, f), root)
               for d, _, files in os.walk(root) for f in files if f.endswith(".html"))
with open(os.path.join(root, "index.html"), "w") as out:
    out.write("<html><head><title>Manuals</title></head><body><h1>Manuals</h1><ul>\n")
    for p in pages:
        out.write('<li><a href="%s">%s</a></li>\n' % (html.escape(p), html.escape(p)))
    out.write("</ul></body></html>\n")
EOF
    mv "$site.tmp" "$site"
fi
pages=$(find "$site" -name '*.html' | wc -l)
bytes=$(find "$site" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "site: $pages pages, $((bytes / 1000)) KB in $site"

# Compiled every time: the window that searches is the program inside it.
presentation="$work/manuals.qv"
"$bin" --compile "$site/index.html" --output "$presentation" > /dev/null
[ -f "$work/site.tgz" ] || tar -czf "$work/site.tgz" -C "$work" site
echo "presentation: $(stat -c %s "$presentation") bytes, site.tgz: $(stat -c %s "$work/site.tgz") bytes"

# best SECONDS of `runs` runs of COMMAND... (wall clock, bash's own timer)
best() {
    local TIMEFORMAT=%R times=()
    for _ in $(seq "$runs"); do times+=("$({ time "$@" > /dev/null 2>&1; } 2>&1)"); done
    printf '%s\n' "${times[@]}" | sort -n | head -n 1
}
grep_count() { zcat "$work/site.tgz" | grep -c -- "$1" || true; }

# The command line's hits, one file per term.
for i in "${!terms[@]}"; do
    "$bin" --search "$presentation" "${terms[$i]}" > "$work/cli-$i.txt"
done

# The window's hits: one viewer, every term through the `search` action,
# all text chosen in the search place list.
display=80
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null || true' EXIT
export DISPLAY=":$display" NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 GTK_A11Y=none G_MESSAGES_DEBUG=quillora
for _ in $(seq 1 100); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done
dbus-run-session -- python3 - "$presentation" "$work" "$here/tests/e2e" "${terms[@]}" <<'EOF'
import os, re, sys
presentation, work, support, terms = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
sys.path.insert(0, support)
from e2e_support import Viewer, choose_all_text, log_lines, poll

v = Viewer(presentation, os.path.join(work, "window.db"), work, "window")
try:
    if not v.wait_title("Manuals", 60):
        sys.exit("the presentation did not open")
    choose_all_text(v, "Manuals")
    for i, term in enumerate(terms):
        before = len(log_lines(v, "search hit:"))
        v.activate("search", "[<%s>]" % ("'" + term.replace("\\", "\\\\").replace("'", "\\'") + "'"))
        if not poll(lambda: len(log_lines(v, "search ended:")) > i, 300, 0.1):
            sys.exit("the window's search for %r did not end" % term)
        started = log_lines(v, "search started:")[-1]
        if not started.rstrip().endswith("mode 2"):
            sys.exit("the window did not search all text: " + started.strip())
        hits = [re.sub(r"^.*?search hit: ", "", line.rstrip("\n")) for line in log_lines(v, "search hit:")[before:]]
        with open(os.path.join(work, "window-%d.txt" % i), "w") as out:
            out.write("".join(h + "\n" for h in hits))
finally:
    v.stop()
EOF

printf '\n%-16s %8s %8s %7s %10s %10s %6s\n' "term" "--search" "window" "same" "search s" "zcat|grep" "grep"
for i in "${!terms[@]}"; do
    term="${terms[$i]}"
    cli=$(wc -l < "$work/cli-$i.txt")
    win=$(wc -l < "$work/window-$i.txt")
    same=no
    cmp -s "$work/cli-$i.txt" "$work/window-$i.txt" && same=yes
    s=$(best "$bin" --search "$presentation" "$term")
    g=$(best grep_count "$term")
    printf '%-16s %8s %8s %7s %10s %10s %6s\n' "$term" "$cli" "$win" "$same" "$s" "$g" "$(grep_count "$term")"
done
echo "(hit lists in $work/cli-N.txt and $work/window-N.txt; grep counts matching lines, not pages)"
