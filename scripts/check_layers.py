#!/usr/bin/env python3
"""Checks that every #include "folder/..." in the program's folders follows
the table of allowed dependencies in docs/architecture.md.

The table is the one source of truth: its rows are read from the section
between the markers "<!-- layers -->" and "<!-- /layers -->", one row per
folder, as `| folder | folder, folder, ... |` ("-" for none). A file belongs
to its most specific row (viewer/gtk/x.cpp to viewer/gtk, not viewer), and so
does an included path. A folder may always include itself.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DOC = os.path.join(ROOT, "docs", "architecture.md")
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table():
    try:
        text = open(DOC, encoding="utf-8").read()
    except OSError as e:
        sys.exit(f"check_layers: cannot read {DOC}: {e}")
    match = re.search(r"<!-- layers -->(.*?)<!-- /layers -->", text, re.S)
    if not match:
        sys.exit(f"check_layers: {DOC} has no <!-- layers --> table")
    allowed = {}
    for line in match.group(1).splitlines():
        cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not cells[0] or set(cells[0]) <= set("-: ") or cells[0].lower() == "folder":
            continue
        folder = cells[0].rstrip("/")
        targets = {t.strip().strip("`").rstrip("/") for t in cells[1].split(",")} - {"", "-"}
        if folder in allowed:
            sys.exit(f"check_layers: {DOC}: folder {folder} has two rows")
        allowed[folder] = targets
    if not allowed:
        sys.exit(f"check_layers: the table in {DOC} has no rows")
    for folder, targets in allowed.items():
        for target in targets - set(allowed):
            sys.exit(f"check_layers: {DOC}: row {folder} names {target}, which has no row")
    return allowed


def owner(path, folders):
    """The most specific folder of the table that holds `path`."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    allowed = read_table()
    tops = sorted({f.split("/")[0] for f in allowed})
    broken = []
    for top in tops:
        for base, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(base, name)
                rel = os.path.relpath(full, ROOT).replace(os.sep, "/")
                mine = owner(rel, allowed)
                with open(full, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        theirs = owner(match.group(1), allowed)
                        if theirs is None or theirs == mine or theirs in allowed[mine]:
                            continue
                        broken.append(f"{rel}:{number}: {mine}/ may not include {theirs}/ "
                                      f"(\"{match.group(1)}\"; {mine}/ may include: "
                                      f"{', '.join(sorted(allowed[mine])) or 'nothing'})")
    for line in broken:
        print(line)
    if broken:
        print(f"check_layers: {len(broken)} include(s) break the layers of docs/architecture.md")
        return 1
    print("check_layers: every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
