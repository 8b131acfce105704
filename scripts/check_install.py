#!/usr/bin/env python3
"""Installs a build into a scratch folder and checks what a desktop sees:
the desktop entry passes desktop-file-validate without a remark and claims no
web page type (installing must never change which program opens web pages),
the icon is there as SVG and in every bitmap size, and the installed command
runs.

Usage: check_install.py BUILD_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

SIZES = (16, 24, 32, 48, 64, 128, 256)
WEB_TYPES = ("text/html", "application/xhtml+xml", "x-scheme-handler/http", "x-scheme-handler/https")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_install.py BUILD_DIR")
    faults = []
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "usr")
        r = subprocess.run(["cmake", "--install", sys.argv[1], "--prefix", prefix], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("check_install: cmake --install failed: " + r.stderr)
        entry = os.path.join(prefix, "share", "applications", "quillora.desktop")
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
            faults.append("desktop-file-validate: " + (r.stdout + r.stderr).strip())
        with open(entry, encoding="utf-8") as f:
            for line in f:
                if line.startswith("MimeType=") and any(t in line.split("=", 1)[1].split(";") for t in WEB_TYPES):
                    faults.append("the desktop entry claims web pages: " + line.strip())
        icons = os.path.join(prefix, "share", "icons", "hicolor")
        if not os.path.isfile(os.path.join(icons, "scalable", "apps", "quillora.svg")):
            faults.append("no scalable icon")
        for size in SIZES:
            png = os.path.join(icons, "%dx%d" % (size, size), "apps", "quillora.png")
            got = png_size(png) if os.path.isfile(png) else None
            if got != (size, size):
                faults.append("icon %dx%d: %s" % (size, size, "missing" if got is None else "is %dx%d" % got))
        r = subprocess.run([os.path.join(prefix, "bin", "quillora"), "--help"], capture_output=True, text=True)
        if r.returncode != 0:
            faults.append("the installed bin/quillora --help ends with %d: %s" % (r.returncode, r.stderr.strip()))
    for fault in faults:
        print("check_install: " + fault, file=sys.stderr)
    if not faults:
        print("check_install: desktop entry, icons and command installed as a desktop wants them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
