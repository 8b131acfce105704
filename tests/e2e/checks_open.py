"""Opening a presentation file that is not the running program: `--open`
refuses what is not a presentation, shows one with its own permissions and
its own stored settings, and a link to a new window opens the same file
again; the authoring window's File > Open Presentation does the same. Run by
e2e_viewer.py through run(ctx)."""
import os
import signal

from checks_window import enabled
from e2e_support import ORANGE, Viewer, click_colour, compile_site, log_lines, poll, stored_font_size
from e2e_support import run as tool


def shown_window(title):
    r = tool(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title])
    ids = r.stdout.split()
    return ids[0] if r.returncode == 0 and ids else None


def close_box(v, title):
    """Presses Return in the shown window of that title (the pointer over it
    gives it the keyboard) and waits for it to go."""
    wid = poll(lambda: shown_window(title), 15)
    if not wid:
        return False
    x, y, w, h = v.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + 8)])
    tool(["xdotool", "key", "Return"])
    return poll(lambda: not shown_window(title), 10)


def check_refusals(ctx):
    c = ctx.c
    for what, path in [("a plain file", ctx.page), ("the program itself", ctx.binary),
                       ("a missing file", os.path.join(ctx.work, "no-such-presentation"))]:
        r = tool([ctx.binary, "--open", path], timeout=30)
        c.check("--open refuses %s with a message and status 1" % what,
                r.returncode == 1 and path in r.stderr and not r.stdout, "%d %r" % (r.returncode, r.stderr))


def check_open(ctx, presentation, store):
    c = ctx.c
    v = Viewer(ctx.binary, store, ctx.work, "open", args=["--open", presentation])
    try:
        c.check("--open shows the presentation's home page", v.wait_title("E2E Home"))
        c.check("--open keeps the presentation's permissions (printing off)",
                poll(lambda: enabled(v, "print") is False, 10), str(enabled(v, "print")))
        c.check("--open keeps the presentation's settings under its own identifier",
                v.activate("font-size", "[<4>]") and poll(lambda: stored_font_size(store) == 4, 10))
        # A link to a new window starts another copy on the same file.
        opened = click_colour(ORANGE) and v.wait_title("E2E Page Three")
        second = v.window_pid("E2E Page Three")
        c.check("a new window of an opened presentation shows the same presentation",
                opened and second and second != v.proc.pid, str(second))
        if second and second != v.proc.pid:
            os.kill(second, signal.SIGTERM)
    finally:
        v.stop()
    # The presentation run itself finds what was kept while it was opened.
    v = Viewer(presentation, store, ctx.work, "open-itself")
    try:
        v.wait_title("E2E Home")
        c.check("the presentation run itself starts with the text size chosen while it was opened",
                poll(lambda: log_lines(v, "stored text size 4 applied"), 15))
    finally:
        v.stop()


def check_authoring_open(ctx, presentation):
    c = ctx.c
    home = os.path.join(ctx.work, "open-home")
    os.makedirs(home, exist_ok=True)
    v = Viewer(ctx.binary, os.path.join(ctx.work, "open-author.db"), ctx.work, "open-author", args=[ctx.page],
               env={"HOME": home})
    try:
        v.wait_title("E2E Home")
        v.activate("open-presentation", "[<%r>]" % ctx.page)
        c.check("File > Open Presentation says a page is not a presentation",
                poll(lambda: log_lines(v, "error: %s 不是演示文稿" % ctx.page), 15))
        c.check("... in an error box, which closes", close_box(v, "Quillora"))
        shown = len(log_lines(v, "page shown: E2E Home"))
        v.activate("open-presentation", "[<%r>]" % presentation)
        c.check("File > Open Presentation views a presentation, without listing its names",
                poll(lambda: log_lines(v, "open presentation %s: a presentation" % presentation), 15)
                and poll(lambda: len(log_lines(v, "page shown: E2E Home")) > shown, 20)
                and not os.path.exists(os.path.join(home, "Quillora File List.txt")))
    finally:
        v.stop()


def run(ctx):
    presentation = os.path.join(ctx.work, "open-me.bin")
    compile_site(ctx.binary, ctx.page, presentation, ctx.compile_store, ["cbPrint=cbUnchecked"])
    check_refusals(ctx)
    check_open(ctx, presentation, os.path.join(ctx.work, "open.db"))
    check_authoring_open(ctx, presentation)
