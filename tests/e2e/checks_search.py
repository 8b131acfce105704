"""End-to-end checks of the search panel: a result opened in a frame gets
the term marked in that frame, and stop-search ends a long search with the
results found so far while the window keeps answering."""
import os
import re
import shutil
import signal
import subprocess

from checks_sidebar import SideBar
from e2e_support import CYAN, Viewer, choose_all_text, click_at, compile_site, find_colour, log_lines, poll

TERM = "quokkafold"
# The side bar is found by where the green page begins.
GREEN_PAGE = '<html><head><title>%s</title></head><body style="margin:0;background:#00ff00">%s</body></html>\n'


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def frames_site(root):
    """A frameset whose content frame is named "main"; the term is only in
    found.htm (its title and twice in its text), so every mark is there."""
    write(os.path.join(root, "index.htm"),
          '<html><head><title>Search Frames</title></head>'
          '<frameset cols="160,*"><frame name="menu" src="menu.htm"><frame name="main" src="start.htm">'
          '</frameset></html>\n')
    write(os.path.join(root, "menu.htm"), GREEN_PAGE % ("Menu", "menu"))
    write(os.path.join(root, "start.htm"),
          GREEN_PAGE % ("Start", "nothing here yet"))
    write(os.path.join(root, "found.htm"),
          '<html><head><title>Quokkafold notes</title></head><body style="margin:0;background:#00ffff">'
          '<p>the %s is here</p><p>and a second %s</p></body></html>\n' % (TERM, TERM))
    return os.path.join(root, "index.htm")


def check_mark_in_frame(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "search-frames")
    presentation = os.path.join(ctx.work, "search-frames.bin")
    compile_site(ctx.binary, frames_site(root), presentation, ctx.compile_store, ["ebTargetFrame=main"])
    v = Viewer(presentation, os.path.join(ctx.work, "search-frames.db"), ctx.work, "search-frames")
    try:
        v.wait_title("Search Frames")
        bar = SideBar()
        c.check("a titles search finds the framed page",
                v.activate("search", "[<'%s'>]" % TERM) and bar.wait_shown() and
                poll(lambda: log_lines(v, "search ended: 1 hits"), 20))
        top = bar.tree_top(v, "Search Frames")
        c.check("its result opens in the target frame, the frameset stays",
                top is not None and click_at(top[0] + 20, top[1] + 8) and find_colour(CYAN, 10) is not None and
                bool(log_lines(v, "frame 'main'")) and v.window("Search Frames"), str(top))
        marked = lambda: log_lines(v, "search term marked in " + os.path.join(root, "found.htm").lower())
        c.check("the term is marked in the page in the frame: both matches",
                poll(marked, 10) and poll(lambda: log_lines(v, "find: 2 matches"), 10),
                "".join(log_lines(v, "find:") + log_lines(v, "search term marked")))
    finally:
        v.stop()


def big_site(root, pages):
    """Pages of 8 MB that compress to almost nothing, each with the term at
    its end: every page is a hit, and expanding one takes a while."""
    filler = "tea leaf harbour lane " * 360000
    write(os.path.join(root, "index.htm"), "<html><head><title>Big Home</title></head><body>home</body></html>\n")
    for i in range(pages):
        write(os.path.join(root, "p%02d.htm" % i),
              "<html><head><title>Big %02d</title></head><body><p>%s %s</p></body></html>\n" % (i, filler, TERM))
    return os.path.join(root, "index.htm")


def check_stop(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "search-big")
    presentation = os.path.join(ctx.work, "search-big.bin")
    pages = 60
    compile_site(ctx.binary, big_site(root, pages), presentation, ctx.compile_store)
    shutil.rmtree(root)  # some 500 MB, all inside the presentation now
    v = Viewer(presentation, os.path.join(ctx.work, "search-big.db"), ctx.work, "search-big")
    try:
        v.wait_title("Big Home")
        # Stop as soon as the first result is in: the search has dozens of
        # pages of 8 MB still to read.
        started = (choose_all_text(v, "Big Home") and v.activate("search", "[<'%s'>]" % TERM) and
                   poll(lambda: log_lines(v, "search started: '%s' mode 2" % TERM), 10) and
                   poll(lambda: log_lines(v, "search hit:"), 60, 0.02))
        stopped = bool(started) and v.activate("stop-search")
        ended = poll(lambda: log_lines(v, "search ended:"), 60)
        line = ended[0] if ended else ""
        m = re.search(r"search ended: (\d+) hits of (\d+) pages", line)
        hits = int(m.group(1)) if m else -1
        c.check("stop-search ends a running search of all text, which says it stopped",
                stopped and ", stopped" in line, line or "no end in the log")
        c.check("the stopped search keeps the results found so far",
                0 < hits < pages and len(log_lines(v, "search hit:")) == hits, "%d of %d" % (hits, pages))
        # The window answered the stop while the search ran, and answers now.
        c.check("the window stays responsive: a new search runs to its end",
                v.activate("search", "[<'%s'>]" % TERM) and
                poll(lambda: log_lines(v, "search ended: %d hits" % pages), 120) and v.alive())
    finally:
        v.stop()


def many_pages_site(root, pages):
    """Small pages that all hold the term: a search of all text reports a
    hit and a step of progress for each, faster than a stopped window
    could take them."""
    write(os.path.join(root, "index.htm"), "<html><head><title>Many Home</title></head><body>home</body></html>\n")
    for i in range(pages):
        write(os.path.join(root, "m%05d.htm" % i),
              "<html><head><title>Many %05d</title></head><body><p>%s</p></body></html>\n" % (i, TERM))
    return os.path.join(root, "index.htm")


def check_signal_during_search(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "search-many")
    presentation = os.path.join(ctx.work, "search-many.bin")
    compile_site(ctx.binary, many_pages_site(root, 12000), presentation, ctx.compile_store)
    shutil.rmtree(root)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        tmp = os.path.join(ctx.work, "search-many-tmp-%d" % sig)
        os.makedirs(tmp, exist_ok=True)
        v = Viewer(presentation, os.path.join(ctx.work, "search-many.db"), ctx.work, "search-many-%d" % sig,
                   tmpdir=tmp)
        try:
            v.wait_title("Many Home")
            started = (choose_all_text(v, "Many Home") and v.activate("search", "[<'%s'>]" % TERM) and
                       poll(lambda: log_lines(v, "search hit:"), 60, 0.02))
            listed = len(log_lines(v, "search hit:"))
            v.proc.send_signal(sig)
            try:
                v.proc.wait(10)
                ended = True
            except subprocess.TimeoutExpired:
                ended = False
            # The signal is handled between two slices of the hits the search
            # queued, not after all of them.
            after = len(log_lines(v, "search hit:")) - listed
            c.check("%s during a search of all text ends the viewer at once, its temporary folder gone"
                    % signal.Signals(sig).name,
                    bool(started) and ended and os.listdir(tmp) == [] and after <= 1000,
                    "started %s, ended %s, left %s, %d hits listed after the signal"
                    % (bool(started), ended, os.listdir(tmp), after))
        finally:
            v.stop()


def run(ctx):
    check_mark_in_frame(ctx)
    check_stop(ctx)
    check_signal_during_search(ctx)
