#!/usr/bin/env bash
# Compiles the bundled demo site with its own options (splash screen, logo,
# splash time, permissions) and the English translation of the viewer's
# texts: imports the demo's profile, points the options that hold paths at
# this checkout, then compiles.
# Usage: scripts/compile-demo.sh PROGRAM OUTPUT
# The options go into the store that QUILLORA_STORE names (or the user's).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM OUTPUT" >&2; exit 2; }
# Both are taken relative to where the script was called from.
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
output="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
cd "$(dirname "$0")/.."

site="$PWD/examples/demo-site"
home="$site/index.htm"
# The profile carries every option but the paths: a profile stores full
# paths, and this checkout may lie anywhere.
"$program" --import-profile "$home" examples/demo-site.qlp
"$program" --set-options "$home" "ebSplashScreen=$site/images/splash.bmp" "ebLogo=$site/images/logo.bmp" \
    "ebIcon=$site/images/harbour.ico" "ebTranslationFile=$PWD/examples/translations/en.qlx"
"$program" --compile "$home" --output "$output"
