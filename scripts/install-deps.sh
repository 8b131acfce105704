#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Usage: scripts/install-deps.sh [run|test]   (default: test)
set -euo pipefail

run_packages=(build-essential cmake pkg-config libsqlite3-dev libgtkmm-3.0-dev libwebkit2gtk-4.1-dev
              libcurl4-openssl-dev xdg-utils fonts-noto-cjk libmicrohttpd-dev libgnutls28-dev
              gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav)
test_packages=(clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev lhasa xvfb xauth xdotool
               dbus-x11 imagemagick x11-utils xclip python3 fontconfig python3-aiosmtpd openssl
               poppler-utils python3-cryptography ffmpeg locales-all binutils util-linux python3-seccomp
               desktop-file-utils appstream weston fonts-cantarell at-spi2-core python3-pyatspi)

packages=("${run_packages[@]}")
if [ "${1:-test}" = test ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
