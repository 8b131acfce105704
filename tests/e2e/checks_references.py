"""A site whose page loads its style sheet from a sibling folder and shows a
picture that was never made: the compile's report names the folder to add
and the broken link (on the command line and in the progress window),
--strict fails, the presentation's status bar says what was not found, and
once the folder is added the page is styled."""
import os

from e2e_support import ORANGE, Viewer, find_colour, log_text, poll
from e2e_support import run as run_command


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def run(ctx):
    c = ctx.c
    base = os.path.join(ctx.work, "references")
    site, common = os.path.join(base, "site"), os.path.join(base, "common")
    page = os.path.join(site, "index.htm")
    write(page, '<html><head><title>E2E References</title>'
                '<link rel="stylesheet" href="../common/site.css"></head><body style="margin:0">'
                '<div class="box" style="position:absolute; left:20px; top:20px; width:200px; height:120px"></div>'
                '<img src="img/missing.png" style="position:absolute; left:20px; top:200px" width="8" height="8">'
                '</body></html>\n')
    write(os.path.join(common, "site.css"), ".box { background: #ff8000 }\n")
    store = os.path.join(base, "references.db")
    env = dict(os.environ, QUILLORA_STORE=store)
    without, window, added = (os.path.join(base, name) for name in ("without.run", "window.run", "added.run"))
    folder_line = "  %s (1 file)" % common
    broken_line = "  img/missing.png, referred to by 1 file: index.htm"

    r = run_command([ctx.binary, "--compile", page, "--output", without, "--strict", "--quiet"], env=env, timeout=300)
    c.check("references: --compile --strict fails when the pages refer to files it leaves out, and still writes",
            r.returncode == 3 and os.path.exists(without), "%d %s" % (r.returncode, r.stderr))
    c.check("references: --compile names the folder to add and the broken link",
            folder_line in r.stderr and "DirList+=FOLDER" in r.stderr and broken_line in r.stderr, r.stderr)

    v = Viewer(ctx.binary, store, base, "references-authoring", args=[page])
    try:
        c.check("references: the authoring window shows the page", v.wait_title("E2E References", 30.0))
        mark = len(log_text(v))
        v.activate("compile", "[<%r>]" % window)
        done = poll(lambda: "compile done: " + window in log_text(v)[mark:], 120.0)
        told = log_text(v)[mark:]
        c.check("references: the progress window shows the folder to add and the broken link",
                done and "compile report: " + folder_line in told and "compile report: " + broken_line in told,
                told[-1200:])
    finally:
        v.stop()

    v = Viewer(without, store, base, "references-viewer")
    try:
        c.check("references: the presentation without the folder opens", v.wait_title("E2E References", 30.0))
        c.check("references: the status bar says that the page's picture was not found",
                poll(lambda: "status bar: 未找到: img/missing.png" in log_text(v), 20.0), log_text(v)[-1200:])
        c.check("references: without the folder the page is unstyled", not find_colour(ORANGE, 3.0))
    finally:
        v.stop()

    r = run_command([ctx.binary, "--set-options", page, "DirList+=" + common], env=env)
    c.check("references: the folder is added to the additional folders", r.returncode == 0, r.stdout + r.stderr)
    r = run_command([ctx.binary, "--compile", page, "--output", added, "--quiet"], env=env, timeout=300)
    c.check("references: with the folder added only the broken link is reported",
            r.returncode == 0 and "outside what is stored" not in r.stderr and broken_line in r.stderr, r.stderr)
    v = Viewer(added, store, base, "references-added")
    try:
        c.check("references: with the folder added the page is styled",
                v.wait_title("E2E References", 30.0) and find_colour(ORANGE, 20.0))
    finally:
        v.stop()
