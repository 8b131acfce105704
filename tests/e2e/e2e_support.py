#!/usr/bin/env python3
"""Shared pieces of the end-to-end checks: screenshots, the running viewer,
the list of results and compiling a site. Every wait polls with a time limit."""
import os
import re
import signal
import sqlite3
import struct
import subprocess
import time

BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)
MAGENTA, TEAL, PURPLE, YELLOW = (255, 0, 255), (0, 128, 128), (128, 0, 128), (255, 255, 0)
ORANGE, BROWN, CYAN = (255, 128, 0), (128, 64, 0), (0, 255, 255)
NAVY = (0, 0, 128)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def stop_server(p):
    """SIGTERM to a server started with pipes, then (stdout, stderr); killed
    when it does not end within 20 s."""
    p.send_signal(signal.SIGTERM)
    try:
        return p.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        return p.communicate()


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
    def __init__(self, presentation, store, work, name, args=(), tmpdir=None, prefix=(), env=None):
        env = dict(os.environ, **(env or {}), QUILLORA_STORE=store)
        if tmpdir:
            env["TMPDIR"] = tmpdir
        self.log = open(os.path.join(work, name + ".log"), "w")
        # A prefix that ends in exec (unshare, a shell's exec) keeps the
        # process id, which names the program on the bus.
        self.proc = subprocess.Popen([*prefix, presentation, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT)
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


def stored_interface(store, name):
    """A number the viewer keeps under its Interface key, or None."""
    with sqlite3.connect(store) as db:
        rows = db.execute("SELECT v.data FROM reg_values v JOIN reg_keys k ON v.key_id = k.id "
                          "WHERE v.name = ? COLLATE NOCASE AND k.name = 'Interface' COLLATE NOCASE",
                          (name,)).fetchall()
    for (data,) in rows:
        if isinstance(data, int):
            return data
        if isinstance(data, (bytes, bytearray)) and len(data) == 4:
            return int.from_bytes(data, "little", signed=True)
        if isinstance(data, str) and data.strip().lstrip("-").isdigit():
            return int(data)
    return None


def stored_font_size(store):
    return stored_interface(store, "FontSize")


def log_text(v):
    """The viewer's whole log so far."""
    v.log.flush()
    with open(v.log.name, encoding="utf-8", errors="replace") as f:
        return f.read()


def log_lines(v, pattern):
    """The lines of the viewer's log that hold pattern."""
    v.log.flush()
    with open(v.log.name, errors="replace") as f:
        return [line for line in f if pattern in line]


def click_at(x, y, button="1"):
    run(["xdotool", "mousemove", str(x), str(y), "click", button])
    return True


def choose_all_text(v, title):
    """Opens the search page of the window with that title and chooses all
    text as the place to search, with the keyboard: a click on the empty
    foot of the side bar gives the window the keyboard (there is no window
    manager) and leaves its focus where it was; Tab then moves on until the
    place list has it and End chooses its last item. The search page puts
    the focus in its term field, the place list next, but a page that ends
    loading after it opened may have put the focus in the address box: the
    window logs each place chosen, so the keys go on until it says so."""
    v.activate("sidebar", "[<'search'>]")
    if not poll(lambda: log_lines(v, "action sidebar search"), 10):
        return False

    def all_text_chosen():
        places = log_lines(v, "search place ")
        return bool(places) and places[-1].rstrip().endswith("search place 2")

    x, y, w, h = v.geometry(v.window(title))
    click_at(x + 100, y + h - 80)
    for _ in range(12):
        if all_text_chosen():
            return True
        run(["xdotool", "key", "Tab", "End"])
        poll(all_text_chosen, 0.5)
    return all_text_chosen()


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
