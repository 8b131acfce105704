"""Forms inside a presentation: pages of tests/data/forms-site post their
forms as soon as they open, to the form action addresses (STACK?, GENERATE?,
FILE?, STACKF?, PRINT?), and the checks look at what the viewer did: the
filled page's title, the saved data file, the message shown, the printed
PDF, the response page in a frame. The feedback cipher is checked against
Blowfish from another implementation."""
import os
import shutil
import subprocess
import sys

from checks_sidebar import answer_dialog, log_lines
from e2e_support import Viewer, compile_site, poll
from e2e_support import run as tool

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "data", "forms-site")


def open_viewer(ctx, presentation, page, name, env=None):
    saved = dict(os.environ)
    os.environ.update(env or {})
    try:
        return Viewer(presentation, os.path.join(ctx.work, name + ".db"), ctx.work, name, args=(page,))
    finally:
        os.environ.clear()
        os.environ.update(saved)


def proposed_name(v, title):
    """The text of the save dialog's name field, read through the clipboard;
    then Return confirms it as it stands."""
    wid = v.wait_title(title, 15)
    if not wid:
        return None
    tool(["xdotool", "windowsize", "--sync", wid, "640", "420", "windowmove", "--sync", wid, "100", "100"])
    x, y, w, h = v.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + 26), "click", "1"])
    tool(["xdotool", "key", "ctrl+a", "ctrl+c"])
    poll(lambda: False, 0.5)
    name = tool(["xclip", "-o", "-selection", "clipboard"]).stdout
    tool(["xdotool", "key", "Return"])
    poll(lambda: False, 1.0)  # a dialog that took the pattern as a name would be gone now
    return name


def check_cipher(ctx):
    c = ctx.c
    sys.path.insert(0, os.path.join(HERE, "..", "tools"))
    try:
        from bf_cfb8 import cfb8
    except ImportError as e:
        c.check("an independent Blowfish is at hand (python3-cryptography)", False, repr(e))
        return
    plain = os.path.join(ctx.work, "cipher.qld")
    data = (b"name=Ann Lee\r\ncity=Leeds\r\nnote=" + bytes(range(32, 127)) + "\t\u4e2d\u6587".encode() +
            b"\r\nPresentationFileName=forms.bin\r\n")
    with open(plain, "wb") as f:
        f.write(data)
    for key in ["k", "secret", "exactly8", "a longer key of the author", "K" * 56]:
        enciphered = os.path.join(ctx.work, "cipher.qle")
        r = tool([ctx.binary, "--encrypt-feedback", key, plain, enciphered])
        with open(enciphered, "rb") as f:
            ours = f.read()
        c.check("--encrypt-feedback matches CFB-8 composed from another Blowfish (key %d bytes)" % len(key),
                r.returncode == 0 and ours == cfb8(key.encode(), data, True), r.stderr)
        os.remove(plain)
        r = tool([ctx.binary, "--decrypt-feedback", key, enciphered])
        with open(plain, "rb") as f:
            back = f.read()
        c.check("--decrypt-feedback gives the plain file back under .qld (key %d bytes)" % len(key),
                r.returncode == 0 and back == data and "1 文件解密" in r.stdout, r.stdout + r.stderr)
    # A wrong key is told, and nothing is written.
    os.remove(plain)
    r = tool([ctx.binary, "--decrypt-feedback", "not the key", enciphered])
    c.check("--decrypt-feedback with a wrong key says so, exits 1 and writes nothing",
            r.returncode == 1 and "密钥错误" in r.stderr and not os.path.exists(plain), r.stdout + r.stderr)
    # Made on a Chinese Windows system: GBK data under the key's GBK bytes,
    # deciphered with the key typed as usual, into UTF-8.
    gbk_data = "name=\u5f20\u4e09\r\nPresentationFileName=demo.exe\r\n"
    with open(enciphered, "wb") as f:
        f.write(cfb8("\u5bc6\u94a5".encode("gbk"), gbk_data.encode("gbk"), True))
    r = tool([ctx.binary, "--decrypt-feedback", "\u5bc6\u94a5", enciphered])
    back = open(plain, "rb").read() if os.path.exists(plain) else b""
    c.check("--decrypt-feedback takes a Chinese key in GBK for a file made on Windows and writes UTF-8",
            r.returncode == 0 and back == gbk_data.encode() and "GBK (GB18030)" in r.stdout, r.stdout + r.stderr)
    r = tool([ctx.binary, "--encrypt-feedback", "K" * 57, plain, os.path.join(ctx.work, "never.qle")])
    c.check("a 57-byte key is refused and nothing is written",
            r.returncode != 0 and "Blowfish" in r.stderr and not os.path.exists(os.path.join(ctx.work, "never.qle")))


def run(ctx):
    c = ctx.c
    check_cipher(ctx)

    site = os.path.join(ctx.work, "forms-site")
    shutil.copytree(FIXTURE, site)
    presentation = os.path.join(ctx.work, "forms.bin")
    compile_site(ctx.binary, os.path.join(site, "index.htm"), presentation, ctx.compile_store)
    page = lambda name: os.path.join(site, name)

    # Two pages stacked, then a confirmation generated from a template.
    v = open_viewer(ctx, presentation, page("order1.htm"), "forms-order")
    try:
        # The title holds a repeat block: one copy per item, the second
        # variable taking its first value in every copy.
        c.check("STACK then GENERATE shows the filled template",
                v.wait_title("Order for Ann Lee of Leeds: [Green tea x 2] [Oolong x 2] via forms.bin", 30),
                "; ".join(log_lines(v, "form")[-5:]))
    finally:
        v.stop()

    # The same forms tried out in the authoring tool, straight from disk.
    v = open_viewer(ctx, ctx.binary, page("order1.htm"), "forms-authoring")
    try:
        c.check("forms work in the authoring tool too",
                v.wait_title("Order for Ann Lee of Leeds: [Green tea x 2] [Oolong x 2] via %s"
                             % os.path.basename(ctx.binary), 30))
    finally:
        v.stop()

    # FILE? through the save dialog.
    saved = os.path.join(ctx.work, "order-data.qld")
    v = open_viewer(ctx, presentation, page("save.htm"), "forms-save")
    try:
        proposed = proposed_name(v, "Save the order")
        c.check("the FILE? dialog proposes *.qld, and confirming the pattern saves nothing",
                proposed == "*.qld" and v.window("Save the order") is not None, repr(proposed))
        ok = answer_dialog(v, "Save the order", saved, True)
        c.check("FILE? asks for the file name in a dialog titled by the action", ok)
        c.check("the response page opens after saving", v.wait_title("Saved", 20))
        data = open(saved, "rb").read() if os.path.exists(saved) else b""
        c.check("the data file holds the fields and the program's name, each line ended by CR LF",
                data == b"a=1\r\nb=x y\r\nPresentationFileName=forms.bin\r\n", repr(data))
    finally:
        v.stop()

    # STACKF? shows its response as a message.
    v = open_viewer(ctx, presentation, page("message.htm"), "forms-message")
    try:
        c.check("STACKF? shows its message", bool(poll(lambda: log_lines(v, "message: Thank you"), 20)))
        c.check("STACKF? opens no page", v.window("Message Form") is not None)
    finally:
        v.stop()

    # A refused card number: a message, no response page.
    v = open_viewer(ctx, presentation, page("card.htm"), "forms-card")
    try:
        c.check("a bad card number is refused with its message",
                bool(poll(lambda: log_lines(v, "message: Credit Card number 4111 1111 1111 1112 is invalid"), 20)))
        poll(lambda: False, 1.0)
        c.check("after a refused card number the page stays", v.window("Card Form") is not None and
                not v.window("Order Step 2"))
    finally:
        v.stop()

    # PRINT? prints the filled template from the hidden browser.
    pdf = os.path.join(ctx.work, "printed.pdf")
    v = open_viewer(ctx, presentation, page("print.htm"), "forms-print", {"QUILLORA_PRINT_TO_FILE": pdf})
    try:
        c.check("PRINT? opens the response page", v.wait_title("Done", 30))
        text = lambda: (subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
                        if os.path.exists(pdf) and os.path.getsize(pdf) > 0 else "")
        printed = poll(lambda: "for Printed Person" in text(), 20)  # "fi" may print as a ligature
        c.check("the printed PDF holds the filled certificate", bool(printed), text()[:200])
        c.check("the main window never showed the printed page", not log_lines(v, "navigation qv32pp:" + page("certificate.htm")))
    finally:
        v.stop()

    check_smtp(ctx, site, page)

    # A response page named with a frame opens in that frame.
    v = open_viewer(ctx, presentation, page("frames.htm"), "forms-frames")
    try:
        c.check("the response opens in the named frame",
                bool(poll(lambda: log_lines(v, "framed.htm frame 'main'"), 20)) and
                bool(poll(lambda: log_lines(v, "serving " + page("framed.htm")), 10)))
        c.check("the frameset stays on display", v.window("Frames Form") is not None)
    finally:
        v.stop()

    check_failures(ctx, presentation, page)


def visible_windows(title):
    r = tool(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title])
    return r.stdout.split() if r.returncode == 0 else []


def check_failures(ctx, presentation, page):
    """Templates that cannot be filled say why, on the page and in the
    status bar; a page that posts a malformed form again and again raises
    one error box, not one after another."""
    c = ctx.c
    cases = [
        ("badtemplate.htm", "a malformed template", "模板页无法填写",
         "status bar: 模板页 broken.htm 无法填写: Unbalanced repeat markers"),
        ("missingtemplate.htm", "a missing template", "文件不存在", "status bar: 未找到: nothere.htm"),
    ]
    for name, what, title, status in cases:
        v = open_viewer(ctx, presentation, page(name), "forms-" + name[:-4])
        try:
            c.check("%s: the page says why it shows no data" % what, v.wait_title(title, 30),
                    "; ".join(log_lines(v, "template")[-3:]))
            c.check("%s: the status bar says why" % what, bool(poll(lambda: log_lines(v, status), 10)),
                    "; ".join(log_lines(v, "status bar")[-3:]))
        finally:
            v.stop()

    v = open_viewer(ctx, presentation, page("badloop.htm"), "forms-badloop")
    try:
        boxes = lambda: log_lines(v, "error box: Illegal character in hex string")
        c.check("a looping bad post raises an error box", bool(poll(boxes, 30)) and
                bool(poll(lambda: visible_windows("Quillora"), 10)))
        poll(lambda: False, 1.5)  # posts go on while the box is open
        c.check("while the box is open the posts raise no second box",
                len(boxes()) == 1 and len(visible_windows("Quillora")) == 1, str(len(boxes())))
        wid = visible_windows("Quillora")
        if wid:
            x, y, w, h = v.geometry(wid[0])
            tool(["xdotool", "mousemove", str(x + w // 2), str(y + 12), "click", "1"])
            tool(["xdotool", "key", "Return"])
        closed = poll(lambda: not visible_windows("Quillora"), 10)
        repeated = lambda: log_lines(v, "status bar: Illegal character in hex string")
        c.check("after the box is closed the repeats go to the status bar, not into new boxes",
                closed and bool(poll(repeated, 10)) and len(boxes()) == 1 and not visible_windows("Quillora"),
                "%d boxes" % len(boxes()))
        c.check("the looping page stays usable", v.window("Bad Loop Form") is not None and v.alive())
    finally:
        v.stop()


def start_sink(ctx, name):
    folder = os.path.join(ctx.work, name)
    os.makedirs(folder)
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "tools", "smtp_sink.py"), folder],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port = poll(lambda: os.path.exists(os.path.join(folder, "port")) and open(os.path.join(folder, "port")).read().strip(), 15)
    return proc, folder, port


def messages(folder):
    return sorted(d for d in os.listdir(folder) if d.startswith("msg-") and os.path.isdir(os.path.join(folder, d)))


def press_escape(v, title):
    """Escape to the window of that title: the pointer over it gives it the keyboard."""
    wid = v.wait_title(title, 20)
    if not wid:
        return False
    x, y, w, h = v.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)])
    tool(["xdotool", "key", "Escape"])
    return bool(poll(lambda: not v.window(title), 10))


def smtp_lines(v):
    """The SMTP dialog's log lines as the viewer's debug log shows them."""
    v.log.flush()
    with open(v.log.name, encoding="utf-8", errors="replace") as f:
        return [line.split("smtp: ", 1)[1].rstrip("\n") for line in f if "smtp: " in line]


def check_smtp_abort(ctx, page, folder):
    """Abort while the server holds back its answer to the whole message:
    the connection is cut at once, the log says the server may still
    deliver, and the next post gets its dialog at once (the window never
    waits for the aborted exchange)."""
    c = ctx.c
    may_deliver = "发送数据 - 已放弃 (邮件已全部发出，服务器仍可能投递)"
    before = len(messages(folder))
    presentation = os.path.join(ctx.work, "forms-smtp-0.bin")
    v = open_viewer(ctx, presentation, page("smtpabort.htm"), "forms-smtp-abort")
    try:
        for attempt in ("first", "second"):
            stalled = os.path.join(folder, "stalled-data")
            closed = os.path.join(folder, "closed-data")
            for marker in (stalled, closed):
                if os.path.exists(marker):
                    os.remove(marker)
            if attempt == "second":
                v.activate("refresh")  # the page posts again
            c.check("SMTP abort (%s): the sending dialog shows at once while the server stalls" % attempt,
                    bool(v.wait_title("正在传送...", 20)) and bool(poll(lambda: os.path.exists(stalled), 20)))
            c.check("SMTP abort (%s): Abort closes the dialog" % attempt, press_escape(v, "正在传送..."))
            c.check("SMTP abort (%s): the connection is cut while the server still stalls" % attempt,
                    bool(poll(lambda: os.path.exists(closed), 20)))
            said = poll(lambda: smtp_lines(v).count(may_deliver) == (1 if attempt == "first" else 2), 10)
            c.check("SMTP abort (%s): the log says the server may still deliver the mail" % attempt, bool(said),
                    "; ".join(smtp_lines(v)[-4:]))
        c.check("SMTP abort: no mail arrives and no response page opens",
                len(messages(folder)) == before and not v.window("Sent") and v.alive())
    finally:
        v.stop()


def check_smtp(ctx, site, page):
    """SMTP? to a real server on 127.0.0.1: the data file arrives attached
    (plain, and enciphered so that it deciphers back); a refusing server
    leaves no response page."""
    c = ctx.c
    proc, folder, port = start_sink(ctx, "forms-smtp")
    if not c.check("the test SMTP server starts", bool(port)):
        proc.kill()
        return
    try:
        for encrypt in (False, True):
            store = os.path.join(ctx.work, "forms-smtp-%d.db" % encrypt)
            options = ["ebSMTPServer=127.0.0.1:%s" % port, "ebEmailFrom=shop@example.org"]
            if encrypt:
                options += ["cbEncryptFeedback=cbChecked", "ebEncryptionKey=order key"]
            presentation = os.path.join(ctx.work, "forms-smtp-%d.bin" % encrypt)
            compile_site(ctx.binary, os.path.join(site, "index.htm"), presentation, store, options)
            before = len(messages(folder))
            v = open_viewer(ctx, presentation, page("smtp.htm"), "forms-smtp-%d" % encrypt)
            try:
                what = "an enciphered" if encrypt else "a plain"
                c.check("SMTP? sends %s data file and opens the response page" % what, v.wait_title("Sent", 40),
                        "; ".join(log_lines(v, "error")[-3:]))
                got = poll(lambda: len(messages(folder)) > before and messages(folder)[-1], 10)
                attached = os.path.join(folder, got, "attachments") if got else ""
                names = os.listdir(attached) if attached and os.path.isdir(attached) else []
                ok = len(names) == 1 and names[0].endswith(".qle" if encrypt else ".qld")
                data = b""
                if ok:
                    path = os.path.join(attached, names[0])
                    if encrypt:
                        r = tool([ctx.binary, "--decrypt-feedback", "order key", path])
                        path = path[:-4] + ".qld"
                        ok = r.returncode == 0
                    data = open(path, "rb").read() if ok else b""
                c.check("the server got %s data file that reads back as the form's data" % what,
                        ok and data == b"name=Ann Lee\r\ncity=Leeds\r\nPresentationFileName=forms-smtp-%d.bin\r\n"
                        % encrypt, "%s %r" % (names, data))
            finally:
                v.stop()

        presentation = os.path.join(ctx.work, "forms-smtp-0.bin")
        v = open_viewer(ctx, presentation, page("smtprefused.htm"), "forms-smtp-refused")
        try:
            c.check("a refused mail shows the failing step", bool(poll(lambda: log_lines(v, "error: "), 40)),
                    "; ".join(log_lines(v, "form")[-3:]))
            poll(lambda: False, 1.0)
            c.check("a refused mail opens no response page",
                    v.window("Refused Mail Form") is not None and not v.window("Sent"))
        finally:
            v.stop()

        check_smtp_abort(ctx, page, folder)
    finally:
        proc.terminate()
        proc.wait(10)
