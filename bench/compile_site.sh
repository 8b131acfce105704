#!/usr/bin/env bash
# Compiles a generated site of 1,000 files and about 60 MB (pages and text
# that compress, pictures and data that do not) and compares the time with
# gzip -6 over the same bytes. Peak memory is measured for the full site and
# for a tenth of it: the compile streams every file, so the two should match.
#
# usage: bench/compile_site.sh [QUILLORA_BINARY] [WORK_FOLDER]
# Build the binary optimised first, for example:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUILLORA_GUI=OFF
#   cmake --build build-release --target quillora
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$here/build-release/quillora}")"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/quillora-bench-XXXXXX")}"
mkdir -p "$work"
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }
export QUILLORA_STORE="$work/store.db"

# site FOLDER FILES: FILES files, 90% pages and text (about 44 KB each), 10%
# incompressible (about 200 KB each, half of them .jpg stored as they are).
make_site() {
    python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1998)
words = ("tea leaf harbour lane catalogue brewing water green oolong black kettle "
         "steep cup pot spring autumn garden market lantern ridge misty smoke").split()
os.makedirs(root, exist_ok=True)
with open(os.path.join(root, "index.htm"), "w") as f:
    f.write("<html><head><title>Bench home</title></head><body>home</body></html>\n")
for i in range(1, count):
    folder = os.path.join(root, "part%02d" % (i % 20), "sub%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    if i % 10 == 0:
        ext = ".jpg" if i % 20 == 0 else ".bin"
        with open(os.path.join(folder, "data%04d%s" % (i, ext)), "wb") as f:
            f.write(rng.randbytes(rng.randint(160_000, 260_000)))
        continue
    ext = ".htm" if i % 2 else ".txt"
    target = rng.randint(30_000, 58_000)
    parts = ["<html><head><title>Page %d</title></head><body>\n" % i]
    size = len(parts[0])
    while size < target:
        line = "<p>" + " ".join(rng.choice(words) for _ in range(12)) + " %d</p>\n" % rng.randint(0, 99999)
        parts.append(line)
        size += len(line)
    with open(os.path.join(folder, "page%04d%s" % (i, ext)), "w") as f:
        f.write("".join(parts))
EOF
}

measure() {  # measure LABEL COMMAND...: prints seconds and peak kilobytes
    local log="$work/time.log"
    /usr/bin/time -v "${@:2}" > /dev/null 2> "$log" || { cat "$log" >&2; exit 1; }
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    printf '%-34s %10s s  %8s KB peak\n' "$1" "$wall" "$rss"
}

[ -d "$work/site" ] || make_site "$work/site" 1000
[ -d "$work/small" ] || make_site "$work/small" 100
files=$(find "$work/site" -type f | wc -l)
bytes=$(find "$work/site" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "site: $files files, $((bytes / 1000000)) MB in $work/site"

measure "quillora --compile (1,000 files)" "$bin" --compile "$work/site/index.htm" --output "$work/site.qv"
measure "quillora --compile (100 files)" "$bin" --compile "$work/small/index.htm" --output "$work/small.qv"
measure "gzip -6 (same 1,000 files)" sh -c "find '$work/site' -type f -print0 | sort -z | xargs -0 cat | gzip -6 > '$work/site.gz'"

program=$(stat -c %s "$bin")
echo "presentation: $(stat -c %s "$work/site.qv") bytes (program $program), gzip: $(stat -c %s "$work/site.gz") bytes"
