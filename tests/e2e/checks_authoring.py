"""End-to-end checks of the authoring window, driven through its window
actions: the options dialog's OK keeps what --set-options stored, a compile
through the `compile` action writes the same bytes as --compile, Cancel of a
long compile leaves the earlier output, a profile goes out of one page and
into another once the author has seen what it sets and agreed, the
diagnostic open views a compiled presentation, option values the compile
cannot use are told about while it goes on, a save the store refuses keeps
the dialog open, and a compile with no page on display says so. Run by e2e_viewer.py through
run(ctx)."""
import glob
import os
import re
import shutil
import sqlite3

from e2e_support import Viewer, log_text, poll
from e2e_support import run as tool


def wait_log(viewer, text, start=0, timeout=60.0):
    return poll(lambda: text in log_text(viewer)[start:], timeout)


def press_in(viewer, title, keys):
    """Keys to the window of that title: the pointer over it gives it the keyboard."""
    wid = viewer.wait_title(title, 20.0)
    if not wid:
        return False
    x, y, w, h = viewer.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + 8)])
    tool(["xdotool", "key", *keys])
    return True


def click_last_button(viewer, title):
    """Clicks the rightmost button at the bottom of that window (the progress
    window's Cancel while it runs, its OK when it is done)."""
    wid = viewer.wait_title(title, 20.0)
    if not wid:
        return False
    x, y, w, h = viewer.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w - 40), str(y + h - 27), "click", "1"])
    return True


def visible(title):
    r = tool(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title])
    return r.returncode == 0 and bool(r.stdout.split())


def cli(ctx, store, *args):
    env = dict(os.environ, QUILLORA_STORE=store)
    return tool([ctx.binary, *args], env=env, timeout=300)


def run(ctx):
    c = ctx.c
    base = os.path.join(ctx.work, "authoring")
    os.makedirs(base)
    home = os.path.join(base, "home")
    os.makedirs(home)
    site = os.path.join(base, "site")
    shutil.copytree(os.path.dirname(ctx.page), site)
    page = os.path.join(site, os.path.basename(ctx.page))
    store = os.path.join(base, "authoring.db")
    out_gui = os.path.join(base, "gui.run")
    out_cli = os.path.join(base, "cli.run")

    # A large generated site: its compile runs long enough to be cancelled.
    big = os.path.join(base, "big")
    os.makedirs(big)
    with open(os.path.join(big, "index.htm"), "w") as f:
        f.write("<html><head><title>Big Site</title></head><body>big</body></html>")
    for i in range(120):
        with open(os.path.join(big, "data%03d.bin" % i), "wb") as f:
            f.write(os.urandom(1 << 20))
    big_page = os.path.join(big, "index.htm")

    r = cli(ctx, store, "--set-options", page, "ebOutputFile=" + out_gui, "cbPrint=cbUnchecked", "rbMax=True",
            "ebSMTPServer=mail.example.com", "DirList+=" + os.path.join(site, "sub"))
    c.check("authoring: options set from the command line", r.returncode == 0, r.stderr)
    shown_before = cli(ctx, store, "--show-options", page).stdout

    old_home = os.environ.get("HOME")
    os.environ["HOME"] = home  # the diagnostic list goes to the home folder
    try:
        viewer = Viewer(ctx.binary, store, base, "authoring", args=[page])
    finally:
        if old_home is None:
            del os.environ["HOME"]
        else:
            os.environ["HOME"] = old_home
    try:
        c.check("authoring: the window shows the opened page", viewer.wait_title("E2E Home", 30.0))

        # The options dialog: shown, OK, and the stored options are what the
        # command line stored.
        mark = len(log_text(viewer))
        viewer.activate("compiler-options")
        shown = wait_log(viewer, "options dialog shown for " + page, mark, 20.0)
        c.check("authoring: the options dialog opens", shown and viewer.wait_title("编译选项", 10.0))
        click_last_button(viewer, "编译选项")  # Help: the tab's page behind the dialog
        c.check("authoring: Help shows the tab's help page",
                wait_log(viewer, "navigation qv32pp:" + os.path.join(os.path.dirname(ctx.binary), "Vuzedad",
                                                                   "general.htm"), mark, 20.0)
                and visible("编译选项") and viewer.wait_title("General (常规)", 20.0), log_text(viewer)[mark:][-600:])
        press_in(viewer, "编译选项", ["Return"])
        c.check("authoring: OK in the options dialog saves", wait_log(viewer, "options saved for " + page, mark, 20.0),
                log_text(viewer)[mark:][-500:])
        # A compile compiles the page on display: back to the site first.
        viewer.activate("home")
        viewer.wait_title("E2E Home", 20.0)
        shown_after = cli(ctx, store, "--show-options", page).stdout
        c.check("authoring: the dialog's OK stores what --set-options stored", shown_after == shown_before,
                "before:\n%s\nafter:\n%s" % (shown_before, shown_after))

        # Compile through the action: the progress window reaches done, and
        # the output is the command line's, byte for byte.
        mark = len(log_text(viewer))
        viewer.activate("compile", "[<''>]")  # no path: the saved output file
        done = wait_log(viewer, "compile done: " + out_gui, mark, 120.0)
        c.check("authoring: the compile action reaches done", done, log_text(viewer)[mark:][-800:])
        c.check("authoring: the progress window is up at the end", visible("编译进程"))
        r = cli(ctx, store, "--compile", page, "--output", out_cli, "--quiet")
        c.check("authoring: --compile --quiet prints nothing", r.returncode == 0 and r.stdout == "" and r.stderr == "",
                r.stdout + r.stderr)
        r = cli(ctx, store, "--compile", page, "--output", os.path.join(base, "plain.run"))
        lines = r.stderr.splitlines()
        c.check("authoring: --compile reports each file on a plain line when not on a terminal",
                r.returncode == 0 and "\r" not in r.stderr and any(
                    re.match(r"\s*(\d+) of \1 files, \d+Kb, [\d.]+ MB/s  .*page3\.htm$", l) for l in lines),
                r.stderr)
        # Files are packed ahead of the one written: the count follows the
        # files written, one more on every line.
        counts = [int(m.group(1)) for m in (re.match(r"\s*(\d+) of \d+ files", l) for l in lines) if m]
        c.check("authoring: --compile counts the files written one by one",
                counts and counts == list(range(1, len(counts) + 1)), repr(counts))
        same = (os.path.exists(out_gui) and os.path.exists(out_cli)
                and open(out_gui, "rb").read() == open(out_cli, "rb").read())
        c.check("authoring: the window's compile equals --compile byte for byte", same)
        listed = cli(ctx, store, "--list", out_gui).stdout.split("\n")
        c.check("authoring: the output lists the site's files",
                page.lower() in listed and os.path.join(site, "sub", "page3.htm").lower() in listed, repr(listed[:5]))
        # Test starts the presentation and minimises the authoring window.
        mark = len(log_text(viewer))
        press_in(viewer, "编译进程", ["shift+Tab", "space"])  # from OK to Test
        started = wait_log(viewer, "started " + out_gui, mark, 20.0)
        c.check("authoring: Test starts the new presentation and minimises the window",
                started and wait_log(viewer, "authoring window minimised", mark, 20.0), log_text(viewer)[mark:][-600:])
        if started:
            def presentation_pid():
                r = tool(["xdotool", "search", "--onlyvisible", "--name", "^E2E Home$"])
                for wid in r.stdout.split():
                    p = tool(["xdotool", "getwindowpid", wid]).stdout.strip()
                    if p.isdigit() and int(p) != viewer.proc.pid:
                        return int(p)
                return None
            pid = poll(presentation_pid, 30.0)
            c.check("authoring: the tested presentation shows its home page", bool(pid))
            if pid:
                os.kill(pid, 15)
        if visible("编译进程"):
            click_last_button(viewer, "编译进程")  # OK
        c.check("authoring: the progress window is closed", poll(lambda: not visible("编译进程"), 10.0))

        # Profiles: out of this page, into the big site's page.
        profile = os.path.join(base, "options.qlp")
        mark = len(log_text(viewer))
        viewer.activate("export-profile", "[<%r>]" % profile)
        c.check("authoring: export-profile writes the profile",
                wait_log(viewer, "profile exported to " + profile, mark, 20.0) and os.path.exists(profile))
        viewer.activate("open", "[<%r>]" % big_page)
        c.check("authoring: open with a path shows that page", viewer.wait_title("Big Site", 30.0))
        # The profile names an output file: the window lists what it sets and
        # asks; No (Escape) stores nothing, Import stores it.
        big_before = cli(ctx, store, "--show-options", big_page).stdout
        mark = len(log_text(viewer))
        viewer.activate("import-profile", "[<%r>]" % profile)
        asked = wait_log(viewer, "profile import asks:", mark, 20.0)
        c.check("authoring: import-profile lists the output file it sets and asks",
                asked and "output file: " in log_text(viewer)[mark:], log_text(viewer)[mark:][-600:])
        press_in(viewer, "导入演示文稿配置", ["Escape"])
        c.check("authoring: a declined import stores nothing",
                wait_log(viewer, "profile import declined", mark, 20.0)
                and cli(ctx, store, "--show-options", big_page).stdout == big_before)
        mark = len(log_text(viewer))
        viewer.activate("import-profile", "[<%r>]" % profile)
        if wait_log(viewer, "profile import asks:", mark, 20.0):
            press_in(viewer, "导入演示文稿配置", ["alt+i"])
        c.check("authoring: import-profile reads the profile", wait_log(viewer, "profile imported from", mark, 20.0))
        round_trip = os.path.join(base, "again.qlp")
        cli(ctx, store, "--export-profile", big_page, round_trip)
        c.check("authoring: the imported page exports the same profile",
                os.path.exists(round_trip) and open(round_trip, "rb").read() == open(profile, "rb").read())
        c.check("authoring: the imported page has the exported options",
                cli(ctx, store, "--show-options", big_page).stdout == shown_before)

        # Cancel during a long compile: the earlier output stays, no partial file.
        out_cancel = os.path.join(base, "cancelled.run")
        with open(out_cancel, "wb") as f:
            f.write(b"earlier output")
        mark = len(log_text(viewer))
        viewer.activate("compile", "[<%r>]" % out_cancel)
        storing = wait_log(viewer, "compile storing", mark, 60.0)
        pressed = storing and click_last_button(viewer, "编译进程")  # Cancel
        cancelled = pressed and wait_log(viewer, "compile cancelled", mark, 120.0)
        c.check("authoring: Cancel stops a long compile", cancelled, log_text(viewer)[mark:][-800:])
        c.check("authoring: a cancelled compile leaves the earlier output",
                open(out_cancel, "rb").read() == b"earlier output")
        c.check("authoring: a cancelled compile leaves no temporary file",
                not glob.glob(os.path.join(base, ".cancelled.run.*")), repr(os.listdir(base)))

        # Values the compile cannot use as they stand (an icon of another
        # size, a splash screen that is not a picture, a width of letters) are
        # told about, and the compile goes on, as --compile does: the same bytes.
        bad_icon = os.path.join(base, "big.ico")
        with open(bad_icon, "wb") as f:
            f.write(b"i" * 2238)
        not_picture = os.path.join(site, "notes.bmp")
        with open(not_picture, "w") as f:
            f.write("not a picture")
        cli(ctx, store, "--set-options", page, "ebIcon=" + bad_icon, "ebSplashScreen=" + not_picture,
            "rbFix=True", "Wide=wide", "High=300")
        viewer.activate("open", "[<%r>]" % page)
        viewer.wait_title("E2E Home", 30.0)
        out_told = os.path.join(base, "told.run")
        mark = len(log_text(viewer))
        viewer.activate("compile", "[<%r>]" % out_told)
        done = wait_log(viewer, "compile done: " + out_told, mark, 120.0)
        told = log_text(viewer)[mark:]
        c.check("authoring: a compile with unusable values goes on", done, told[-800:])
        c.check("authoring: the compile tells about the icon, the splash screen and the width",
                all(t in told for t in ("compile warning: 无效的图标，必须是16色图标，766字节文件大小",
                                        "compile warning: 飞溅屏幕 (ebSplashScreen)",
                                        "compile warning: 宽度 (Wide)")) and "compile refused" not in told, told[-800:])
        r = cli(ctx, store, "--compile", page, "--output", os.path.join(base, "told-cli.run"), "--quiet")
        c.check("authoring: --compile tells the same and goes on",
                r.returncode == 0 and "warning: 无效的图标" in r.stderr and "(ebSplashScreen)" in r.stderr
                and "(Wide)" in r.stderr, r.stderr)
        c.check("authoring: with unusable values the window's compile equals --compile byte for byte",
                os.path.exists(out_told) and os.path.exists(os.path.join(base, "told-cli.run"))
                and open(out_told, "rb").read() == open(os.path.join(base, "told-cli.run"), "rb").read())
        if visible("编译进程"):
            click_last_button(viewer, "编译进程")  # OK
        poll(lambda: not visible("编译进程"), 10.0)
        cli(ctx, store, "--set-options", page, "ebIcon=", "ebSplashScreen=", "rbMax=True")

        # A save the store refuses (another program holds its write lock):
        # the dialog says so, writes nothing and stays open with the edits,
        # and OK saves them once the store takes writes again.
        edited = os.path.join(base, "edited.run")
        mark = len(log_text(viewer))
        viewer.activate("compiler-options")
        shown = wait_log(viewer, "options dialog shown for " + page, mark, 20.0)
        lock = sqlite3.connect(store, isolation_level=None)
        lock.execute("BEGIN IMMEDIATE")
        try:
            # From OK past Cancel, Help and the tabs into the output file's field.
            press_in(viewer, "编译选项", ["Tab", "Tab", "Tab", "Tab", "ctrl+a"])
            tool(["xdotool", "type", "--delay", "20", edited])
            press_in(viewer, "编译选项", ["Return"])
            refused = wait_log(viewer, "options not saved for " + page, mark, 40.0)
            after = log_text(viewer)[mark:]
            c.check("authoring: a refused save is told with the store's message and logged",
                    shown and refused and "设置 'ebOutputFile' 的数据失败" in after
                    and "options saved for" not in after, after[-600:])
            c.check("authoring: the options dialog stays open after a refused save",
                    visible("编译选项") and viewer.wait_title("Quillora", 10.0))
        finally:
            lock.rollback()
            lock.close()
        press_in(viewer, "Quillora", ["Return"])  # the error box
        poll(lambda: not visible("Quillora"), 10.0)
        press_in(viewer, "编译选项", ["Return"])  # OK again
        c.check("authoring: OK again saves the kept edits",
                wait_log(viewer, "options saved for " + page, mark, 30.0)
                and "ebOutputFile=" + edited + "\n" in cli(ctx, store, "--show-options", page).stdout,
                cli(ctx, store, "--show-options", page).stdout[:300])

        # The diagnostic open views a compiled presentation.
        mark = len(log_text(viewer))
        viewer.activate("diagnostic-open", "[<%r>]" % out_gui)
        c.check("authoring: the diagnostic open takes a presentation",
                wait_log(viewer, "a presentation", mark, 20.0), log_text(viewer)[mark:][-500:])
        listing = os.path.join(home, "Quillora File List.txt")
        c.check("authoring: the diagnostic open lists the stored names",
                poll(lambda: os.path.exists(listing) and page.lower() in open(listing, encoding="utf-8",
                                                                               errors="replace").read(), 20.0))
        c.check("authoring: the presentation's page shows", viewer.wait_title("E2E Home", 30.0))
        c.check("authoring: the program still runs", viewer.alive())
    finally:
        if c.failed:
            lines = [l for l in log_text(viewer).splitlines() if "caption " not in l and "served" not in l]
            print("---- authoring log (last lines)\n" + "\n".join(lines[-40:]), flush=True)
        viewer.stop()

    # No page on display (about:blank): Ctrl+M, or the action, says that
    # there is nothing to compile here instead of doing nothing.
    blank = Viewer(ctx.binary, os.path.join(base, "blank.db"), base, "authoring-blank")
    try:
        up = blank.wait_title("Quillora", 30.0)
        blank.activate("compile", "[<''>]")
        c.check("authoring: a compile with no page on display says it cannot compile here",
                up and wait_log(blank, "compile refused: 不能在这里编译", 0, 20.0), log_text(blank)[-500:])
    finally:
        blank.stop()
