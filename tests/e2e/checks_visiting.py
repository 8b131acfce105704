"""End-to-end checks of a visitor's way through a site kept in a folder
named with a blank and Chinese characters ("我的 站"): history, the address
box and favorites reopen its pages, also after a restart; an untitled page
is kept as a favorite under its location; pages see window.external as
their document; a presentation that forbids copying leaves other programs'
selections alone; the Help menu's user-help and product items show the help
folder's pages."""
import os
import shutil
import subprocess
import time

from checks_sidebar import SideBar, block, favorites
from e2e_support import BLUE, GREEN, MAGENTA, TEAL, Viewer, click_at, click_colour, compile_site, find_colour, log_lines, poll
from e2e_support import run as tool

FOLDER = "我的 站"
SUB = "子 目录"
PAGE_STYLE = "margin:0;background:#00ff00"


def write_page(path, title, body, head=""):
    with open(path, "w", encoding="utf-8") as f:
        f.write('<html><head><meta charset="utf-8">%s%s</head><body style="%s">\n%s</body></html>\n'
                % ("<title>%s</title>" % title if title else "", head, PAGE_STYLE, body))


def make_site(root):
    os.makedirs(os.path.join(root, SUB))
    write_page(os.path.join(root, "index.htm"), "Visit Home",
               block(BLUE, "two", SUB + "/two page.htm", 20) + block(TEAL, "untitled", "untitled.htm", 100) +
               block(MAGENTA, "external", "external.htm", 180) +
               '<p style="position:absolute;top:300px">Visiting words</p>')
    write_page(os.path.join(root, SUB, "two page.htm"), "Visit Two", block(BLUE, "home", "../index.htm", 20))
    write_page(os.path.join(root, "untitled.htm"), "", block(BLUE, "home", "index.htm", 20))
    # The page and a frame inside it each test window.external; the title
    # shows both answers once the frame has loaded.
    write_page(os.path.join(root, "external.htm"), "",
               '<iframe src="frame.htm" style="position:absolute;top:300px"></iframe>',
               "<script>window.onload=function(){document.title='External '+(window.external===document)+' '"
               "+window.frameSees;};</script>")
    write_page(os.path.join(root, "frame.htm"), "Frame",
               "<script>parent.frameSees=(window.external===document);</script>")
    return os.path.join(root, "index.htm")


def choose_address_item(down):
    """Opens the address box's list and chooses the item `down` rows below
    the one shown."""
    green = find_colour(GREEN, 10)
    if not green:
        return False
    click_at(green[0] + 300, green[1] - 18)
    tool(["xdotool", "key", "alt+Down"])
    tool(["xdotool", "key", *(["Down"] * down), "Return"])
    return True


def set_selection(which, text):
    # xclip stays behind to serve the text: its output must not be waited for.
    subprocess.run(["xclip", "-i", "-selection", which], input=text, text=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read_selection(which):
    try:
        r = tool(["xclip", "-o", "-selection", which], timeout=10)
    except subprocess.TimeoutExpired:
        return "(no answer)"
    return r.stdout if r.returncode == 0 else ""


def check_history_and_favorites(ctx, presentation, root):
    c = ctx.c
    store = os.path.join(ctx.work, "visit.db")
    two = os.path.join(root, SUB, "two page.htm")
    untitled_caption = "qv32pp:" + os.path.join(root, "untitled.htm")
    v = Viewer(presentation, store, ctx.work, "visit1")
    try:
        c.check("a site in a folder named '%s' opens" % FOLDER, v.wait_title("Visit Home"))
        bar = SideBar()
        c.check("its page in a sub-folder with a blank is kept as a favorite under the decoded path",
                click_colour(BLUE) and v.wait_title("Visit Two") and v.activate("add-to-favorites") and
                poll(lambda: favorites(store).get("Visit Two") == two, 10), str(favorites(store)))
        click_colour(BLUE)
        v.wait_title("Visit Home")
        click_colour(BLUE)
        v.wait_title("Visit Two")
        # The history tree lists Visit Home before Visit Two.
        top = v.activate("sidebar", "[<'history'>]") and bar.wait_shown() and bar.tree_top(v, "Visit Two")
        c.check("a history row reopens a page of the folder",
                top and click_at(top[0] + 20, top[1] + 8) and v.wait_title("Visit Home", 10), str(top))
        v.activate("sidebar", "[<'none'>]")
        bar.wait_gone()
        # The address box: Visit Home, Visit Two, Visit Home, Visit Two, ...
        c.check("an address box item reopens a page of the folder",
                choose_address_item(1) and v.wait_title("Visit Two", 10))
        c.check("an address box item reopens the site's home page",
                choose_address_item(1) and v.wait_title("Visit Home", 10))

        c.check("an untitled page is kept as a favorite under its location name",
                click_colour(TEAL) and v.wait_title(untitled_caption, 10) and v.activate("add-to-favorites") and
                poll(lambda: favorites(store).get("untitled.htm") == os.path.join(root, "untitled.htm"), 10),
                str(favorites(store)))
    finally:
        v.stop()

    v = Viewer(presentation, store, ctx.work, "visit2")
    try:
        v.wait_title("Visit Home")
        c.check("after a restart the favorite opens its page in the folder",
                v.activate("open-favorite", "[<'Visit Two'>]") and v.wait_title("Visit Two", 10))
        c.check("after a restart the untitled page's favorite opens it",
                v.activate("open-favorite", "[<'untitled.htm'>]") and v.wait_title(untitled_caption, 10))
    finally:
        v.stop()


def check_other_programs_selections(ctx, page):
    c = ctx.c
    presentation = os.path.join(ctx.work, "visit-nocopy.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "visit-nocopy-compile.db"),
                 ["cbCopy=cbUnchecked"])
    v = Viewer(presentation, os.path.join(ctx.work, "visit-nocopy.db"), ctx.work, "visit-nocopy")
    try:
        v.wait_title("Visit Home")
        texts = {"clipboard": "another program's clipboard", "primary": "another program's selection"}
        names = {"clipboard": "clipboard", "primary": "primary selection"}
        for which, text in texts.items():
            set_selection(which, text)
            seen = poll(lambda: log_lines(v, "%s of another program left alone" % names[which]), 10)
            c.check("copying not allowed: the %s that another program set stays" % names[which],
                    seen and read_selection(which) == text, read_selection(which))
        # Copying from the page is still refused: the other program's text stays.
        green = find_colour(GREEN, 10)
        if green:
            click_at(green[0] + 600, green[1] + 400)
        tool(["xdotool", "key", "ctrl+a", "ctrl+c"])
        v.activate("copy")
        time.sleep(0.5)  # a copy that wrongly got through would have landed by now
        c.check("copying not allowed: copying from the page leaves the other program's texts",
                read_selection("clipboard") == texts["clipboard"] and read_selection("primary") == texts["primary"],
                "%r %r" % (read_selection("clipboard"), read_selection("primary")))
        c.check("pages and their frames see window.external as their document",
                click_colour(MAGENTA) and v.wait_title("External true true", 10))
    finally:
        v.stop()


def check_help_items(ctx, page):
    c = ctx.c
    # Authoring: the pages show in the window, as the other help pages do.
    v = Viewer(ctx.binary, os.path.join(ctx.work, "visit-author.db"), ctx.work, "visit-help-author", args=[page])
    help_folder = os.path.join(os.path.dirname(ctx.binary), "Vuzedad")
    try:
        v.wait_title("Visit Home")
        c.check("authoring: the product item shows the help folder's home page",
                v.activate("product-home") and v.wait_title("Quillora authoring help", 15) and
                log_lines(v, "navigation qv32pp:" + os.path.join(help_folder, "index.htm")))
        c.check("authoring: the user-help item shows the visitor's help page",
                v.activate("user-help") and v.wait_title("Using a presentation", 15))
    finally:
        v.stop()

    # A presentation: the help folder beside it goes to the system's handler
    # for web pages (here a stand-in that notes the address it was given).
    beside = os.path.join(ctx.work, "visit-help")
    os.makedirs(beside)
    presentation = os.path.join(beside, "visit.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "visit-help-compile.db"))
    shutil.copytree(help_folder, os.path.join(beside, "Vuzedad"))
    data, config = os.path.join(beside, "data"), os.path.join(beside, "config")
    os.makedirs(os.path.join(data, "applications"))
    os.makedirs(config)
    noted = os.path.join(beside, "opened.txt")
    handler = os.path.join(beside, "handler.sh")
    with open(handler, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % noted)
    os.chmod(handler, 0o755)
    with open(os.path.join(data, "applications", "quillora-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n"
                "MimeType=text/html;application/xhtml+xml;\n" % handler)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ntext/html=quillora-test-browser.desktop\n"
                "application/xhtml+xml=quillora-test-browser.desktop\n")
    saved = {k: os.environ.get(k) for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME")}
    os.environ.update(XDG_DATA_HOME=data, XDG_CONFIG_HOME=config)
    try:
        v = Viewer(presentation, os.path.join(ctx.work, "visit-help.db"), ctx.work, "visit-help-viewer")
    finally:
        for k, value in saved.items():
            if value is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = value
    try:
        v.wait_title("Visit Home")
        # The handler gets the page as a file name or as its file:// address.
        expected = os.path.join(beside, "Vuzedad", "viewer.htm")
        opened = lambda: os.path.exists(noted) and open(noted).read().split()
        c.check("viewer: the user-help item opens the visitor's help page beside the presentation",
                v.activate("user-help") and poll(opened, 15) and
                any(line in (expected, "file://" + expected) for line in opened()),
                "%s, expected %s" % (opened(), expected))
    finally:
        v.stop()


def run(ctx):
    root = os.path.join(ctx.work, FOLDER)
    page = make_site(root)
    presentation = os.path.join(ctx.work, "visit.bin")
    compile_site(ctx.binary, page, presentation, os.path.join(ctx.work, "visit-compile.db"))
    check_history_and_favorites(ctx, presentation, root)
    check_other_programs_selections(ctx, page)
    check_help_items(ctx, page)
