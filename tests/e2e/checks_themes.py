"""Readable in the light and the dark theme: the side bar's lists take the
theme's colours (every row's text, the selected row's too, at 4.5:1 or more)
and so do the textured bands of the authoring window (the address label on
its band). Run by e2e_viewer.py through run(ctx)."""
import os
import re
from collections import Counter

from e2e_support import Shot, Viewer, compile_site, log_lines, poll

THEMES = ["Adwaita", "Adwaita:dark"]
READABLE = 4.5


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def parse_rgb(text):
    """'rgb(46,52,54)' or 'rgba(...)' as a tuple of three; None otherwise."""
    m = re.match(r"rgba?\((\d+),(\d+),(\d+)", text.replace(" ", ""))
    return tuple(int(v) for v in m.groups()) if m else None


def list_contrasts(v):
    """The contrast of a row's text and of the selected row's text, from the
    colours the window resolved from the theme."""
    lines = log_lines(v, "title list colours: ")
    if not lines:
        return None
    m = re.search(r"text (\S+) on (\S+), selected (\S+) on (\S+)", lines[-1])
    if not m:
        return None
    text, back, sel_text, sel_back = (parse_rgb(g) for g in m.groups())
    if None in (text, back, sel_text, sel_back):
        return None
    return contrast(text, back), contrast(sel_text, sel_back)


def region_contrast(v, title, pattern):
    """The contrast between the commonest colour of a logged region of the
    window (its background) and the pixel farthest from it (the text)."""
    lines = log_lines(v, pattern)
    wid = v.window(title)
    m = re.search(r"at (-?\d+),(-?\d+) (\d+)x(\d+)", lines[-1]) if lines else None
    if not m or not wid:
        return None
    wx, wy = v.geometry(wid)[:2]
    x, y, w, h = (int(g) for g in m.groups())
    shot = Shot()
    pixels = [shot.pixel(wx + px, wy + py) for py in range(y, y + h) for px in range(x, x + w)]
    if not pixels:
        return None
    background = Counter(pixels).most_common(1)[0][0]
    return max(contrast(background, p) for p in pixels)


def check_theme(ctx, theme, presentation):
    c = ctx.c
    name = theme.replace(":", "-").lower()
    v = Viewer(presentation, os.path.join(ctx.work, "theme-%s.db" % name), ctx.work, "theme-" + name,
               env={"GTK_THEME": theme})
    try:
        v.wait_title("E2E Home")
        v.activate("sidebar", "[<'history'>]")
        ratios = poll(lambda: list_contrasts(v), 15)
        c.check("%s: the side bar's rows are readable (text and selected text at %.1f:1 or more)" % (theme, READABLE),
                ratios and min(ratios) >= READABLE, "contrasts %s" % (ratios,))
    finally:
        v.stop()

    # The authoring window paints its bands with a texture.
    v = Viewer(ctx.binary, os.path.join(ctx.work, "theme-author-%s.db" % name), ctx.work, "theme-author-" + name,
               args=[ctx.page], env={"GTK_THEME": theme})
    try:
        v.wait_title("E2E Home")
        ratio = poll(lambda: region_contrast(v, "E2E Home", "address label at "), 15)
        c.check("%s: the address label on the authoring window's textured band is readable" % theme,
                ratio and ratio >= READABLE, "contrast %s" % ratio)
    finally:
        v.stop()


def run(ctx):
    presentation = os.path.join(ctx.work, "themes.bin")
    compile_site(ctx.binary, ctx.page, presentation, ctx.compile_store)
    for theme in THEMES:
        check_theme(ctx, theme, presentation)
