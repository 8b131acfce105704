"""--extract-all: a compiled site comes back out as a folder that any web
server can serve. The e2e site (with a file named in capitals and an
additional folder beside it) and the demo site are compiled, extracted, and
the extracted trees compared with the source files byte for byte and name
for name, capitals included (Fonts/Face.WOFF stays Fonts/Face.WOFF); the
summary line counts them. No window is needed. Run by e2e_viewer.py through
run(ctx)."""
import os
import re
import shutil

from e2e_support import compile_site
from e2e_support import run as tool

SUMMARY = re.compile(r"^(\d+) files written \((\d+) bytes\) in (\d+) folders to (.*); "
                     r"(\d+) refused, (\d+) stored twice, (\d+) failed$")


def source_files(folders):
    """Path below the deepest folder holding them all -> bytes, as the
    compile stores them (hidden entries are left out)."""
    parent = os.path.commonpath(folders)
    files = {}
    for folder in folders:
        for d, dirs, names in os.walk(folder):
            dirs[:] = [n for n in dirs if not n.startswith(".")]
            for n in names:
                if n.startswith("."):
                    continue
                path = os.path.join(d, n)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, parent)] = f.read()
    return files


def extracted_files(root):
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            path = os.path.join(d, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def check_site(ctx, name, page, folders, options=()):
    c = ctx.c
    base = os.path.join(ctx.work, "extract-" + name)
    os.makedirs(base)
    presentation = os.path.join(base, name + ".bin")
    compile_site(ctx.binary, page, presentation, os.path.join(base, "compile.db"), options)
    out = os.path.join(base, "out")
    r = tool([ctx.binary, "--extract-all", presentation, out], timeout=300)
    c.check("%s: --extract-all ends with status 0 and says nothing on standard error" % name,
            r.returncode == 0 and r.stderr == "", "status %d: %s" % (r.returncode, r.stderr[-500:]))

    expected = source_files(folders)
    got = extracted_files(out)
    missing = sorted(set(expected) - set(got))
    extra = sorted(set(got) - set(expected))
    different = sorted(p for p in set(expected) & set(got) if expected[p] != got[p])
    c.check("%s: the extracted tree equals the site's files byte for byte (%d files)" % (name, len(expected)),
            expected and not missing and not extra and not different,
            "missing %s, extra %s, different %s" % (missing[:5], extra[:5], different[:5]))

    lines = r.stdout.strip().splitlines()
    m = SUMMARY.match(lines[-1]) if lines else None
    folders_below = {os.path.dirname(p) for p in expected}
    all_folders = set()
    for f in folders_below:
        while f:
            all_folders.add(f)
            f = os.path.dirname(f)
    c.check("%s: the summary counts the files, bytes and folders written, nothing refused" % name,
            m and (int(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4), m.group(5), m.group(6),
                   m.group(7)) == (len(expected), sum(len(b) for b in expected.values()), len(all_folders),
                                   out, "0", "0", "0"),
            r.stdout[-500:])
    return out


def run(ctx):
    c = ctx.c
    work = os.path.join(ctx.work, "extract-src")
    site = os.path.join(work, "site")
    shared = os.path.join(work, "shared")
    shutil.copytree(os.path.dirname(ctx.page), site)
    # Names in capitals come out as they were written.
    os.makedirs(os.path.join(shared, "Fonts"))
    with open(os.path.join(shared, "Fonts", "Face.WOFF"), "wb") as f:
        f.write(bytes(range(256)) * 40)
    with open(os.path.join(site, "ReadMe.TXT"), "w") as f:
        f.write("Read me\n")
    out = check_site(ctx, "site", os.path.join(site, os.path.basename(ctx.page)), [site, shared],
                     ["ebHiddenDirs=" + shared])
    c.check("site: the home page lies at its place below the folder that holds both",
            os.path.isfile(os.path.join(out, "site", os.path.basename(ctx.page)))
            and os.path.isfile(os.path.join(out, "shared", "Fonts", "Face.WOFF")))

    # Extracting again over the same folder replaces the files and keeps the
    # user's own.
    mine = os.path.join(out, "mine.txt")
    with open(mine, "w") as f:
        f.write("mine")
    with open(os.path.join(out, "site", "ReadMe.TXT"), "w") as f:
        f.write("changed")
    r = tool([ctx.binary, "--extract-all", os.path.join(ctx.work, "extract-site", "site.bin"), out], timeout=300)
    with open(os.path.join(out, "site", "ReadMe.TXT")) as f:
        again = f.read()
    c.check("a second extraction replaces the files and leaves others in the folder",
            r.returncode == 0 and again == "Read me\n" and os.path.isfile(mine)
            and not [n for d, _, names in os.walk(out) for n in names if n.startswith(".")],
            r.stdout + r.stderr)

    if ctx.demo and os.path.exists(ctx.demo):
        demo = os.path.join(work, "demo")
        shutil.copytree(os.path.dirname(os.path.realpath(ctx.demo)), demo)
        check_site(ctx, "demo", os.path.join(demo, os.path.basename(ctx.demo)), [demo])
