#!/usr/bin/env python3
"""Checks that a program or a presentation asks the dynamic loader only for
what the README promises a visitor's machine has.

Usage: check_needed.py FILE...

The README's table "What a presentation needs on the visitor's machine"
(between the markers "<!-- needs -->" and "<!-- /needs -->") is the one
source of truth. Its rows say who asks (`program`, or `window` for the
window module the program carries in its section "quillora_window"), the
libraries in backticks, and the newest symbol versions asked for
(`GLIBC_2.34`). For every FILE this checks, with readelf:
  - every NEEDED entry of the program is a library of a `program` row;
  - every NEEDED entry of the window module is one of a `program` or a
    `window` row;
  - every symbol version either asks for is named in the table, at most the
    version written there.
It prints one line per file and exits 1 naming whatever lies outside.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
README = os.path.join(ROOT, "README.md")
MODULE_SECTION = "quillora_window"
LIBRARY = re.compile(r"^(lib[\w.+-]*\.so(\.\d+)*|ld-linux[\w.-]*\.so\.\d+)$")
VERSION = re.compile(r"^(.*?)_(\d+(?:[._]\d+)*)$")


def fail(message):
    sys.exit("check_needed: " + message)


def version_key(text):
    return tuple(int(p) for p in re.split(r"[._]", text))


def read_table(path=README):
    """({'program': set, 'window': set}, {version prefix: newest allowed})"""
    try:
        text = open(path, encoding="utf-8").read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    match = re.search(r"<!-- needs -->(.*?)<!-- /needs -->", text, re.S)
    if not match:
        fail("%s has no <!-- needs --> table" % path)
    libraries = {"program": set(), "window": set()}
    floors = {}
    for line in match.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or cells[0] not in libraries:
            continue
        for name in re.findall(r"`([^`]+)`", cells[1]):
            if LIBRARY.match(name):
                libraries[cells[0]].add(name)
        for name in re.findall(r"`([^`]+)`", cells[2]):
            found = VERSION.match(name)
            if found:
                floors[found.group(1)] = found.group(2)
    if not libraries["program"]:
        fail("the table in %s names no library of the program" % path)
    return libraries, floors


def readelf(args, path):
    result = subprocess.run(["readelf", *args, path], capture_output=True, text=True)
    if result.returncode != 0:
        fail("readelf %s %s: %s" % (" ".join(args), path, result.stderr.strip()))
    return result.stdout


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf(["-d", "-W"], path))


def versions(path):
    """{library: {version names}} from the version needs section."""
    asked, current = {}, None
    for line in readelf(["-V", "-W"], path).splitlines():
        file_match = re.search(r"\bFile: (\S+)", line)
        if file_match:
            current = file_match.group(1)
            continue
        name_match = re.search(r"\bName: (\S+)", line)
        if name_match and current:
            asked.setdefault(current, set()).add(name_match.group(1))
    return asked


def module_bytes(path):
    """The window module carried in the program's section, or None."""
    for line in readelf(["-S", "-W"], path).splitlines():
        fields = line.replace("[", " ").replace("]", " ").split()
        if len(fields) >= 6 and fields[1] == MODULE_SECTION:
            offset, size = int(fields[4], 16), int(fields[5], 16)
            with open(path, "rb") as f:
                f.seek(offset)
                data = f.read(size)
            if len(data) != size or not data.startswith(b"\x7fELF"):
                fail("%s: the section %s holds no ELF module" % (path, MODULE_SECTION))
            return data
    return None


def version_faults(path, floors):
    faults = []
    for library, names in sorted(versions(path).items()):
        for name in sorted(names):
            found = VERSION.match(name)
            if not found:
                continue
            prefix, number = found.groups()
            if prefix not in floors:
                faults.append("%s asks %s for %s, a version the table does not name" % (path, library, name))
            elif version_key(number) > version_key(floors[prefix]):
                faults.append("%s asks %s for %s, newer than %s_%s" % (path, library, name, prefix, floors[prefix]))
    return faults


def check(path, libraries, floors):
    """The faults of one file, and a summary line."""
    faults = []
    program_needs = needed(path)
    for name in program_needs:
        if name not in libraries["program"]:
            faults.append("%s asks the loader for %s, which a stock desktop may lack" % (path, name))
    faults += version_faults(path, floors)
    summary = "%s: %s" % (path, ", ".join(program_needs))
    data = module_bytes(path)
    if data is not None:
        with tempfile.NamedTemporaryFile(suffix=".so") as module:
            module.write(data)
            module.flush()
            module_needs = needed(module.name)
            for name in module_needs:
                if name not in libraries["program"] | libraries["window"]:
                    faults.append("%s: its window module asks the loader for %s, outside the window's libraries"
                                  % (path, name))
            faults += [f.replace(module.name, path + " (window module)") for f in version_faults(module.name, floors)]
        summary += "; window: " + ", ".join(module_needs)
    return faults, summary


def main():
    if len(sys.argv) < 2:
        fail("usage: check_needed.py FILE...")
    libraries, floors = read_table()
    faults = []
    for path in sys.argv[1:]:
        if not os.path.isfile(path):
            fail("no such file: %s" % path)
        file_faults, summary = check(path, libraries, floors)
        faults += file_faults
        print(summary)
    for fault in faults:
        print("check_needed: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
