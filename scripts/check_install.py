#!/usr/bin/env python3
"""Installs a build into a scratch folder and checks what a desktop and a
software centre see: the desktop entry passes desktop-file-validate without a
remark and claims no web page type (installing must never change which
program opens web pages), the icon is there as SVG and in every bitmap size,
the installed command runs, and the metainfo passes appstreamcli's pedantic
validation (with the entry it launches), lists the program's own version as its
newest release and shows screenshots that the source tree holds at the sizes
it gives.

Usage: check_install.py BUILD_DIR
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.quillora.Quillora"
SIZES = (16, 24, 32, 48, 64, 128, 256)
SCREENSHOTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "docs", "screenshots")
# The one remark the validator may make: the capital letters of the id,
# which has the reverse-DNS form GTK gives application ids. Any other
# remark fails, an info too: a missing content rating is only an info.
ACCEPTED_REMARKS = ("cid-contains-uppercase-letter",)
WEB_TYPES = ("text/html", "application/xhtml+xml", "x-scheme-handler/http", "x-scheme-handler/https")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def metainfo_faults(path, prefix):
    faults = []
    # The tree's validation is the file's plus a look at the installed
    # desktop entry that the metainfo launches.
    r = subprocess.run(["appstreamcli", "validate-tree", "--pedantic", "--no-net", prefix],
                       capture_output=True, text=True)
    remarks = [line.strip() for line in r.stdout.splitlines() if line.strip()[:3] in ("E: ", "W: ", "I: ", "P: ")]
    unexpected = [line for line in remarks if not any(tag in line.split() for tag in ACCEPTED_REMARKS)]
    if r.returncode != 0 or unexpected:
        faults.append("appstreamcli validate-tree: " + (r.stdout + r.stderr).strip())
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return faults + ["the metainfo is not XML: %s" % e]
    r = subprocess.run([os.path.join(prefix, "bin", "quillora"), "--version"], capture_output=True, text=True)
    program = r.stdout.split()[-1] if r.returncode == 0 and r.stdout.split() else None
    # Releases go newest first; the validator holds them to that order.
    release = root.find("releases/release")
    newest = release.get("version") if release is not None else None
    if program is None or newest != program:
        faults.append("the newest release in the metainfo is %s, the program says %s" % (newest, program))
    images = list(root.iter("image"))
    if not images:
        faults.append("the metainfo shows no screenshot")
    for image in images:
        name = os.path.basename((image.text or "").strip())
        local = os.path.join(SCREENSHOTS, name)
        got = png_size(local) if os.path.isfile(local) else None
        given = (int(image.get("width", 0)), int(image.get("height", 0)))
        if got != given:
            faults.append("screenshot %s: %s, the metainfo says %dx%d" % (
                name, "not in docs/screenshots" if got is None else "is %dx%d" % got, *given))
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_install.py BUILD_DIR")
    faults = []
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "usr")
        r = subprocess.run(["cmake", "--install", sys.argv[1], "--prefix", prefix], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("check_install: cmake --install failed: " + r.stderr)
        entry = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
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
        # The entry's commands (its actions' too) are ones the program knows.
        with open(entry, encoding="utf-8") as f:
            for line in f:
                if not line.startswith("Exec="):
                    continue
                for word in line.split("=", 1)[1].split():
                    if word.startswith("--") and not re.search(r"^\s*%s\b" % re.escape(word), r.stdout, re.M):
                        faults.append("the desktop entry runs %s, which the program does not know" % line.strip())
        metainfo = os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")
        if os.path.isfile(metainfo):
            faults += metainfo_faults(metainfo, prefix)
        else:
            faults.append("no metainfo")
    for fault in faults:
        print("check_install: " + fault, file=sys.stderr)
    if not faults:
        print("check_install: desktop entry, icons, command and metainfo installed as a desktop wants them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
