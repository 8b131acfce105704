#!/usr/bin/env python3
"""End-to-end checks of the viewer window, run by run_e2e.sh inside a private
X server and D-Bus session. Every wait polls with a time limit."""
import argparse
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import time

BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)
MAGENTA, TEAL, PURPLE, YELLOW = (255, 0, 255), (0, 128, 128), (128, 0, 128), (255, 255, 0)
ORANGE, BROWN, CYAN = (255, 128, 0), (128, 64, 0), (0, 255, 255)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def poll(predicate, timeout=20.0, interval=0.2):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(interval)


class Shot:
    """A screenshot of the whole screen as RGB bytes."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        fields, pos = [], 0
        while len(fields) < 4:  # P6, width, height, maxval
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        self.width, self.height = int(fields[1]), int(fields[2])
        if int(fields[3]) > 255:
            raise RuntimeError("screenshot is not 8 bits per channel")
        self.pixels = data[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def bbox(self, colour, step=2):
        """Bounding box (x0, y0, x1, y1) of the pixels of one colour."""
        r, g, b = colour
        xs, ys = [], []
        row = self.width * 3
        for y in range(0, self.height, step):
            line = self.pixels[y * row:(y + 1) * row]
            for x in range(0, self.width, step):
                if abs(line[3 * x] - r) < 12 and abs(line[3 * x + 1] - g) < 12 and abs(line[3 * x + 2] - b) < 12:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)


def find_colour(colour, timeout=20.0):
    found = {}

    def look():
        box = Shot().bbox(colour)
        found["box"] = box
        return box is not None

    poll(look, timeout, 0.3)
    return found.get("box")


def click_colour(colour):
    box = find_colour(colour)
    if not box:
        return False
    x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
    run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    return True


class Viewer:
    def __init__(self, presentation, store, work, name, args=(), tmpdir=None):
        env = dict(os.environ, QUILLORA_STORE=store)
        if tmpdir:
            env["TMPDIR"] = tmpdir
        self.log = open(os.path.join(work, name + ".log"), "w")
        self.proc = subprocess.Popen([presentation, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.bus = "org.quillora.Quillora.p%d" % self.proc.pid
        self.path = "/org/quillora/Quillora/p%d/window/1" % self.proc.pid

    def window(self, title):
        result = run(["xdotool", "search", "--name", "^%s$" % re.escape(title)])
        ids = result.stdout.split()
        return ids[0] if result.returncode == 0 and ids else None

    def wait_title(self, title, timeout=30.0):
        return poll(lambda: self.window(title), timeout)

    def activate(self, action, parameter="[]"):
        def call():
            r = run(["gdbus", "call", "--session", "--dest", self.bus, "--object-path", self.path, "--method",
                     "org.gtk.Actions.Activate", action, parameter, "{}"])
            return r.returncode == 0

        return poll(call, 10.0, 0.3)

    def geometry(self, wid):
        out = run(["xdotool", "getwindowgeometry", "--shell", wid]).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def window_pid(self, title):
        wid = self.window(title)
        if not wid:
            return None
        r = run(["xdotool", "getwindowpid", wid])
        return int(r.stdout) if r.returncode == 0 and r.stdout.strip().isdigit() else None

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Checks:
    def __init__(self):
        self.failed = []

    def check(self, name, ok, detail=""):
        print("%s: %s%s" % ("PASS" if ok else "FAIL", name, (" (" + detail + ")") if detail and not ok else ""),
              flush=True)
        if not ok:
            self.failed.append(name)
        return ok


def compile_site(binary, page, output, store, options=()):
    env = dict(os.environ, QUILLORA_STORE=store)
    if options:
        r = run([binary, "--set-options", page, *options], env=env)
        if r.returncode != 0:
            raise RuntimeError("--set-options failed: " + r.stdout + r.stderr)
    r = run([binary, "--compile", page, "--output", output], env=env, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("--compile failed: " + r.stdout + r.stderr)


def stored_font_size(store):
    with sqlite3.connect(store) as db:
        rows = db.execute("SELECT v.data FROM reg_values v JOIN reg_keys k ON v.key_id = k.id "
                          "WHERE v.name = 'FontSize' COLLATE NOCASE AND k.name = 'Interface' COLLATE NOCASE").fetchall()
    for (data,) in rows:
        if isinstance(data, int):
            return data
        if isinstance(data, (bytes, bytearray)) and len(data) == 4:
            return int.from_bytes(data, "little", signed=True)
        if isinstance(data, str) and data.strip().lstrip("-").isdigit():
            return int(data)
    return None


def write_bmp(path, width, height, colour):
    """A 24-bit Windows bitmap of one colour (splash screens are BMP files)."""
    row = bytes((colour[2], colour[1], colour[0])) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    data = row * height
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def yellow_width():
    box = find_colour(YELLOW, 10.0)
    return box[2] - box[0] if box else 0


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

    if c.failed:
        print("e2e: %d check(s) failed; logs in %s" % (len(c.failed), work))
        for name in ("plain", "plain2", "bare", "kiosk", "author", "author2", "demo"):
            log = os.path.join(work, name + ".log")
            if os.path.exists(log):
                print("---- %s.log (quillora lines)" % name)
                with open(log) as f:
                    print("".join(line for line in f if "quillora" in line)[-3000:])
        return 1
    print("e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
