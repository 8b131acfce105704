"""End-to-end checks of a fast start and of searches that reuse the pages
read before: the command-line operations start without the window's
libraries, the window still opens from the program's own file, and the
window's later searches test the kept pages in memory and find what the
command-line search finds."""
import os

from e2e_support import Viewer, choose_all_text, compile_site, poll
from e2e_support import run as tool


def log_lines(v, pattern):
    v.log.flush()
    with open(v.log.name, errors="replace") as f:
        return [line for line in f if pattern in line]


def make_site(root):
    os.makedirs(root)
    pages = {
        "index.htm": ("Speed Home", "welcome to the lighthouse keeper's log"),
        "one.htm": ("Speed One", "the lighthouse lamp is lit at dusk"),
        "two.htm": ("Speed Two", "<b>light</b>house and harbour"),
        "three.htm": ("Speed Three", "nothing about the sea"),
        "four.htm": ("Hidden Four", "lighthouse <META name=\"ROBOTS\" content=\"NOINDEX\">"),
    }
    for name, (title, body) in pages.items():
        with open(os.path.join(root, name), "w") as f:
            f.write("<html><head><title>%s</title></head><body>%s</body></html>\n" % (title, body))
    return os.path.join(root, "index.htm")


def cli_titles(binary, presentation, term, mode):
    return [line.split("\t")[0] for line in tool([binary, "--search", presentation, term, mode]).stdout.splitlines()]


def run(ctx):
    c = ctx.c
    # No library of the window is linked at start: only the loader, the C
    # and C++ libraries, SQLite, curl and theirs.
    libraries = tool(["ldd", ctx.binary]).stdout
    window_libraries = [line.split()[0] for line in libraries.splitlines()
                        if any(name in line for name in ("libgtk", "libwebkit", "libjavascriptcore", "libgdk"))]
    c.check("the program starts without the window's libraries", not window_libraries, str(window_libraries))

    root = os.path.join(ctx.work, "speed-site")
    page = make_site(root)
    store = os.path.join(ctx.work, "speed-store.db")
    presentation = os.path.join(ctx.work, "speed.run")
    compile_site(ctx.binary, page, presentation, store)

    # The titles search reads every page (the site does not optimise its
    # searches): the first search keeps them, the second tests them in memory.
    first = cli_titles(ctx.binary, presentation, "Speed", "--titles")
    second = cli_titles(ctx.binary, presentation, "speed t", "--titles")
    c.check("the command-line search finds the pages", len(first) == 4 and len(second) == 2, str((first, second)))
    v = Viewer(presentation, store, ctx.work, "speed1")
    try:
        c.check("the window opens from the presentation's own file", v.wait_title("Speed Home"))
        ok = v.activate("search", "[<'Speed'>]") and poll(lambda: log_lines(v, "search ended: %d hits" % len(first)), 20)
        c.check("the first search in the window finds the command line's hits", bool(ok))
        ok = v.activate("search", "[<'speed t'>]") and poll(
            lambda: log_lines(v, "search ended: %d hits of 5 pages; 5 tested in memory" % len(second)), 20)
        c.check("a later search tests the kept pages in memory and finds the same hits", bool(ok),
                "".join(log_lines(v, "search ended")))
    finally:
        v.stop()

    # The full-text index the compile stored rules out the pages without the
    # term's letter triples: a first all-text search tests only the page
    # that holds it.
    harbour = cli_titles(ctx.binary, presentation, "harbour", "--all-text")
    v = Viewer(presentation, store, ctx.work, "speed2")
    try:
        ended = "search ended: 1 hits of 5 pages; 0 tested in memory; 4 ruled out by the stored index"
        ok = (v.wait_title("Speed Home") and choose_all_text(v, "Speed Home") and
              v.activate("search", "[<'harbour'>]") and poll(lambda: log_lines(v, ended), 20))
        c.check("an all-text search reads only the pages the stored index leaves", bool(ok) and len(harbour) == 1,
                "".join(log_lines(v, "search ended")) + str(harbour))
    finally:
        v.stop()
