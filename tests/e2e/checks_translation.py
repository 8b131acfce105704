"""Interface translation and the fonts of the interface's own texts.

A presentation compiled with a small translation file shows its translated
captions from the start; without one, the Chinese captions are drawn with
real glyphs. The window reports the text and font of every tool bar caption
and menu title in its debug log, read from the labels that draw them, with
the number of characters no font had a glyph for (drawn as empty boxes)."""
import os
import re
import subprocess

from e2e_support import Viewer, compile_site, log_text, poll

CAPTION = re.compile(r'caption (\w+) "(.*)": (\d+) characters, (\d+) without a glyph; font (.*)$')

# Mixed letter case in section and key names, an unknown key, a mnemonic,
# a pop-up item that follows its main menu item, a message.
TRANSLATION = """\ufeff; small German translation
[toolbar]
BACK=Zur\u00fcck
Foo=Bar
[MENU]
file=&Datei
Largest=Sehr gro\u00df
[Unknown]
Back=nothing
[Messages]
Message2=Ung\u00fcltige Nummer %s
"""


def captions(v):
    """{control: (text, characters, without a glyph, fonts)} from the log."""
    found = {}
    for line in log_text(v).splitlines():
        m = CAPTION.search(line)
        if m:
            found[m.group(1)] = (m.group(2), int(m.group(3)), int(m.group(4)), m.group(5))
    return found


def wait_captions(v):
    return poll(lambda: (lambda c: c if "bBack" in c and "mFile" in c else None)(captions(v)), 30, 0.3) or {}


def latin_only_fonts(work):
    """A fontconfig setup that offers one font without Chinese glyphs, as a
    machine without a CJK font does; None when no such font is installed."""
    r = subprocess.run(["fc-list", "--format", "%{file}\n", ":charset=41"], capture_output=True, text=True)
    cjk = subprocess.run(["fc-list", "--format", "%{file}\n", ":charset=540e"], capture_output=True, text=True)
    latin = sorted(set(r.stdout.split()) - set(cjk.stdout.split()))
    latin = [f for f in latin if f.endswith((".ttf", ".otf"))]
    if r.returncode != 0 or not latin:
        return None
    folder = os.path.join(work, "latin-fonts")
    os.makedirs(folder, exist_ok=True)
    link = os.path.join(folder, os.path.basename(latin[0]))
    if not os.path.exists(link):
        os.symlink(latin[0], link)
    conf = os.path.join(work, "latin-fonts.conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n'
                "<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n"
                % (folder, os.path.join(work, "latin-fonts-cache")))
    return conf


def run(ctx):
    c = ctx.c
    # A store of its own: the options set here must not reach other checks.
    store = os.path.join(ctx.work, "tr-compile.db")
    qlx = os.path.join(ctx.work, "de.qlx")
    with open(qlx, "w", encoding="utf-8") as f:
        f.write(TRANSLATION)
    translated = os.path.join(ctx.work, "tr-de.bin")
    compile_site(ctx.binary, ctx.page, translated, store, ["ebTranslationFile=" + qlx])
    plain = os.path.join(ctx.work, "tr-plain.bin")
    compile_site(ctx.binary, ctx.page, plain, store, ["ebTranslationFile="])

    v = Viewer(translated, os.path.join(ctx.work, "tr-de.db"), ctx.work, "tr-de")
    try:
        c.check("translated presentation opens at its home page", v.wait_title("E2E Home"))
        found = wait_captions(v)
        c.check("translated tool bar caption shown (section and key in any letter case)",
                found.get("bBack", ("",))[0] == "Zur\u00fcck", str(found.get("bBack")))
        c.check("translated menu title shown, its mnemonic marker taken as one",
                found.get("mFile", ("",))[0] == "Datei", str(found.get("mFile")))
        c.check("captions the file does not name keep their own text",
                found.get("bForward", ("",))[0] == "\u524d\u8fdb" and found.get("mEdit", ("",))[0] == "\u7f16\u8f91(E)",
                "%s %s" % (found.get("bForward"), found.get("mEdit")))
        log = log_text(v)
        c.check("the font-size pop-up item follows its translated main menu item",
                'pop-up item mpLargest follows mLargest: "Sehr gro\u00df"' in log)
        # The log names every text the file left: the window's own texts
        # and names with keys of their own, and the parts inside a control.
        kept = re.search(r"own texts kept: (.*)$", log, re.M)
        kept = kept.group(1) if kept else ""
        c.check("the texts a translation leaves are named, beyond the captions",
                all(t in kept for t in ("lAddress", "bCloseLeft", "ebSearch", "\u524d\u8fdb\" in bForward")) and
                "bBack" not in kept, kept[:400])
        applied, first_page = log.find("translation applied"), log.find("navigation qv32pp:")
        c.check("the translation is applied before the first page is asked for",
                applied != -1 and first_page != -1 and applied < first_page, "at %d, page at %d" % (applied, first_page))
    finally:
        v.stop()

    # The fresh machine: without a translation the captions are Chinese, and
    # an installed font draws every character of them.
    v = Viewer(plain, os.path.join(ctx.work, "tr-plain.db"), ctx.work, "tr-plain")
    try:
        v.wait_title("E2E Home")
        found = wait_captions(v)
        chinese = {k: f for k, f in found.items() if re.search("[\u4e00-\u9fff]", f[0])}
        boxes = {k: f for k, f in chinese.items() if f[1] == 0 or f[2] != 0}
        c.check("Chinese captions of the tool bar and the menus are drawn with real glyphs",
                len(chinese) >= 11 and not boxes, "%d Chinese captions; boxes in %s" % (len(chinese), boxes))
    finally:
        v.stop()

    # The same check finds the empty boxes of a machine without such a font.
    conf = latin_only_fonts(ctx.work)
    if not c.check("a font without Chinese glyphs is installed (for the check without a CJK font)", conf):
        return
    os.environ["FONTCONFIG_FILE"], saved = conf, os.environ.get("FONTCONFIG_FILE")
    try:
        v = Viewer(plain, os.path.join(ctx.work, "tr-nofont.db"), ctx.work, "tr-nofont")
    finally:
        if saved is None:
            del os.environ["FONTCONFIG_FILE"]
        else:
            os.environ["FONTCONFIG_FILE"] = saved
    try:
        v.wait_title("E2E Home")
        found = wait_captions(v)
        back = found.get("bBack")
        c.check("without a Chinese font the log reports the captions' characters as without a glyph",
                back is not None and back[1] > 0 and back[2] == back[1], str(back))
    finally:
        v.stop()
