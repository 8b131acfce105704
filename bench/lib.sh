# Helpers shared by the benchmark scripts: sourced, never run on its own.
# Benchmarks are not part of the tests, so the packages they want are
# installed here when a script asks for them, not by scripts/install-deps.sh.

need_package() {  # need_package PACKAGE: installs it when missing
    dpkg -s "$1" > /dev/null 2>&1 && return
    if [ "$(id -u)" = 0 ]; then apt-get install -y -q "$1" > /dev/null; else sudo apt-get install -y -q "$1" > /dev/null; fi
}

# seconds COMMAND...: wall-clock seconds of the command, its output dropped.
# Bash's own clock: forking `date` around a command of 30 ms would add
# milliseconds of its own to it.
seconds() {
    local start=$EPOCHREALTIME
    "$@" > /dev/null
    echo "$EPOCHREALTIME - $start" | bc
}

lesser() { echo "if ($1 < $2) $1 else $2" | bc; }

ratio() { echo "scale=2; $1 / $2" | bc; }  # ratio A B: A/B with two decimals

# site_source: the folder that SITE names, its package installed when missing:
# git (the default, Debian's git manual), python (Python 3's manual),
# libstdc++ (GCC's C++ library manual, several thousand pages) or a path.
site_source() {
    case "${SITE:-git}" in
        git) need_package git-doc; echo /usr/share/doc/git/html ;;
        python) need_package python3-doc; realpath /usr/share/doc/python3-doc/html ;;
        libstdc++) need_package libstdc++-12-doc; echo /usr/share/doc/gcc-12-base/libstdc++ ;;
        *) echo "$SITE" ;;
    esac
}

# copy_site SOURCE COPY: a copy with every link resolved (the compile and
# tar then store the same regular files); kept when COPY exists already, so
# that a second run on the same work folder measures the same bytes.
copy_site() {
    [ -d "$2" ] && return
    rm -rf "$2.tmp"
    cp -rL "$1" "$2.tmp"
    mv "$2.tmp" "$2"
}

home_page() {  # home_page FOLDER: its index page
    if [ -f "$1/index.html" ]; then echo "$1/index.html"; else ls "$1"/index.htm* | head -n 1; fi
}

# make_zim FOLDER ZIM LOG ZIMWRITERFS_ARGUMENT...: packs FOLDER into ZIM with
# zimwriterfs, which wants a 48x48 PNG illustration inside the folder: one is
# written there as illustration.png when missing.
make_zim() {
    local folder=$1 zim=$2 log=$3
    shift 3
    if [ ! -f "$folder/illustration.png" ]; then
        python3 - "$folder/illustration.png" <<'EOF'
import os, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes((51, 102, 153)) * 48 for _ in range(48))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 48, 48, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
with open(sys.argv[1] + ".tmp", "wb") as f:
    f.write(png)
os.replace(sys.argv[1] + ".tmp", sys.argv[1])
EOF
    fi
    rm -f "$zim.tmp"
    zimwriterfs --illustration=illustration.png "$@" "$folder" "$zim.tmp" > "$log" 2>&1 \
        || { tail -n 20 "$log" >&2; return 1; }
    mv "$zim.tmp" "$zim"
}
