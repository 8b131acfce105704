"""End-to-end checks of the side bar: favorites kept across starts and
opened by title, the history tree, the address box, the hash commands of
the side bar and a presentation that leaves favorites out."""
import os
import re
import shutil
import sqlite3
import subprocess

from e2e_support import (BLUE, GREEN, MAGENTA, ORANGE, Viewer, click_at, click_colour, compile_site, find_colour,
                         log_lines, poll)
from e2e_support import run as tool

def block(colour, text, href, top):
    rgb = "#%02x%02x%02x" % colour
    return ('<a href="%s" style="position:absolute; left:300px; top:%dpx; width:160px; height:60px; '
            'background:%s">%s</a>\n' % (href, top, rgb, text))


def write_page(root, name, title, body):
    with open(os.path.join(root, name), "w") as f:
        f.write("<html><head><title>%s</title></head><body style=\"margin:0;background:#00ff00\">\n%s"
                "</body></html>\n" % (title, body))


def make_site(root):
    os.makedirs(root)
    write_page(root, "index.htm", "Side Home",
               block(BLUE, "two", "two.htm", 20) + block(MAGENTA, "keep", "#QLADDTOFAVORITES", 100) +
               block(ORANGE, "history", "#QLHISTORY", 180) + "<p style=\"margin-top:300px\">welcome aboard</p>")
    write_page(root, "two.htm", "Side Two",
               block(BLUE, "home", "index.htm", 20) + "<p style=\"margin-top:300px\">the zebracorn lives here</p>")
    write_page(root, "three.htm", "Side Three", "<p>another zebracorn, and more</p>")
    write_page(root, "four.htm", "Side Four", "<p>nothing to see</p>")
    return os.path.join(root, "index.htm")


def favorites(store):
    """The favorites kept in the store: {title: path}."""
    if not os.path.exists(store):
        return {}
    with sqlite3.connect(store) as db:
        rows = db.execute("SELECT v.name, v.data FROM reg_values v JOIN reg_keys k ON v.key_id = k.id "
                          "WHERE k.name = 'Favorites' COLLATE NOCASE").fetchall()
    return {name: (data.decode("utf-8", "replace") if isinstance(data, (bytes, bytearray)) else str(data))
            for name, data in rows}


def page_left():
    """The left edge of the page on display (its background is green)."""
    box = find_colour(GREEN, 10)
    return box[0] if box else None


class SideBar:
    """Where the side bar is: the page moves right by the bar's width."""

    def __init__(self):
        self.closed_left = page_left()

    def shown(self):
        left = page_left()
        return left is not None and self.closed_left is not None and left >= self.closed_left + 150

    def wait_shown(self):
        return poll(self.shown, 10)

    def wait_gone(self):
        return poll(lambda: page_left() == self.closed_left, 10)

    def tree_top(self, v, title):
        """The top left corner of the shown list's rows on the screen, from
        the place the window logs for its lists."""
        def placed():
            lines = log_lines(v, "title list at ")
            wid = v.window(title)
            m = re.search(r"title list at (-?\d+),(-?\d+) ", lines[-1]) if lines else None
            if not m or not wid:
                return None
            wx, wy = v.geometry(wid)[:2]
            return wx + int(m.group(1)), wy + int(m.group(2))
        return poll(placed, 10)


def answer_dialog(v, title, path, name_field=False):
    """Puts a path into the file dialog of that title and confirms it. The
    path is pasted whole: typed, the dialog's completion would add to it."""
    return fill_dialog(v, title, path, name_field) and poll(lambda: not v.window(title), 10)


def fill_dialog(v, title, path, name_field=False):
    """answer_dialog without waiting for the dialog to go."""
    wid = v.wait_title(title, 15)
    if not wid:
        return False
    subprocess.run(["xclip", "-selection", "clipboard"], input=path, text=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    tool(["xdotool", "windowsize", "--sync", wid, "640", "420", "windowmove", "--sync", wid, "100", "100"])
    x, y, w, h = v.geometry(wid)
    # A click gives the dialog the keyboard (there is no window manager):
    # on the save dialog's name field, or on the open dialog's file list,
    # whose location field Ctrl+L opens.
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + (26 if name_field else h // 2)), "click", "1"])
    if not name_field:
        tool(["xdotool", "key", "ctrl+l"])
    tool(["xdotool", "key", "ctrl+a", "ctrl+v"])
    poll(lambda: False, 0.5)  # the paste lands before the key that confirms it
    tool(["xdotool", "key", "Return"])
    return True


def answer_question(v, title, key):
    """Gives the message box of that title the keyboard and presses key."""
    wid = v.wait_title(title, 10)
    if not wid:
        return False
    x, y, w, h = v.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + 12), "click", "1"])  # above the buttons
    tool(["xdotool", "key", key])
    return poll(lambda: not v.window(title), 10)


def check_locked_store(ctx, presentation, store):
    """Another program holds the store's write lock: adding a favorite does
    not freeze the window, and the status bar says the favorite was not kept."""
    c = ctx.c
    v = Viewer(presentation, store, ctx.work, "side5")
    holder = None
    try:
        v.wait_title("Side Home")
        holder = sqlite3.connect(store, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        told = lambda: log_lines(v, "status bar: 没有加入收藏夹: Side Home")
        c.check("a favorite the locked store refuses is reported in the status bar at once",
                v.activate("add-to-favorites") and bool(poll(told, 5)), "; ".join(log_lines(v, "store")[-3:]))
        c.check("the window answers while the store is locked",
                v.activate("sidebar", "[<'history'>]") and bool(poll(lambda: log_lines(v, "action sidebar history"), 5)))
        holder.execute("COMMIT")
        holder.close()
        holder = None
        c.check("nothing was kept while the store was locked, and once it is free the favorite is kept",
                "Side Home" not in favorites(store) and v.activate("add-to-favorites") and
                bool(poll(lambda: "Side Home" in favorites(store), 10)), str(favorites(store)))
    finally:
        if holder is not None:
            holder.close()
        v.stop()


def run(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "side-site")
    page = make_site(root)
    presentation = os.path.join(ctx.work, "side.bin")
    compile_site(ctx.binary, page, presentation, ctx.compile_store)
    store = os.path.join(ctx.work, "side.db")

    v = Viewer(presentation, store, ctx.work, "side1")
    try:
        c.check("side bar presentation opens", v.wait_title("Side Home"))
        bar = SideBar()
        click_colour(BLUE)
        c.check("add-to-favorites keeps the page under its title",
                v.wait_title("Side Two") and v.activate("add-to-favorites") and
                poll(lambda: favorites(store).get("Side Two", "").endswith("/two.htm"), 10), str(favorites(store)))
        c.check("#QLADDTOFAVORITES keeps the page on display",
                click_colour(BLUE) and v.wait_title("Side Home") and click_colour(MAGENTA) and
                poll(lambda: "Side Home" in favorites(store), 10) and v.window("Side Home"), str(favorites(store)))

        # The history tree lists Side Home before Side Two: a click on its
        # first row goes home from page two.
        click_colour(BLUE)
        v.wait_title("Side Two")
        c.check("sidebar action opens the history page",
                v.activate("sidebar", "[<'history'>]") and bar.wait_shown())
        top = bar.tree_top(v, "Side Two")
        c.check("a click in the history tree opens its page",
                top is not None and click_at(top[0] + 20, top[1] + 8) and v.wait_title("Side Home", 10), str(top))
        c.check("sidebar none closes the side bar", v.activate("sidebar", "[<'none'>]") and bar.wait_gone())
        c.check("#QLHISTORY opens the history page", click_colour(ORANGE) and bar.wait_shown())
        c.check("#QLHISTORY again closes it", click_colour(ORANGE) and bar.wait_gone())
        c.check("favorites page opens from outside",
                v.activate("sidebar", "[<'favorites'>]") and bar.wait_shown())
        v.activate("sidebar", "[<'none'>]")
        bar.wait_gone()

        # The address box lists Side Home, Side Two, Side Home, ...: its
        # second item is page two.
        green = find_colour(GREEN, 10)
        ok = False
        if green:
            click_at(green[0] + 300, green[1] - 18)
            tool(["xdotool", "key", "alt+Down"])
            tool(["xdotool", "key", "Down", "Return"])
            ok = v.wait_title("Side Two", 10)
        c.check("choosing an address box item opens its page", ok)
    finally:
        v.stop()

    v = Viewer(presentation, store, ctx.work, "side2")
    try:
        v.wait_title("Side Home")
        c.check("favorites survive a restart: open-favorite opens the page",
                v.activate("open-favorite", "[<'Side Two'>]") and v.wait_title("Side Two"))
        c.check("remove-from-favorites forgets the page on display",
                v.activate("remove-from-favorites") and poll(lambda: "Side Two" not in favorites(store), 10) and
                "Side Home" in favorites(store), str(favorites(store)))
        c.check("delete-all-favorites forgets them all",
                v.activate("delete-all-favorites") and poll(lambda: not favorites(store), 10), str(favorites(store)))
    finally:
        v.stop()

    check_locked_store(ctx, presentation, store)

    # A search through the action (in titles, the first place offered) fills
    # a result tab; a click on its first row opens the first page that the
    # command-line search finds.
    expected = [line.split("\t")[0] for line in
                tool([ctx.binary, "--search", presentation, "Side T", "--titles"]).stdout.splitlines()]
    saved = os.path.join(ctx.work, "side-results.qls")
    v = Viewer(presentation, store, ctx.work, "side4")
    try:
        v.wait_title("Side Home")
        bar = SideBar()
        c.check("the command-line search finds the two pages", len(expected) == 2, str(expected))
        ended = lambda: log_lines(v, "search ended: 2 hits")
        c.check("search action runs a search that ends with the pages found",
                v.activate("search", "[<'Side T'>]") and bar.wait_shown() and poll(ended, 20))
        top = bar.tree_top(v, "Side Home")
        c.check("a click on the first result opens its page",
                expected and top is not None and click_at(top[0] + 20, top[1] + 8) and
                v.wait_title(expected[0], 10), str(top))
        c.check("the term is marked in the opened result", poll(lambda: log_lines(v, "search term marked"), 10))
        c.check("stop-search without a running search changes nothing",
                v.activate("stop-search") and v.alive() and v.window(expected[0] if expected else "Side Two"))

        c.check("save-search writes the result page to a .qls file",
                v.activate("save-search") and answer_dialog(v, "保存搜索", saved[:-4], True) and
                poll(lambda: os.path.exists(saved), 10))
        # A bare name gets ".qls" before the question about replacing: the
        # file saved above is not written over unasked.
        with open(saved, "wb") as f:
            f.write(b"kept")
        c.check("saving a search under an existing name asks first, and No keeps the file",
                v.activate("save-search") and fill_dialog(v, "保存搜索", saved[:-4], True) and
                answer_question(v, "确认另存为", "alt+n") and v.wait_title("保存搜索", 5) and
                answer_question(v, "保存搜索", "Escape") and open(saved, "rb").read() == b"kept")
        c.check("answering Yes replaces it",
                v.activate("save-search") and fill_dialog(v, "保存搜索", saved[:-4], True) and
                answer_question(v, "确认另存为", "alt+y") and poll(lambda: not v.window("保存搜索"), 10) and
                poll(lambda: open(saved, "rb").read() != b"kept", 10))
        c.check("open-search shows the saved results again",
                v.activate("open-search") and answer_dialog(v, "打开 HTML 文件", saved) and
                poll(lambda: log_lines(v, "saved search opened: 2 results"), 10))
    finally:
        v.stop()

    # Another presentation (the site compiled from another folder), without
    # favorites: it keeps none, shows no favorites page and refuses the
    # saved search of the first.
    other_root = root + "-b"
    shutil.copytree(root, other_root)
    bare = os.path.join(ctx.work, "side-nofav.bin")
    compile_site(ctx.binary, os.path.join(other_root, "index.htm"), bare, ctx.compile_store, ["cbFavorites=cbUnchecked"])
    bare_store = os.path.join(ctx.work, "side-nofav.db")
    v = Viewer(bare, bare_store, ctx.work, "side3")
    try:
        v.wait_title("Side Home")
        bar = SideBar()
        v.activate("add-to-favorites")
        click_colour(MAGENTA)
        v.activate("sidebar", "[<'favorites'>]")
        shown = poll(bar.shown, 3)
        c.check("favorites turned off: nothing kept, no favorites page",
                v.window("Side Home") and not shown and not favorites(bare_store), str(favorites(bare_store)))
        steps = [os.path.exists(saved) and v.activate("open-search")]
        steps.append(steps[-1] and answer_dialog(v, "打开 HTML 文件", saved))
        steps.append(steps[-1] and bool(poll(lambda: log_lines(v, "saved search of another presentation"), 10)))
        steps.append(steps[-1] and not log_lines(v, "saved search opened"))
        c.check("a saved search of another presentation is refused", all(steps), str(steps))
    finally:
        v.stop()
