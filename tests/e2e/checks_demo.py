"""The demo as a new user sees it: compiled by the same script as
scripts/run-demo.sh (the demo's profile, then its splash screen, logo and
the English translation of the viewer), it shows its splash screen first
and then its home page with its logo, in an English window."""
import os
import re
import struct
import subprocess

from checks_translation import wait_captions
from e2e_support import Shot, Viewer, log_text, poll

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SITE = os.path.join(REPO, "examples", "demo-site")

LOGO_CREAM, LOGO_GOLD, LOGO_BLUE = (242, 227, 179), (201, 162, 39), (29, 59, 90)


def bmp_rows(path):
    """The rows of an uncompressed 8- or 24-bit BMP, top first, as RGB bytes."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    stride = (width * bits // 8 + 3) // 4 * 4
    palette = [data[54 + 4 * i:54 + 4 * i + 3][::-1] for i in range(256)] if bits == 8 else None
    rows = []
    for y in range(abs(height)):
        line = data[offset + y * stride:offset + y * stride + stride]
        if bits == 8:
            rows.append(b"".join(palette[line[x]] for x in range(width)))
        else:
            rows.append(b"".join(line[3 * x:3 * x + 3][::-1] for x in range(width)))
    return rows if height < 0 else rows[::-1]


def shows_rows(shot, rows, picks):
    """True when the screen holds the picked rows of a picture unscaled, one
    under the other at one place. The splash screen is drawn pixel for pixel,
    so its rows appear in the screenshot byte for byte."""
    first = rows[picks[0]]
    stride = shot.width * 3
    at = shot.pixels.find(first)
    while at != -1:
        y, x3 = divmod(at, stride)
        if x3 % 3 == 0 and x3 + len(first) <= stride and all(
                shot.pixels[(y + p - picks[0]) * stride + x3:(y + p - picks[0]) * stride + x3 + len(rows[p])] == rows[p]
                for p in picks[1:]):
            return True
        at = shot.pixels.find(first, at + 1)
    return False


def near(pixel, colour, tolerance=10):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def shows_logo(shot):
    """The logo (scaled to the tool bar's height) is a block of its cream
    colour holding its gold and dark blue. The page shows the cream only in
    thin letters of its banner, never as a solid block, so a window of
    100 x 36 pixels that is mostly cream can only be the logo."""
    step, w, h = 2, 50, 18  # grid cells of 2 x 2 pixels
    cols, rows = shot.width // step, shot.height // step
    sums = [[0] * (cols + 1) for _ in range(rows + 1)]
    for gy in range(rows):
        acc, line, above, below = 0, shot.pixels[gy * step * shot.width * 3:], sums[gy], sums[gy + 1]
        for gx in range(cols):
            i = gx * step * 3
            acc += near(line[i:i + 3], LOGO_CREAM)
            below[gx + 1] = above[gx + 1] + acc
    for gy in range(rows - h):
        for gx in range(cols - w):
            cream = sums[gy + h][gx + w] - sums[gy][gx + w] - sums[gy + h][gx] + sums[gy][gx]
            if cream * 10 < w * h * 7:
                continue
            x0, y0 = max(0, gx * step - 40), max(0, gy * step - 20)
            x1, y1 = min(shot.width, (gx + w) * step + 40), min(shot.height, (gy + h) * step + 20)
            region = [shot.pixel(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)]
            if any(near(p, LOGO_GOLD, 16) for p in region) and any(near(p, LOGO_BLUE, 16) for p in region):
                return True
    return False


def run(ctx):
    c = ctx.c
    output = os.path.join(ctx.work, "demo-with-options.bin")
    store = os.path.join(ctx.work, "demo-options.db")
    env = dict(os.environ, QUILLORA_STORE=store)
    r = subprocess.run([os.path.join(REPO, "scripts", "compile-demo.sh"), ctx.binary, output], env=env,
                       capture_output=True, text=True, timeout=300)
    if not c.check("the demo compiles as run-demo.sh compiles it", r.returncode == 0, r.stdout + r.stderr):
        return

    with open(os.path.join(SITE, "index.htm"), encoding="utf-8") as f:
        title = re.search(r"<title>([^<]*)</title>", f.read()).group(1)
    splash = bmp_rows(os.path.join(SITE, "images", "splash.bmp"))
    picks = [len(splash) // 2 - 12, len(splash) // 2, len(splash) // 2 + 12, len(splash) - 20]

    v = Viewer(output, os.path.join(ctx.work, "demo-run.db"), ctx.work, "demo-options")
    try:
        c.check("the demo shows its splash screen", poll(lambda: shows_rows(Shot(), splash, picks), 20, 0.2))
        c.check("then its home page", v.wait_title(title))
        c.check("the splash screen goes after its time",
                poll(lambda: not shows_rows(Shot(), splash, picks), 15, 0.5))
        c.check("the home page shows the demo's logo", poll(lambda: shows_logo(Shot()), 10, 0.5))

        # The shipped English translation leaves no text of the window in its
        # own language (captions, hints, field hints, the names screen readers
        # give controls), and the tool bar still fits beside the logo.
        c.check("the demo's window is English: no text keeps the window's own words",
                "own texts kept: none" in log_text(v), "see demo-options.log")
        found = wait_captions(v)
        c.check("the demo shows English tool bar captions and menu titles",
                found.get("bFavorites", ("",))[0] == "Favorites" and found.get("mFile", ("",))[0] == "File",
                "%s %s" % (found.get("bFavorites"), found.get("mFile")))
        fit = [line for line in log_text(v).splitlines() if "tool bar shows" in line]
        c.check("the English tool bar buttons all fit beside the demo's logo",
                fit and fit[-1].split("tool bar shows", 1)[1].split()[:3] == ["11", "of", "11"],
                fit[-1] if fit else "no tool bar line")
    finally:
        v.stop()

