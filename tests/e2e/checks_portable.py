"""A presentation starts on every desktop it is sent to. The program and a
presentation ask the loader only for what the README's table promises
(scripts/check_needed.py); a presentation run with the libraries that a
stock desktop lacks hidden in a private mount namespace opens its window
(GNOME) or its pages in the web browser (KDE), never the loader's error;
titles keep their order without ICU; and a system that refuses to run the
window from memory is told so and gets the pages in the browser."""
import os
import subprocess

from e2e_support import Viewer, compile_site, poll
from e2e_support import run as run_command
from hidden_libraries import can_hide, hiding, library_files, read, served_as_stored, stop, write_browser

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# What a stock desktop of Debian 12 lacks among the libraries this machine
# has and the program could come to ask for, from apt's simulation of
# `task-gnome-desktop` and `task-kde-desktop` on an empty package state.
# The web server library was linked dynamically once; a GNOME desktop does
# not have it.
GNOME_LACKS = ("libmicrohttpd.so.",)
# KDE has GTK 3, libsoup 3 and libcurl, but neither gtkmm nor WebKitGTK.
KDE_LACKS = GNOME_LACKS + (
    "libgtkmm-3.0.so.", "libgdkmm-3.0.so.", "libatkmm-1.6.so.", "libpangomm-1.4.so.", "libcairomm-1.0.so.",
    "libglibmm-2.4.so.", "libgiomm-2.4.so.", "libsigc-2.0.so.", "libwebkit2gtk-4.1.so.",
    "libjavascriptcoregtk-4.1.so.", "libmanette-0.2.so.", "libenchant-2.so.", "libatomic.so.")
# ICU changes its names with every version: any one here may be another
# distribution's, so the program must start without all of them.
ICU = ("libicuuc.so.", "libicui18n.so.", "libicudata.so.", "libicuio.so.", "libicutu.so.", "libicutest.so.")
# The window libraries that KDE lacks, as the fallback's message names
# them, with their Debian packages.
KDE_PACKAGES = {"libgtkmm-3.0.so.1": "libgtkmm-3.0-1v5", "libgdkmm-3.0.so.1": "libgtkmm-3.0-1v5",
                "libatkmm-1.6.so.1": "libatkmm-1.6-1v5", "libgiomm-2.4.so.1": "libglibmm-2.4-1v5",
                "libglibmm-2.4.so.1": "libglibmm-2.4-1v5", "libsigc-2.0.so.0": "libsigc++-2.0-0v5",
                "libpangomm-1.4.so.1": "libpangomm-1.4-1v5", "libcairomm-1.0.so.1": "libcairomm-1.0-1v5",
                "libwebkit2gtk-4.1.so.0": "libwebkit2gtk-4.1-0",
                "libjavascriptcoregtk-4.1.so.0": "libjavascriptcoregtk-4.1-0"}

HOME_TITLE = "Portable Home"
HOME = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
        "<body><p>tea leaves, the home page</p></body></html>\n" % HOME_TITLE).encode("utf-8")
# Pages whose titles sort by pinyin for a Chinese reader; each holds "tea".
TITLED = {"zhong.htm": "中国", "bei.htm": "北京", "shang.htm": "上海", "zebra.htm": "Zebra", "emile.htm": "Émile"}
PINYIN_ORDER = ["北京", "上海", "中国", "Émile", HOME_TITLE, "Zebra"]

# Runs a program with memfd_create refused, as a sandbox's system call
# filter does. Debian's python3 has the seccomp module.
NO_MEMFD = """#!/usr/bin/python3
import errno, os, sys
import seccomp
f = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
f.add_rule(seccomp.ERRNO(errno.EPERM), "memfd_create")
f.load()
os.execv(sys.argv[1], sys.argv[1:])
"""


def matching(prefixes):
    return library_files(lambda name: name.startswith(prefixes))


def write_site(site):
    os.makedirs(site)
    with open(os.path.join(site, "index.htm"), "wb") as f:
        f.write(HOME)
    for name, title in TITLED.items():
        with open(os.path.join(site, name), "w", encoding="utf-8") as f:
            f.write("<html><head><meta charset=\"utf-8\"><title>%s</title></head><body>tea</body></html>\n" % title)


def search_titles(presentation, env, prefix=()):
    """The titles that the presentation's `--search` of "tea" prints, in its
    order, or the error."""
    r = run_command([*prefix, presentation, "--search", presentation, "tea", "--all-text"], env=env, timeout=60)
    if r.returncode != 0:
        return "status %d: %s" % (r.returncode, r.stderr.strip())
    return [line.split("\t", 1)[0] for line in r.stdout.splitlines() if "\t" in line]


def fallback_run(command, env, work, name):
    """Starts `command` (a presentation, perhaps behind a prefix) with a
    fetching $BROWSER; (the page the browser fetched, the one in the bar's
    frame when it got the bar, or None; standard error; exit status after
    SIGTERM)."""
    fetched = os.path.join(work, name + ".html")
    browser = os.path.join(work, name + "-browser.py")
    write_browser(browser, fetched)
    err_path = os.path.join(work, name + ".err")
    with open(err_path, "w") as err:
        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err, env=dict(env, BROWSER=browser))
    try:
        got = poll(lambda: os.path.exists(fetched), 30)
    finally:
        status = stop(proc)
    if not got:
        return None, read(err_path), status
    frame = fetched + ".frame"
    with open(frame if os.path.exists(frame) else fetched, "rb") as f:
        return f.read(), read(err_path), status


def run(ctx):
    c, work = ctx.c, os.path.join(ctx.work, "portable")
    site = os.path.join(work, "site")
    write_site(site)
    presentation = os.path.join(work, "portable.run")
    compile_site(ctx.binary, os.path.join(site, "index.htm"), presentation, ctx.compile_store,
                 ["cbSortSearch=cbChecked"])
    env = dict(os.environ, QUILLORA_STORE=os.path.join(work, "run.db"), TMPDIR=work)
    env.pop("BROWSER", None)

    # What the loader is asked for, by the program and by what it compiled.
    for label, path in (("the program", ctx.binary), ("a presentation", presentation)):
        r = run_command(["python3", os.path.join(ROOT, "scripts", "check_needed.py"), path])
        c.check("%s asks the loader only for the libraries of the README's table, its window module too" % label,
                r.returncode == 0 and "; window: " in r.stdout, (r.stdout + r.stderr).strip())

    # Titles in a Chinese reader's order, with ICU and without any ICU.
    chinese = dict(env, LC_ALL="zh_CN.UTF-8")
    c.check("--search sorts titles by pinyin for a Chinese reader",
            search_titles(presentation, chinese) == PINYIN_ORDER, str(search_titles(presentation, chinese)))
    icu = matching(ICU)
    why_not = can_hide(icu)
    if why_not:
        print("SKIP: ICU cannot be hidden here (%s)" % why_not, flush=True)
    else:
        titles = search_titles(presentation, chinese, hiding(icu, []))
        c.check("without any ICU the program starts and still sorts titles by pinyin", titles == PINYIN_ORDER,
                str(titles))
        r = run_command(hiding(icu, [presentation, "--search", presentation, "tea", "--all-text"]),
                        env=dict(env, LC_ALL="xx_YY.UTF-8"), timeout=60)
        c.check("without ICU and without the user's locale the titles come in a fixed order, no crash",
                r.returncode == 0 and r.stdout.count("\t") == len(TITLED) + 1, r.stderr)

    # A GNOME desktop: the window opens.
    gnome = matching(GNOME_LACKS)
    why_not = can_hide(gnome) if gnome else None
    if why_not:
        print("SKIP: the libraries a GNOME desktop lacks cannot be hidden here (%s)" % why_not, flush=True)
    else:
        v = Viewer(presentation, env["QUILLORA_STORE"], work, "gnome", prefix=hiding(gnome, []) if gnome else ())
        try:
            c.check("with what a stock GNOME desktop lacks hidden, the presentation opens its window",
                    v.wait_title(HOME_TITLE), read(os.path.join(work, "gnome.log")))
        finally:
            v.stop()

    # A KDE desktop (and another distribution's ICU): the browser fallback.
    kde = matching(KDE_LACKS + ICU)
    why_not = can_hide(kde)
    if why_not:
        print("SKIP: the libraries a KDE desktop lacks cannot be hidden here (%s)" % why_not, flush=True)
    else:
        page, stderr, status = fallback_run(hiding(kde, [presentation]), env, work, "kde")
        c.check("with what a stock KDE desktop lacks hidden, and ICU, the browser gets the home page",
                page is not None and served_as_stored(page, HOME), stderr)
        first = stderr.split("\n", 1)[0]
        install = next((line for line in stderr.splitlines() if ": install " in line), "")
        c.check("the message names every missing window library and one install of their Debian packages",
                all(lib in first for lib in KDE_PACKAGES)
                and all(package in install.split("(Debian, Ubuntu)")[0] for package in KDE_PACKAGES.values()),
                stderr)
        c.check("the fallback ends with status 0 on SIGTERM", status == 0, "status %s" % status)
        r = run_command(hiding(kde, [ctx.binary]), env=dict(env, QUILLORA_STORE=os.path.join(work, "author.db")),
                        timeout=60)
        c.check("the authoring tool there says which library is missing and what to install, status 1",
                r.returncode == 1 and all(lib in r.stderr for lib in KDE_PACKAGES) and "install " in r.stderr
                and "error while loading shared libraries" not in r.stderr, r.stderr)

    # A system that refuses to run code from a memory file.
    seccomp_ok = run_command(["/usr/bin/python3", "-c", "import seccomp"]).returncode == 0
    if not seccomp_ok:
        print("SKIP: Debian's python3-seccomp is not installed", flush=True)
    else:
        no_memfd = os.path.join(work, "no-memfd.py")
        with open(no_memfd, "w") as f:
            f.write(NO_MEMFD)
        os.chmod(no_memfd, 0o755)
        page, stderr, status = fallback_run([no_memfd, presentation], env, work, "memfd")
        c.check("where running from memory is refused, it says so and the browser gets the home page",
                page is not None and served_as_stored(page, HOME) and "from memory" in stderr
                and "memfd_create" in stderr and "install" not in stderr, stderr)
