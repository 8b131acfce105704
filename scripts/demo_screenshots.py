#!/usr/bin/env python3
"""Takes the screenshots of the demo that the metainfo shows in software
centres: docs/screenshots/demo-home.png (the demo's home page) and
demo-search.png (a full-text search for "green" with its first result open and
the word marked). The demo is compiled as run-demo.sh compiles it and runs on
a private X server of 1024x768 with a private D-Bus session; the window fills
the screen, in the default theme. optipng, when installed, makes the files
smaller.

Usage: scripts/demo_screenshots.py [PROGRAM]   (default: build/quillora)
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(REPO, "docs", "screenshots")
WIDTH, HEIGHT = 1024, 768
TITLE = "Harbour Lane Tea Company"
TERM, HITS = "green", 3


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def wait(what, predicate, timeout=60.0):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            sys.exit("demo_screenshots: gave up waiting for " + what)
        time.sleep(0.2)


def capture(wid):
    """The window as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def settled(wid):
    """Waits until two captures half a second apart are the same: the page
    has drawn its pictures and fonts, and no animation is under way."""
    last = [None]

    def same():
        time.sleep(0.5)
        now = capture(wid)
        same, last[0] = now == last[0], now
        return same

    wait("a still window", same)


def save(wid, name):
    final = os.path.join(OUT, name)
    temp = final + ".tmp.png"
    subprocess.run(["import", "-window", wid, "-strip", temp], check=True)
    if shutil.which("optipng"):
        subprocess.run(["optipng", "-quiet", "-o5", temp], check=True)
    os.replace(temp, final)
    print("demo_screenshots: %s, %d bytes" % (final, os.path.getsize(final)))


class Demo:
    def __init__(self, program, work):
        self.presentation = os.path.join(work, "quillora-demo")
        env = dict(os.environ, QUILLORA_STORE=os.path.join(work, "compile.db"))
        r = run([os.path.join(REPO, "scripts", "compile-demo.sh"), program, self.presentation], env=env)
        if r.returncode != 0:
            sys.exit("demo_screenshots: the demo does not compile:\n" + r.stdout + r.stderr)
        self.log_path = os.path.join(work, "demo.log")
        self.log = open(self.log_path, "w")
        env = dict(os.environ, QUILLORA_STORE=os.path.join(work, "run.db"), G_MESSAGES_DEBUG="quillora")
        self.proc = subprocess.Popen([self.presentation], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.bus = "org.quillora.Quillora.p%d" % self.proc.pid
        self.path = "/org/quillora/Quillora/p%d/window/1" % self.proc.pid

    def logged(self, pattern):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return re.search(pattern, f.read())

    def visible(self):
        """The program's windows on screen that carry a title."""
        r = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "."])
        return r.stdout.split()

    def activate(self, action, parameter):
        r = run(["gdbus", "call", "--session", "--dest", self.bus, "--object-path", self.path, "--method",
                 "org.gtk.Actions.Activate", action, parameter, "{}"])
        if r.returncode != 0:
            sys.exit("demo_screenshots: action %s: %s" % (action, r.stderr))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def results_top(demo):
    """The first row of the search results: the top of the list the window
    logged last (the window lies at the screen's corner)."""
    with open(demo.log_path, encoding="utf-8", errors="replace") as f:
        places = re.findall(r"title list at (-?\d+),(-?\d+) ", f.read())
    return int(places[-1][1]) if places else None


def take(program, work):
    demo = Demo(program, work)
    try:
        titled = lambda: run(["xdotool", "search", "--name", "^%s$" % re.escape(TITLE)]).stdout.split()
        wid = wait("the home page", titled)[0]
        # The splash screen is a window of its own over the main window.
        wait("the splash screen to go", lambda: demo.visible() == [wid])
        run(["xdotool", "windowmove", wid, "0", "0"])
        run(["xdotool", "windowsize", wid, str(WIDTH), str(HEIGHT)])
        wait("the window's new size", lambda: capture(wid)[:2] == (WIDTH, HEIGHT))
        # Away from links and buttons, which light up under the pointer.
        run(["xdotool", "mousemove", str(WIDTH - 1), str(HEIGHT - 1)])
        settled(wid)
        save(wid, "demo-home.png")

        # A search of all text: the panel opens with the focus in the
        # term's field; Tab leads to the kind of search, whose third entry
        # is all text.
        demo.activate("sidebar", "[<'search'>]")
        wait("the search panel", lambda: demo.logged(r"action sidebar search"))
        run(["xdotool", "windowfocus", "--sync", wid])
        run(["xdotool", "key", "--window", wid, "Tab", "Down", "Down"])
        demo.activate("search", "[<'%s'>]" % TERM)
        # No title holds the word: only a search of all text finds it.
        ended = wait("the search", lambda: demo.logged(r"search ended: (\d+) hits.*"))
        if int(ended.group(1)) != HITS:
            sys.exit("demo_screenshots: not the full-text search's %d hits: %s" % (HITS, ended.group(0)))
        top = wait("the search results", lambda: results_top(demo))
        run(["xdotool", "mousemove", "60", str(top + 10), "click", "1"])
        wait("the word marked in the first result", lambda: demo.logged(r"search term marked in "))
        run(["xdotool", "mousemove", str(WIDTH - 1), str(HEIGHT - 1)])
        settled(wid)
        save(wid, "demo-search.png")
    finally:
        demo.stop()


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build", "quillora"))
    if os.environ.get("DEMO_SCREENSHOTS_WORK"):  # the second stage, inside the X server and bus
        take(program, os.environ["DEMO_SCREENSHOTS_WORK"])
        return
    for tool in ("Xvfb", "xdotool", "import", "gdbus", "dbus-run-session"):
        if not shutil.which(tool):
            sys.exit("demo_screenshots: %s is missing (scripts/install-deps.sh test)" % tool)
    with tempfile.TemporaryDirectory(prefix="quillora-screenshots.") as work:
        display = 90
        while os.path.exists("/tmp/.X%d-lock" % display) or os.path.exists("/tmp/.X11-unix/X%d" % display):
            display += 1
        xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten",
                                 "tcp", "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            env = dict(os.environ, DISPLAY=":%d" % display, NO_AT_BRIDGE="1", GTK_USE_PORTAL="0", GTK_A11Y="none",
                       DEMO_SCREENSHOTS_WORK=work)
            # The default look, whatever this desktop has chosen.
            for name in ("GTK_THEME", "GDK_SCALE", "GDK_DPI_SCALE", "XDG_CONFIG_HOME"):
                env.pop(name, None)
            env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
            wait("the X server", lambda: run(["xdotool", "getdisplaygeometry"], env=env).returncode == 0, 20)
            r = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), program], env=env)
        finally:
            xvfb.terminate()
            xvfb.wait()
    return r.returncode


if __name__ == "__main__":
    sys.exit(main())
