"""End-to-end checks of the window: bars kept across starts, copying turned
off, the caption of an untitled page, the tool bar's state and shortcuts,
the Font button's pop-up, damaged pictures at start-up and ending the
program by a signal while an error box is up. Run by e2e_viewer.py through
run(ctx)."""
import os
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import threading
import time

from e2e_support import (BLUE, CYAN, GREEN, MAGENTA, NAVY, ORANGE, PURPLE, RED, TEAL, YELLOW, Viewer, click_at, click_colour,
                         compile_site, find_colour, log_lines, poll, stored_font_size, stored_interface, write_bmp,
                         yellow_width)
from e2e_support import run as tool

PAGE_TEXT = "Quillora secret words"
FIELD_TEXT = "field secret text"


class HangingServer:
    """A local HTTP server that accepts connections and never answers: a
    page with a picture from it keeps loading until it is stopped."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def make_site(ctx, root, port):
    """A small site whose parts are found on screen by their colours."""
    os.makedirs(os.path.join(root, "img"))
    os.makedirs(os.path.join(root, "docs"))
    shutil.copy(os.path.join(ctx.site, "img", "red.png"), os.path.join(root, "img", "red.png"))
    shutil.copy(os.path.join(ctx.site, "docs", "manual.pdf"), os.path.join(root, "docs", "good.pdf"))
    with open(os.path.join(root, "docs", "notes.doc"), "w") as f:
        f.write("Notes of the window checks. " * 200)
    shutil.copy(os.path.join(os.path.dirname(ctx.demo), "images", "logo.bmp"), os.path.join(root, "img", "logo.bmp"))
    write_bmp(os.path.join(root, "img", "splash.bmp"), 200, 120, CYAN)
    style = ("<style>body{background:#00ff00;margin:0;font-family:sans-serif}"
             "a.b{display:block;position:absolute;width:150px;height:60px;color:#fff}</style>")
    pages = {
        "index.htm": ("<title>Window Home</title>",
                      '<a class="b" href="page2.htm" style="left:0;top:0;background:#0000ff">two</a>'
                      '<a class="b" href="untitled.htm" style="left:170px;top:0;background:#008080">untitled</a>'
                      '<a class="b" href="slow.htm" style="left:340px;top:0;background:#ff8000">slow</a>'
                      '<a class="b" href="docs/good.pdf" style="left:0;top:80px;background:#ff00ff">good</a>'
                      '<a class="b" href="docs/notes.doc" style="left:170px;top:80px;background:#800080">notes</a>'
                      '<a class="b" href="slow-untitled.htm" style="left:460px;top:80px;background:#000080">'
                      'slow untitled</a>'
                      '<img src="img/red.png" style="position:absolute;left:340px;top:80px;width:100px;height:60px">'
                      '<p style="position:absolute;left:0;top:160px;margin:0;font-size:20px;background:#ffff00">'
                      + PAGE_TEXT + '</p><input value="' + FIELD_TEXT + '" '
                      'style="position:absolute;left:0;top:220px;width:300px;height:30px">'),
        "page2.htm": ("<title>Window Two</title>",
                      '<a class="b" href="index.htm" style="left:0;top:0;background:#ff00ff">home</a>'),
        "untitled.htm": ("", '<a class="b" href="index.htm" style="left:0;top:0;background:#0000ff">home</a>'),
        "slow.htm": ("<title>Window Slow</title>",
                     '<img src="http://127.0.0.1:%d/never.png" width="10" height="10">' % port),
        "slow-untitled.htm": ("", '<img src="http://127.0.0.1:%d/never.png" width="10" height="10">' % port),
    }
    for name, (head, body) in pages.items():
        with open(os.path.join(root, name), "w") as f:
            f.write("<html><head>" + head + style + "</head><body>" + body + "</body></html>")
    return os.path.join(root, "index.htm")


def describe(v, action):
    """The enabled flag and the state of a window action (None when the call fails)."""
    r = tool(["gdbus", "call", "--session", "--dest", v.bus, "--object-path", v.path, "--method",
             "org.gtk.Actions.Describe", action])
    m = re.match(r"\(\((true|false), signature '[^']*', @?\w*\s*\[(.*)\]\),\)", r.stdout.strip())
    if r.returncode != 0 or not m:
        return None
    return m.group(1) == "true", m.group(2)


def enabled(v, action):
    d = describe(v, action)
    return d[0] if d else None


def read_selection(which):
    """The text an X selection offers now ("" when nobody offers one)."""
    try:
        r = tool(["xclip", "-o", "-selection", which], timeout=10)
    except subprocess.TimeoutExpired:
        return "(no answer)"
    return r.stdout if r.returncode == 0 else ""


def item_region(binary, presentation, suffix):
    """(offset, size) of the stored item whose name ends with suffix."""
    out = tool([binary, "--list", presentation, "--verbose"]).stdout
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) >= 4 and fields[0].endswith(suffix):
            return int(fields[1]), int(fields[2]), fields[3]
    return None


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0x5A]))


def page_origin():
    """The top left corner of the page on display (its background is green)."""
    box = find_colour(GREEN, 10)
    return (box[0], box[1]) if box else None


def key(*names):
    tool(["xdotool", "key", *names])
    return True


def focus_address_box():
    """Clicks into the address box, just above the page's top edge."""
    origin = page_origin()
    return origin is not None and click_at(origin[0] + 300, origin[1] - 18)


def focus_page():
    """Clicks on the page where it has no link."""
    origin = page_origin()
    return origin is not None and click_at(origin[0] + 600, origin[1] + 400)


def check_bars_survive_restart(ctx, page):
    c = ctx.c
    store = os.path.join(ctx.work, "win-bars.db")
    presentation = os.path.join(ctx.work, "win-nocaptions.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "win-bars-compile.db"),
                 ["cbToolbarText=cbUnchecked"])
    v = Viewer(presentation, store, ctx.work, "win-bars1")
    try:
        v.wait_title("Window Home")
        hid = v.activate("toggle-toolbar") and v.activate("toggle-statusbar")
        c.check("hiding the bars (captions off) stores Toolbar 0 and StatusBar 0",
                hid and poll(lambda: stored_interface(store, "Toolbar") == 0 and
                             stored_interface(store, "StatusBar") == 0, 10))
    finally:
        v.stop()
    v = Viewer(presentation, store, ctx.work, "win-bars2")
    try:
        opened = v.wait_title("Window Home")
        states = [describe(v, "toggle-toolbar"), describe(v, "toggle-statusbar")]
        c.check("hidden bars stay hidden at the next start (captions off)",
                opened and all(s and s[1].strip() == "<false>" for s in states), str(states))
        c.check("the start stores the bars as hidden, not as shown",
                stored_interface(store, "Toolbar") == 0 and stored_interface(store, "StatusBar") == 0,
                "Toolbar=%s StatusBar=%s" % (stored_interface(store, "Toolbar"), stored_interface(store, "StatusBar")))
    finally:
        v.stop()


def copy_attempts(v, copying_allowed):
    """Selects the page's text in every way a visitor can and copies it;
    gives what the primary selection and the clipboard offer afterwards.
    A busy machine may take a moment to hand a selection over: with copying
    allowed each read waits until the selection holds something new (for
    at most 5 s), otherwise it reads after a pause."""
    results = {}
    # What the selections held before: another program's texts may still be
    # there, and a read that came before the window took a selection over
    # would find them.
    before = {read_selection("primary"), read_selection("clipboard")}

    def selection(which):
        if copying_allowed:
            poll(lambda: read_selection(which) not in before, 5.0, 0.2)
            return read_selection(which)
        time.sleep(0.5)
        return read_selection(which)

    origin = page_origin() or (0, 0)
    y = origin[1] + 172
    tool(["xdotool", "mousemove", str(origin[0] + 2), str(y), "mousedown", "1",
          "mousemove", str(origin[0] + 120), str(y), "mousemove", str(origin[0] + 200), str(y), "mouseup", "1"])
    results["drag over the text, primary"] = selection("primary")
    key("ctrl+c")
    results["drag, Ctrl+C, clipboard"] = selection("clipboard")
    focus_page()
    key("ctrl+a")
    results["select all, primary"] = selection("primary")
    key("ctrl+c", "ctrl+Insert")
    results["select all, Ctrl+C, clipboard"] = selection("clipboard")
    v.activate("copy")
    results["copy action, clipboard"] = selection("clipboard")
    # A form field keeps its text selectable; the selection still stays home.
    click_at(origin[0] + 150, origin[1] + 235)
    key("ctrl+a")
    results["form field, primary"] = selection("primary")
    key("ctrl+c")
    results["form field, Ctrl+C, clipboard"] = selection("clipboard")
    focus_page()  # no selection left to colour the page
    return results


def context_menus(v):
    """Opens the page's context menu over a link, a picture and the text;
    gives the actions each offered (from the debug log)."""
    offered = []
    for colour in (BLUE, RED, YELLOW):
        box = find_colour(colour, 10)
        if not box:
            offered.append(None)
            continue
        before = len(log_lines(v, "context menu offers"))
        click_at((box[0] + box[2]) // 2, (box[1] + box[3]) // 2, "3")
        poll(lambda: len(log_lines(v, "context menu offers")) > before, 5)
        lines = log_lines(v, "context menu offers")
        offered.append(lines[-1].split("actions", 1)[1].split() if len(lines) > before else None)
        key("Escape")
    return offered


def check_copy_not_allowed(ctx, page):
    c = ctx.c
    leaks = lambda text: any(word in text for word in ("Quillora", "secret", "field", "untitled"))
    copy_words = ("copy", "cut", "download")

    # The same steps with copying allowed show that they do reach the
    # selections and the menus: the checks below can see a leak.
    results, menus = copy_run(ctx, page, "win-copy", True)
    missed = {k: t for k, t in results.items() if not leaks(t)}
    c.check("copying allowed: each of these routes puts the page's text on the primary selection or the clipboard",
            len(results) == 7 and not missed, str(missed or results))
    c.check("copying allowed: the link's context menu offers to copy it",
            menus[0] is not None and "copy-link-to-clipboard" in menus[0], str(menus))

    results, menus = copy_run(ctx, page, "win-nocopy", False)
    leaked = {k: t for k, t in results.items() if leaks(t)}
    c.check("copying not allowed: nothing of the page reaches the primary selection or the clipboard",
            not leaked, str(leaked))
    c.check("copying not allowed: the context menus offer no copy, cut or download item",
            all(m is not None and not any(w in a for a in m for w in copy_words) for m in menus), str(menus))


def copy_run(ctx, page, name, copying_allowed):
    """Compiles the page with copying allowed or not, tries every way of
    copying and the context menus; gives what each showed."""
    presentation = os.path.join(ctx.work, name + ".bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, name + "-compile.db"),
                 ["cbCopy=" + ("cbChecked" if copying_allowed else "cbUnchecked")])
    v = Viewer(presentation, os.path.join(ctx.work, name + ".db"), ctx.work, name)
    try:
        v.wait_title("Window Home")
        return copy_attempts(v, copying_allowed), context_menus(v)
    finally:
        v.stop()


def check_caption_and_navigation_state(ctx, page):
    c = ctx.c
    presentation = os.path.join(ctx.work, "win-nav.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "win-nav-compile.db"),
                 ["ebLogo=" + os.path.join(os.path.dirname(page), "img", "logo.bmp")])
    v = Viewer(presentation, os.path.join(ctx.work, "win-nav.db"), ctx.work, "win-nav")
    try:
        wid = v.wait_title("Window Home")
        size = v.geometry(wid)[2:] if wid else None
        fit = poll(lambda: log_lines(v, "tool bar shows"), 10)
        last = fit[-1].split("tool bar shows", 1)[1].split() if fit else []
        c.check("800 x 600 with the logo: all eleven tool bar buttons fit, none behind the overflow arrow",
                size == (800, 600) and last[:3] == ["11", "of", "11"], "size %s, %s" % (size, last))

        states = lambda: (enabled(v, "back"), enabled(v, "forward"), enabled(v, "stop"))
        c.check("home page at rest: Back, Forward and Stop greyed",
                poll(lambda: states() == (False, False, False), 10), str(states()))
        c.check("a second page: Back on, Forward greyed",
                click_colour(BLUE) and v.wait_title("Window Two") and
                poll(lambda: states() == (True, False, False), 10), str(states()))
        c.check("Ctrl+Left in the page goes back; then Forward is on",
                focus_page() and key("ctrl+Left") and v.wait_title("Window Home", 10) and
                poll(lambda: states() == (False, True, False), 10), str(states()))
        c.check("Ctrl+Right in the address box goes forward",
                focus_address_box() and key("ctrl+Right") and v.wait_title("Window Two", 10))
        c.check("Ctrl+Left in the address box goes back",
                v.window("Window Two") and focus_address_box() and key("ctrl+Left") and
                v.wait_title("Window Home", 10))

        # A picture that never arrives keeps the page loading.
        c.check("while a page loads Stop is on",
                click_colour(ORANGE) and v.wait_title("Window Slow", 15) and poll(lambda: enabled(v, "stop"), 10))
        c.check("Esc in the address box stops the load; Stop is greyed again",
                focus_address_box() and key("Escape") and
                poll(lambda: enabled(v, "stop") is False, 10))

        v.activate("back")
        v.wait_title("Window Home")
        untitled = "qv32pp:" + os.path.join(os.path.dirname(page), "untitled.htm")
        c.check("an untitled page shows its URL as the window caption",
                click_colour(TEAL) and v.wait_title(untitled, 15), untitled)

        # Loading, the caption is the presentation's name, never the address
        # with the folder the author built in; a page that stays untitled
        # shows its URL once it stops loading.
        v.activate("back")
        v.wait_title("Window Home")
        slow = "qv32pp:" + os.path.join(os.path.dirname(page), "slow-untitled.htm")
        c.check("while an untitled page loads the caption is the presentation's name",
                click_colour(NAVY) and v.wait_title(os.path.basename(presentation), 15))
        c.check("stopped, the untitled page shows its URL",
                focus_address_box() and key("Escape") and v.wait_title(slow, 10), slow)
    finally:
        v.stop()


def check_damaged_pictures(ctx, page):
    c = ctx.c
    root = os.path.dirname(page)
    presentation = os.path.join(ctx.work, "win-pictures.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "win-pictures-compile.db"),
                 ["ebSplashScreen=" + os.path.join(root, "img", "splash.bmp"), "ebSecs=1",
                  "ebLogo=" + os.path.join(root, "img", "logo.bmp")])
    for item in ("splash.bmp", "logo.bmp"):
        damaged = os.path.join(ctx.work, "win-damaged-" + item + ".bin")
        shutil.copy(presentation, damaged)
        region = item_region(ctx.binary, damaged, "/" + item)
        if not region or region[2] != "packed":
            c.check("damaged %s: the item is found and packed" % item, False, str(region))
            continue
        flip_byte(damaged, region[0] + region[1] // 2)
        v = Viewer(damaged, os.path.join(ctx.work, "win-damaged.db"), ctx.work, "win-damaged-" + item)
        try:
            opened = v.wait_title("Window Home", 30)
            c.check("a damaged %s is skipped: the presentation opens at its home page" % item,
                    opened and v.alive())
            c.check("a damaged %s is reported on standard error" % item,
                    poll(lambda: log_lines(v, "skipped"), 5), "".join(log_lines(v, item)))
        finally:
            v.stop()

    # A sound item whose bytes are no picture.
    with open(os.path.join(root, "img", "broken.bmp"), "wb") as f:
        f.write(b"BM" + bytes(range(256)) * 8)
    broken = os.path.join(ctx.work, "win-broken-picture.bin")
    compile_site(ctx.binary, page, broken, os.path.join(ctx.work, "win-broken-compile.db"),
                 ["ebSplashScreen=" + os.path.join(root, "img", "broken.bmp"), "ebSecs=1"])
    v = Viewer(broken, os.path.join(ctx.work, "win-damaged.db"), ctx.work, "win-broken-picture")
    try:
        c.check("a splash screen that is no picture is skipped with a message on standard error",
                v.wait_title("Window Home", 30) and poll(lambda: log_lines(v, "not a readable picture"), 5))
    finally:
        v.stop()


def check_signal_ends_error_box(ctx, page):
    c = ctx.c
    presentation = os.path.join(ctx.work, "win-signal.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "win-signal-compile.db"))

    # A damaged directory block: the error box comes up before any window.
    damaged = os.path.join(ctx.work, "win-baddir.bin")
    shutil.copy(presentation, damaged)
    with open(damaged, "r+b") as f:
        f.seek(-8, os.SEEK_END)
        f.write(struct.pack("<I", os.path.getsize(damaged) + 100))
    tmp = os.path.join(ctx.work, "win-tmp-baddir")
    os.makedirs(tmp)
    v = Viewer(damaged, os.path.join(ctx.work, "win-signal.db"), ctx.work, "win-baddir", tmpdir=tmp)
    try:
        up = v.wait_title("Quillora", 30)
        c.check("a damaged presentation shows the error box", up)
        v.proc.send_signal(signal.SIGTERM)
        c.check("SIGTERM ends the program while the error box is up", poll(lambda: not v.alive(), 10))
        c.check("... and its private temporary folder is gone", not os.listdir(tmp), str(os.listdir(tmp)))
    finally:
        v.stop()

    # A running presentation with extracted files: a damaged document brings
    # up the error box; a signal still ends the program and its files go.
    region = item_region(ctx.binary, presentation, "/notes.doc")
    if not region or region[2] != "packed":
        c.check("the damaged document is found and packed", False, str(region))
        return
    damaged = os.path.join(ctx.work, "win-baddoc.bin")
    shutil.copy(presentation, damaged)
    flip_byte(damaged, region[0] + region[1] // 2)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        tmp = os.path.join(ctx.work, "win-tmp-baddoc-%d" % sig)
        os.makedirs(tmp)
        v = Viewer(damaged, os.path.join(ctx.work, "win-signal.db"), ctx.work, "win-baddoc-%d" % sig, tmpdir=tmp)
        try:
            v.wait_title("Window Home")
            extracted = click_colour(MAGENTA) and poll(lambda: any(files for _, _, files in os.walk(tmp)), 10)
            up = extracted and click_colour(PURPLE) and v.wait_title("Quillora", 15)
            c.check("%s: a damaged document shows the error box over a viewer with extracted files"
                    % signal.Signals(sig).name, up)
            v.proc.send_signal(sig)
            c.check("%s ends the program while the error box is up, removing its temporary folder"
                    % signal.Signals(sig).name, poll(lambda: not v.alive(), 10) and not os.listdir(tmp),
                    "alive=%s, left %s" % (v.alive(), os.listdir(tmp)))
        finally:
            v.stop()


def font_button_centre(v, wid):
    """The screen point at the middle of the tool bar's Font button, from
    the place the window logs for it; None before it logged one."""
    placed = log_lines(v, "font button at ")
    if not placed or not wid:
        return None
    m = re.search(r"font button at (-?\d+),(-?\d+) (\d+)x(\d+)", placed[-1])
    if not m:
        return None
    x, y, w, h = (int(g) for g in m.groups())
    wx, wy = v.geometry(wid)[:2]
    return wx + x + w // 2, wy + y + h // 2


def check_toolbar_with_desktop_font(ctx, page):
    """GNOME's interface font (Cantarell 11) is wider than the toolkit's
    default: all eleven buttons with English captions and the logo still fit
    in the window's default 800 pixels."""
    c = ctx.c
    presentation = os.path.join(ctx.work, "win-font-desktop.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "win-font-desktop-compile.db"),
                 ["ebLogo=" + os.path.join(os.path.dirname(page), "img", "logo.bmp"),
                  "ebTranslationFile=" + os.path.join(os.path.dirname(ctx.demo), "..", "translations", "en.qlx")])
    config = os.path.join(ctx.work, "gnome-config")
    os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
    with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-font-name=Cantarell 11\n")
    v = Viewer(presentation, os.path.join(ctx.work, "win-font-desktop.db"), ctx.work, "win-font-desktop",
               env={"XDG_CONFIG_HOME": config})
    try:
        wid = v.wait_title("Window Home")
        size = v.geometry(wid)[2:] if wid else None
        poll(lambda: log_lines(v, "tool bar shows"), 10)
        time.sleep(1)  # the captions' font may arrive after the first layout
        fit = log_lines(v, "tool bar shows")
        last = fit[-1].split("tool bar shows", 1)[1].split() if fit else []
        c.check("800 x 600, English captions in Cantarell 11 and the logo: all eleven tool bar buttons fit",
                size == (800, 600) and last[:3] == ["11", "of", "11"], "size %s, %s" % (size, last))
    finally:
        v.stop()


def check_font_button(ctx, page):
    """The tool bar's Font button opens the five sizes, and one chosen there
    sets the text size as View > Fonts does."""
    c = ctx.c
    presentation = os.path.join(ctx.work, "win-font.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "win-font-compile.db"))
    store = os.path.join(ctx.work, "win-font.db")
    v = Viewer(presentation, store, ctx.work, "win-font")
    try:
        wid = v.wait_title("Window Home")
        base = yellow_width()
        centre = poll(lambda: font_button_centre(v, wid), 10)
        # The pop-up takes the keyboard: Down reaches its first item, the largest size.
        chosen = bool(centre) and click_at(*centre) and key("Down") and key("Return")
        c.check("the Font button's pop-up sets the largest size: the page's text grows and the size is kept",
                base > 0 and chosen and poll(lambda: yellow_width() >= base * 1.3, 15)
                and poll(lambda: stored_font_size(store) == 4, 10),
                "base width %d, button at %s, width now %d" % (base, centre, yellow_width()))
    finally:
        v.stop()


def run(ctx):
    server = HangingServer()
    try:
        page = make_site(ctx, os.path.join(ctx.work, "winsite"), server.port)
        check_bars_survive_restart(ctx, page)
        check_copy_not_allowed(ctx, page)
        check_caption_and_navigation_state(ctx, page)
        check_font_button(ctx, page)
        check_toolbar_with_desktop_font(ctx, page)
        check_damaged_pictures(ctx, page)
        check_signal_ends_error_box(ctx, page)
    finally:
        server.close()
