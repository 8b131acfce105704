#!/usr/bin/env python3
"""End-to-end checks of the viewer window, run by run_e2e.sh inside a private
X server and D-Bus session. The checks of this file come first; then every
module tests/e2e/checks_*.py runs in name order, each through its run(ctx)."""
import argparse
import glob
import importlib
import os
import re
import shutil
import signal
import sys
import time

from e2e_support import (BLUE, BROWN, CYAN, GREEN, MAGENTA, NAVY, ORANGE, PURPLE, RED, TEAL, Checks, Shot, Viewer,
                         click_colour, compile_site, find_colour, poll, run, stored_font_size, write_bmp, yellow_width)


class Context:
    """What every group of checks gets: the program, a private work folder,
    a copy of the e2e site, the compile store and the list of results."""

    def __init__(self, binary, work, site, page, demo, compile_store, checks):
        self.binary, self.work, self.site, self.page, self.demo = binary, work, site, page, demo
        self.compile_store, self.c = compile_store, checks


def run_check_modules(ctx):
    here = os.path.dirname(os.path.abspath(__file__))
    # E2E_ONLY=checks_a,checks_b runs just those groups (after the base checks).
    only = [n for n in os.environ.get("E2E_ONLY", "").split(",") if n]
    for path in sorted(glob.glob(os.path.join(here, "checks_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if only and name not in only:
            continue
        print("== %s" % name, flush=True)
        try:
            importlib.import_module(name).run(ctx)
        except Exception as e:  # one broken group must not hide the others' results
            ctx.c.check("%s ran to the end" % name, False, repr(e))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--site", required=True)
    ap.add_argument("--demo")
    a = ap.parse_args()
    work, page = a.work, os.path.realpath(a.site)
    site = os.path.join(work, "site")
    shutil.copytree(os.path.dirname(page), site)
    page = os.path.join(site, os.path.basename(page))
    compile_store = os.path.join(work, "compile.db")
    c = Checks()

    plain = os.path.join(work, "plain.bin")
    compile_site(a.binary, page, plain, compile_store)
    run_store = os.path.join(work, "run.db")

    # Start, links, archive content, D-Bus actions, hash command, font size.
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    v = Viewer(plain, run_store, work, "plain", tmpdir=tmp)
    try:
        wid = v.wait_title("E2E Home")
        c.check("opens at the home page, window title is the page title", wid)
        c.check("image and style sheet from the archive are applied",
                find_colour(GREEN) and find_colour(RED) and find_colour(BLUE))
        c.check("a picture stored uncompressed is streamed from the presentation", find_colour(NAVY))
        if wid:
            x, y, w, h = v.geometry(wid)
            shot = Shot()
            c.check("menu and tool bar shown by default", shot.pixel(x + 3, y + 3) != BLUE)
        base = yellow_width()
        c.check("link click opens the linked page", click_colour(BLUE) and v.wait_title("E2E Page Two"))
        c.check("relative link from a page below", click_colour(TEAL) and v.wait_title("E2E Page Three"))
        c.check("back through D-Bus", v.activate("back") and v.wait_title("E2E Page Two"))
        c.check("#QLBACK link goes back", click_colour(MAGENTA) and v.wait_title("E2E Home"))
        click_colour(BLUE)
        v.wait_title("E2E Page Two")
        c.check("home through D-Bus", v.activate("home") and v.wait_title("E2E Home"))
        c.check("font-size 4 through D-Bus enlarges the text",
                base > 0 and v.activate("font-size", "[<4>]") and poll(lambda: yellow_width() >= base * 1.3, 15),
                "base width %d" % base)
        c.check("font size 4 is stored", poll(lambda: stored_font_size(run_store) == 4, 10))

        # An archived document is extracted into the private temporary folder
        # and handed to the system; the page stays.
        def extracted():
            return [os.path.join(d, f) for d, _, files in os.walk(tmp) for f in files if f == "manual.pdf"]
        c.check("archived PDF is extracted for its program, the page stays",
                click_colour(BROWN) and poll(extracted, 10) and v.window("E2E Home"))

        # A link with a target opens the page in a second copy of the program.
        c.check("target=_blank opens a second instance on the page",
                click_colour(ORANGE) and v.wait_title("E2E Page Three") and v.window("E2E Home"))
        second = v.window_pid("E2E Page Three")
        if second and second != v.proc.pid:
            os.kill(second, signal.SIGTERM)
            poll(lambda: not v.window("E2E Page Three"), 10)
    finally:
        v.stop()
    c.check("temporary files are gone after the program ends", poll(lambda: not os.listdir(tmp), 10),
            str(os.listdir(tmp)))

    v = Viewer(plain, run_store, work, "plain2")
    try:
        c.check("second start opens", v.wait_title("E2E Home"))
        c.check("stored font size applied at the next start",
                base > 0 and poll(lambda: yellow_width() >= base * 1.3, 15))
    finally:
        v.stop()

    # A presentation without menu, tool bar and status bar.
    bare = os.path.join(work, "bare.bin")
    compile_site(a.binary, page, bare, compile_store, ["cbMenu=cbUnchecked", "cbCoolBar=cbUnchecked",
                                                        "cbStatusBar=cbUnchecked"])
    v = Viewer(bare, os.path.join(work, "bare.db"), work, "bare")
    try:
        wid = v.wait_title("E2E Home")
        ok = False
        if wid and find_colour(BLUE):
            def page_fills_window():
                x, y, w, h = v.geometry(wid)
                shot = Shot()
                return shot.pixel(x + 3, y + 3) == BLUE and shot.pixel(x + 3, y + h - 3) == GREEN
            ok = poll(page_fills_window, 10)
        c.check("no menu, tool bar or status bar when compiled without them", ok)
    finally:
        v.stop()

    # Kiosk mode: the splash screen stays for its time before the first page
    # opens; the close request is refused; the exit command ends it.
    kiosk = os.path.join(work, "kiosk.bin")
    splash = os.path.join(site, "splash.bmp")
    write_bmp(splash, 240, 160, CYAN)
    compile_site(a.binary, page, kiosk, compile_store, ["cbMenu=cbChecked", "cbCoolBar=cbChecked",
                                                         "cbStatusBar=cbChecked", "rbNormal=False", "rbClean=True",
                                                         "ebSplashScreen=" + splash, "ebSecs=3"])
    v = Viewer(kiosk, os.path.join(work, "kiosk.db"), work, "kiosk")
    try:
        c.check("kiosk splash screen is up before the first page opens",
                find_colour(CYAN) and not v.window("E2E Home"))
        wid = v.wait_title("E2E Home")
        c.check("kiosk presentation opens after its splash screen", wid and not Shot().bbox(CYAN))
        v.activate("close")
        time.sleep(1.5)  # give a wrongly accepted close the time to end the program
        c.check("kiosk mode refuses to close", v.alive() and v.window("E2E Home"))
        c.check("#QLEXIT ends the kiosk presentation",
                click_colour(PURPLE) and poll(lambda: not v.alive(), 15))
    finally:
        v.stop()

    # Authoring mode: the program itself (no presentation) shows the local
    # site through the scheme and reopens the last page at the next start.
    author_store = os.path.join(work, "author.db")
    v = Viewer(a.binary, author_store, work, "author", args=[page])
    try:
        c.check("authoring mode shows a local site", v.wait_title("E2E Home") and find_colour(RED))
        c.check("authoring mode follows links on disk", click_colour(BLUE) and v.wait_title("E2E Page Two"))
        c.check("close action ends the authoring window", v.activate("close") and poll(lambda: not v.alive(), 15))
    finally:
        v.stop()
    v = Viewer(a.binary, author_store, work, "author2")
    try:
        c.check("authoring mode reopens the last page", v.wait_title("E2E Home"))
    finally:
        v.stop()

    # The demo site opens at its home page.
    if a.demo and os.path.exists(a.demo):
        demo_site = os.path.join(work, "demo")
        shutil.copytree(os.path.dirname(os.path.realpath(a.demo)), demo_site)
        demo = os.path.join(work, "demo.bin")
        compile_site(a.binary, os.path.join(demo_site, os.path.basename(a.demo)), demo, compile_store)
        v = Viewer(demo, os.path.join(work, "demo.db"), work, "demo")
        try:
            title = run(["grep", "-o", "<title>[^<]*</title>", a.demo]).stdout.strip()
            title = re.sub(r"</?title>", "", title)
            c.check("demo site opens at its home page", title and v.wait_title(title))
        finally:
            v.stop()

    run_check_modules(Context(a.binary, work, site, page, a.demo, compile_store, c))

    if c.failed:
        print("e2e: %d check(s) failed; logs in %s" % (len(c.failed), work))
        for log in sorted(glob.glob(os.path.join(work, "*.log"))):
            if os.path.basename(log) != "xvfb.log":
                print("---- %s (quillora lines)" % os.path.basename(log))
                with open(log) as f:
                    print("".join(line for line in f if "quillora" in line)[-3000:])
        return 1
    print("e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
