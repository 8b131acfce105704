#!/bin/bash
# End-to-end tests of the viewer: the real program and the real WebKit on a
# private X server (Xvfb) and a private D-Bus session.
#   tests/e2e/run_e2e.sh [path/to/quillora]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-${QUILLORA_BINARY:-$here/../../build/quillora}}"
for tool in Xvfb xdotool xclip gdbus import convert dbus-run-session python3; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "e2e: no program at $binary" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/quillora-e2e.XXXXXX")"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A free display number: the first without a lock file.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# Quiet and self-contained: no accessibility bus, no portals. The group that
# reads the window as a screen reader does (checks_accessibility) turns the
# bridge on for its own viewers; the session starts the accessibility bus
# (at-spi2-core) at their first request.
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 GTK_A11Y=none
# No program of this machine's is started for a document the viewer hands
# on (a PDF, a picture): the data folders are the system's without its
# desktop entries, so that no handler is found, whatever the machine has
# installed. A handler's window would cover the viewer's for later checks.
data="$work/xdg-data"
mkdir -p "$data"
for entry in /usr/share/*; do
    [ "$(basename "$entry")" = applications ] || ln -s "$entry" "$data/"
done
export XDG_DATA_DIRS="$data" XDG_DATA_HOME="$work/xdg-data-home"
export G_MESSAGES_DEBUG=quillora
dbus-run-session -- python3 "$here/e2e_viewer.py" --binary "$(realpath "$binary")" --work "$work" \
    --site "$here/../data/e2e-site/index.htm" --demo "$here/../../examples/demo-site/index.htm"
