#!/usr/bin/python3
"""Do the pages of a presentation look as they do in a plain browser?

Picks pages of a site folder at random, shows each one twice on a private X
server, once in a bare WebKitGTK web view that loads it from a local HTTP
server (python3 -m http.server) and once in the compiled presentation, and
compares the two screenshots pixel by pixel.

    bench/compare_rendering.py SITE_FOLDER HOME_PAGE PRESENTATION \\
        [--sample 40] [--seed 1] [--out DIR] [--keep-equal]

    e.g.  bench/compare_rendering.py /usr/share/doc/python3.11/html index.html \\
              /work/trial/python311.run --out /tmp/compare-python

SITE_FOLDER must be the folder the presentation was compiled from, spelled as
it was then (the viewer's start page is "qv32pp:" + that absolute path), and
HOME_PAGE the home page inside it. The output folder gets, per differing page,
NAME.browser.png, NAME.viewer.png and NAME.diff.png (ImageMagick's red
marks), and report.txt; the last line printed is "N of M sampled pages
identical", preceded by the differing pages with their count of differing
pixels and the largest difference of one colour channel (1 is a rounding),
and by whether the home page, outside the sample unless drawn, matched (a
check of the set-up itself). Exit status 0 when every sampled page is
identical, 1 otherwise.

Needs (Debian 12): python3-gi gir1.2-gtk-3.0 gir1.2-webkit2-4.1 xvfb
imagemagick xdotool dbus. The tests of the program do not use this tool, so
the install script does not install them.

How it works, and why:
- Everything runs on its own Xvfb (the first free display from :90) inside
  dbus-run-session, with HOME and the XDG folders in a temporary folder and
  QUILLORA_STORE pointing there, so nothing of the user's is read or written.
- Where the viewer's web view lies in its window is found, not assumed: the
  viewer is started once on a page the presentation does not hold, which it
  answers with a white page of one line; the white area around the window's
  centre is the web view. The bare browser's web view is then made exactly
  that size, so that both lay the pages out at the same width.
- A page counts as shown when its screenshot no longer changes (four shots
  in a row, half a second apart, after at least one and a half seconds), so
  late web fonts, pictures and scripts are waited for. A page that differs
  gets a second viewer start; the report lists those that matched then.
- The mouse pointer is parked outside both windows: a pointer over a link
  would change its look in one screenshot and not the other.
- Both web views paint on the processor (WEBKIT_SKIA_ENABLE_CPU_RENDERING):
  painted through GL (Mesa's llvmpipe under Xvfb) the same page in the same
  program differs from one run to the next by about a thousand pixels at the
  edges of vector pictures (SVG), which would hide every real match.
- Scroll bars are classic ones (GTK_OVERLAY_SCROLLING=0): overlay bars flash
  up when a page loads and fade out slowly, so two shots seldom agree.
- The viewer's log (viewer.log in the output folder) carries its debug
  messages, among them the files a page asked for and the viewer did not find.
- Each page starts a fresh viewer with the page as its start page, so every
  page is seen from the top, unscrolled, as the bare browser shows it; the
  bare browser, too, is a new one with its own history per page, so that
  :visited links (the page itself, not the pages before) agree.
"""
import argparse
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

SCREEN = (1280, 1024)
SCHEME = "qv32pp:"
PLAIN_IN_URL = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._~!$&'()*+,;=:@")


# ---- Shared helpers ------------------------------------------------------

def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def archive_url(path):
    """The viewer's URL of a file, encoded as the viewer encodes it."""
    return SCHEME + "".join(chr(b) if b in PLAIN_IN_URL else "%%%02X" % b for b in path.encode("utf-8"))


def free_display():
    n = 90
    while os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
        n += 1
    return n


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Image:
    """Raw RGB pixels of a screenshot (a P6 PPM from ImageMagick)."""

    def __init__(self, data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                while data[pos:pos + 1] not in (b"\n", b""):
                    pos += 1
                continue
            start = pos
            while pos < len(data) and not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise RuntimeError("unexpected screenshot format")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:pos + 1 + self.width * self.height * 3]
        if len(self.pixels) != self.width * self.height * 3:
            raise RuntimeError("short screenshot")
        self.ppm = data[:pos + 1 + len(self.pixels)]

    def white(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i:i + 3] == b"\xff\xff\xff"

    def differing(self, other):
        """The count of pixels that differ, and the largest difference of
        one colour channel among them (1 is a rounding, 200 is another
        picture)."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height, 255
        a, b = self.pixels, other.pixels
        if a == b:
            return 0, 0
        count = largest = 0
        for i in range(0, len(a), 3):
            if a[i:i + 3] != b[i:i + 3]:
                count += 1
                largest = max(largest, abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
        return count, largest

    def save_png(self, path):
        tmp = path + ".tmp.png"
        subprocess.run(["convert", "ppm:-", tmp], input=self.ppm, check=True)
        os.replace(tmp, path)


def screenshot(x, y, w, h):
    data = run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                "-depth", "8", "ppm:-"], check=True).stdout
    return Image(data)


def park_pointer():
    run(["xdotool", "mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1)])


def settled_shot(rect, pump=time.sleep, first_wait=1.5, step=0.5, equal=4, limit=20.0):
    """A screenshot of rect once `equal` in a row, step seconds apart, are
    the same (or the last one after limit seconds, marked unsettled). One
    pair is not enough: the viewer shows a blank page for about a second
    before the page arrives."""
    pump(first_wait)
    current = screenshot(*rect)
    same = 1
    end = time.monotonic() + limit
    while same < equal and time.monotonic() < end:
        pump(step)
        shot = screenshot(*rect)
        same = same + 1 if shot.pixels == current.pixels else 1
        current = shot
    return current, same >= equal


def write_text(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


# ---- The viewer ----------------------------------------------------------

class ViewerRun:
    """One start of the presentation on one page."""

    def __init__(self, presentation, start, env, log):
        self.proc = subprocess.Popen([presentation, start], env=env, stdout=log, stderr=subprocess.STDOUT)

    def window(self, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                return None
            r = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)], text=True)
            for wid in r.stdout.split():
                geo = self.geometry(wid)
                if geo and geo[2] > 100 and geo[3] > 100:
                    return wid, geo
            time.sleep(0.2)
        return None

    @staticmethod
    def geometry(wid):
        r = run(["xdotool", "getwindowgeometry", "--shell", wid], text=True)
        if r.returncode != 0:
            return None
        v = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def white_area(image, window):
    """Bounding box (x, y, w, h) of the white pixels joined to the centre of
    the window: the web view showing an empty page."""
    wx, wy, ww, wh = window
    cx, cy = wx + ww // 2, wy + wh // 2
    if not image.white(cx, cy):
        return None
    seen = bytearray(image.width * image.height)
    stack = [(cx, cy)]
    x0 = x1 = cx
    y0 = y1 = cy
    while stack:
        x, y = stack.pop()
        # Fill a run of the row at once: far fewer stack entries.
        left = x
        while left > wx and not seen[y * image.width + left - 1] and image.white(left - 1, y):
            left -= 1
        right = x
        while right < wx + ww - 1 and not seen[y * image.width + right + 1] and image.white(right + 1, y):
            right += 1
        for i in range(left, right + 1):
            seen[y * image.width + i] = 1
        x0, x1, y0, y1 = min(x0, left), max(x1, right), min(y0, y), max(y1, y)
        for ny in (y - 1, y + 1):
            if wy <= ny < wy + wh:
                i = left
                while i <= right:
                    if not seen[ny * image.width + i] and image.white(i, ny):
                        stack.append((i, ny))
                        while i <= right and image.white(i, ny):
                            i += 1
                    i += 1
    return x0, y0, x1 - x0 + 1, y1 - y0 + 1


def find_web_view(presentation, site, env, log):
    """The rectangle of the viewer's web view on the screen."""
    missing = archive_url(os.path.join(site, "no-such-page-%d.html" % os.getpid()))
    viewer = ViewerRun(presentation, missing, env, log)
    try:
        found = viewer.window()
        if not found:
            raise RuntimeError("the viewer showed no window (see viewer.log)")
        wid, geo = found
        park_pointer()
        image, _ = settled_shot((0, 0) + SCREEN)
        rect = white_area(image, geo)
        if not rect or rect[2] < 100 or rect[3] < 100:
            raise RuntimeError("cannot find the viewer's web view in its window")
        return geo, rect
    finally:
        viewer.stop()


def viewer_shots(presentation, site, pages, rect, geometry, env, log, repainted=None):
    """Screenshots of the pages in the viewer. With a dictionary as
    repainted, each page is shot a second time after its window was hidden
    and shown again, which makes the toolkit paint all of it anew: what
    differs only before that is paint left on the screen, not the page."""
    shots = {}
    for n, page in enumerate(pages, 1):
        viewer = ViewerRun(presentation, archive_url(os.path.join(site, page)), env, log)
        try:
            found = viewer.window()
            if not found:
                print("  viewer %d/%d %s: no window" % (n, len(pages), page), flush=True)
                continue
            if found[1] != geometry:
                print("  viewer %d/%d %s: window moved to %s" % (n, len(pages), page, found[1]), flush=True)
            park_pointer()
            image, settled = settled_shot(rect)
            shots[page] = (image, settled)
            print("  viewer %d/%d %s%s" % (n, len(pages), page, "" if settled else " (still changing)"), flush=True)
            if repainted is not None:
                run(["xdotool", "windowunmap", "--sync", found[0]])
                run(["xdotool", "windowmap", "--sync", found[0]])
                park_pointer()
                repainted[page] = settled_shot(rect)
        finally:
            viewer.stop()
    return shots


# ---- The bare browser ----------------------------------------------------

def browser_shots(base_url, pages, size):
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import GLib, Gtk, WebKit2

    Gtk.init([])
    window = Gtk.Window()
    window.set_decorated(False)
    window.set_resizable(False)
    window.move(0, 0)

    def pump(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while Gtk.events_pending():
                Gtk.main_iteration_do(False)
            time.sleep(0.02)

    work = os.environ["COMPARE_WORK"]
    shots = {}
    for n, page in enumerate(pages, 1):
        # A new browser per page, as the viewer is started anew per page, and
        # one that keeps history, as a browser does: the page itself then
        # counts as visited and earlier pages do not, in both. (Without
        # history no link is :visited; with one browser for every page the
        # links to pages shown before would be.) Each has its own folders,
        # so that none waits for the data of the one before.
        folder = os.path.join(work, "browser%d" % n)
        manager = WebKit2.WebsiteDataManager(base_data_directory=folder + "/data",
                                             base_cache_directory=folder + "/cache")
        view = WebKit2.WebView.new_with_context(WebKit2.WebContext.new_with_website_data_manager(manager))
        view.set_size_request(*size)
        window.add(view)
        window.show_all()
        state = {}
        view.connect("load-changed", lambda v, e: state.update(done=e == WebKit2.LoadEvent.FINISHED))
        view.load_uri(base_url + urllib.parse.quote(page))
        end = time.monotonic() + 30
        while not state.get("done") and time.monotonic() < end:
            pump(0.05)
        alloc = view.get_allocation()
        origin = view.get_window().get_origin()
        rect = (origin[1] + alloc.x, origin[2] + alloc.y, alloc.width, alloc.height)
        if (alloc.width, alloc.height) != tuple(size):
            raise RuntimeError("the browser's web view is %dx%d, not %dx%d" % (alloc.width, alloc.height, *size))
        park_pointer()
        image, settled = settled_shot(rect, pump=pump)
        shots[page] = (image, settled)
        print("  browser %d/%d %s%s%s" % (n, len(pages), page, "" if state.get("done") else " (load not finished)",
                                           "" if settled else " (still changing)"), flush=True)
        window.remove(view)
        view.destroy()
        del view
    window.destroy()
    pump(0.2)
    return shots


# ---- The run -------------------------------------------------------------

def sample_pages(site, count, seed):
    pages = []
    for folder, dirs, files in os.walk(site):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith((".html", ".htm")):
                pages.append(os.path.relpath(os.path.join(folder, name), site))
    pages.sort()
    return random.Random(seed).sample(pages, min(count, len(pages))), len(pages)


def safe_name(page):
    return page.replace("/", "__")


def inner(args):
    site = os.path.abspath(args.site)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    work = os.environ["COMPARE_WORK"]
    env = dict(os.environ, QUILLORA_STORE=os.path.join(work, "store.db"))
    log = open(os.path.join(out, "viewer.log"), "w")
    pages, total = sample_pages(site, args.sample, args.seed)
    sampled = list(pages)
    if args.home not in pages:
        pages.insert(0, args.home)  # a check of the set-up, outside the count: the home page should match
    print("%d pages in %s, %d sampled" % (total, site, len(sampled)), flush=True)

    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port)], cwd=site,
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "http.log"), "w"))
    try:
        for _ in range(100):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.1)
        geometry, rect = find_web_view(args.presentation, site, env, log)
        print("viewer window %dx%d at %d,%d; web view %dx%d at %d,%d" % (geometry[2], geometry[3], geometry[0],
              geometry[1], rect[2], rect[3], rect[0], rect[1]), flush=True)
        browser = browser_shots("http://127.0.0.1:%d/" % port, pages, rect[2:])
        viewer = viewer_shots(args.presentation, site, pages, rect, geometry, env, log)
        # A page that differs is shown once more: now and then (on a busy
        # machine) a shot of the viewer catches its window while it is still
        # being laid out. The report names the pages that needed it.
        again = [p for p in pages if p in browser and p in viewer and browser[p][0].differing(viewer[p][0])[0]]
        repainted = {}
        second = viewer_shots(args.presentation, site, again, rect, geometry, env, log, repainted) if again else {}
    finally:
        server.terminate()
        server.wait()
        log.close()

    identical, differing, missing, transient, stale = [], [], [], [], []
    for page in pages:
        if page in second:
            first_count = browser[page][0].differing(viewer[page][0])[0]
            viewer[page] = second[page]
            if browser[page][0].differing(viewer[page][0])[0] == 0:
                transient.append((page, first_count))
            elif page in repainted and browser[page][0].differing(repainted[page][0])[0] == 0:
                stale.append(page)
    for page in pages:
        if page not in browser or page not in viewer:
            missing.append(page)
            continue
        (b, b_settled), (v, v_settled) = browser[page], viewer[page]
        count, largest = b.differing(v)
        note = "" if b_settled and v_settled else " (unsettled)"
        if count == 0:
            identical.append(page)
            if not args.keep_equal:
                continue
        else:
            differing.append((page, count, largest, note))
        stem = os.path.join(out, safe_name(page))
        b.save_png(stem + ".browser.png")
        v.save_png(stem + ".viewer.png")
        if count:
            tmp = stem + ".diff.tmp.png"
            run(["compare", "-metric", "AE", stem + ".browser.png", stem + ".viewer.png", tmp])
            if os.path.exists(tmp):
                os.replace(tmp, stem + ".diff.png")

    lines = ["site %s, presentation %s, seed %d" % (site, args.presentation, args.seed),
             "web view %dx%d" % (rect[2], rect[3])]
    lines += ["different: %s (%d pixels, channels up to %d apart)%s" % d for d in differing]
    lines += ["identical on a second look: %s (the first differed in %d pixels)" % t for t in transient]
    lines += ["  %s is identical once the viewer's window is painted anew: the difference is stale paint on the "
              "screen" % page for page in stale]
    lines += ["not shown: %s" % page for page in missing]
    if args.home not in sampled:
        lines.append("home page %s: %s" % (args.home, "identical" if args.home in identical else "DIFFERENT"))
    same = sum(1 for page in sampled if page in identical)
    lines.append("%d of %d sampled pages identical" % (same, len(sampled)))
    write_text(os.path.join(out, "report.txt"), "\n".join(lines) + "\n")
    print("\n".join(lines[2:]))
    return 0 if same == len(sampled) else 1


def gi_python():
    """An interpreter that has the GObject bindings: Debian's python3-gi
    serves /usr/bin/python3, not a python3 of pyenv or a virtual env."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if run([candidate, "-c", "import gi"]).returncode == 0:
            return candidate
    sys.exit("compare_rendering: no python3 with the gi module (apt-get install python3-gi)")


def outer(args):
    for tool in ("Xvfb", "xdotool", "import", "convert", "compare", "dbus-run-session"):
        if not shutil.which(tool):
            sys.exit("compare_rendering: %s is missing" % tool)
    if not os.path.isfile(os.path.join(args.site, args.home)):
        sys.exit("compare_rendering: no home page %s in %s" % (args.home, args.site))
    work = tempfile.mkdtemp(prefix="compare-rendering.")
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        home = os.path.join(work, "home")
        env = dict(os.environ, DISPLAY=":%d" % display, NO_AT_BRIDGE="1", GTK_USE_PORTAL="0", GTK_A11Y="none",
                   HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                   XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state",
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"), TMPDIR=work, COMPARE_WORK=work,
                   GTK_OVERLAY_SCROLLING="0", WEBKIT_SKIA_ENABLE_CPU_RENDERING="1", G_MESSAGES_DEBUG="quillora")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        for _ in range(100):
            if run(["xdotool", "getdisplaygeometry"], env=env).returncode == 0:
                break
            time.sleep(0.1)
        argv = [gi_python(), os.path.abspath(__file__), "--inner", args.site, args.home, args.presentation,
                "--sample", str(args.sample), "--seed", str(args.seed), "--out", args.out]
        if args.keep_equal:
            argv.append("--keep-equal")
        return subprocess.call(["dbus-run-session", "--"] + argv, env=env)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("site", help="the folder the presentation was compiled from")
    p.add_argument("home", help="its home page, relative to the folder")
    p.add_argument("presentation", help="the compiled presentation")
    p.add_argument("--sample", type=int, default=40, help="pages to compare (40)")
    p.add_argument("--seed", type=int, default=1, help="seed of the random choice (1)")
    p.add_argument("--out", default="compare-rendering-out", help="folder for screenshots and report.txt")
    p.add_argument("--keep-equal", action="store_true", help="save the screenshots of identical pages too")
    p.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = p.parse_args()
    args.presentation = os.path.abspath(args.presentation)
    sys.exit(inner(args) if args.inner else outer(args))


if __name__ == "__main__":
    main()
