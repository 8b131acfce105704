"""Presentations made on Windows, as tests/tools/windows_presentation.py
writes them from the format's description (a PE image in front, GBK keys
that are Windows paths, other scrambler values than ours): `--list` names
the files in UTF-8, `--test` passes, `--extract-all` writes the site under
its UTF-8 names byte for byte, and `--serve` answers its pages under those
names. No window is needed."""
import os
import subprocess
import sys
import urllib.parse

from checks_extract import extracted_files
from checks_serve import ask, free_port
from e2e_support import Viewer, log_lines, poll, stop_server
from e2e_support import run as tool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import windows_presentation  # noqa: E402


def run(ctx):
    c = ctx.c
    base = os.path.join(ctx.work, "windows")
    os.makedirs(base)
    presentation = os.path.join(base, "产品指南.exe")
    manifest = windows_presentation.build(presentation, packer=ctx.binary, start=0x3C, restart=0x80)
    expected = {f["relative"]: f["content"] for f in manifest}

    listed = tool([ctx.binary, "--list", presentation])
    keys = listed.stdout.splitlines()
    c.check("windows: --list names every file in UTF-8 as /c:/... in directory order",
            listed.returncode == 0 and keys == [f["key"] for f in manifest], listed.stdout + listed.stderr)
    verbose = tool([ctx.binary, "--list", presentation, "--verbose"]).stdout
    c.check("windows: --list --verbose shows the titles in UTF-8", "产品指南" in verbose and "圖表 Chart" in verbose,
            verbose)
    docs = "/c:/my site/产品 guide/docs/"
    found = tool([ctx.binary, "--search", presentation, "价格", "第三页的说明"])
    c.check("windows: --search finds Chinese terms typed in UTF-8, in a page that names no charset too",
            found.returncode == 0 and found.stdout.splitlines() == [
                "# 价格", "第二页\t" + docs + "page2.htm", "# 第三页的说明", "第三页\t" + docs + "第三页.htm"],
            found.stdout + found.stderr)
    tested = tool([ctx.binary, "--test", presentation])
    c.check("windows: --test passes", tested.returncode == 0 and "0 damaged" in tested.stdout,
            tested.stdout + tested.stderr)

    out = os.path.join(base, "out")
    r = tool([ctx.binary, "--extract-all", presentation, out], timeout=300)
    c.check("windows: --extract-all ends with status 0 and says nothing on standard error",
            r.returncode == 0 and r.stderr == "", "status %d: %s" % (r.returncode, r.stderr[-500:]))
    got = extracted_files(out)
    c.check("windows: --extract-all writes every file under its UTF-8 name, byte for byte", got == expected,
            "missing %s, extra %s, different %s" % (
                sorted(set(expected) - set(got)), sorted(set(got) - set(expected)),
                sorted(n for n in set(got) & set(expected) if got[n] != expected[n])))

    port = free_port()
    p = subprocess.Popen([ctx.binary, "--serve", presentation, "--port", str(port)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        first = p.stdout.readline().strip()
        c.check("windows: --serve starts", first.startswith("Serving 1 presentation"), first)
        status, _, body = ask(port, "GET", "/")
        listing = body.decode("utf-8", "replace")
        c.check("windows: --serve lists it under its home page's title", status == 200 and "产品指南" in listing,
                listing[:300])
        status, headers, _ = ask(port, "GET", "/presentation/")
        home = urllib.parse.unquote(headers.get("location", ""))
        c.check("windows: --serve leads to the home page in its sub-folder",
                status == 302 and home == "产品 guide/index.htm", "%s %s" % (status, home))
        served = {}
        for name in expected:
            status, headers, got = ask(port, "GET", "/presentation/" + urllib.parse.quote(name))
            served[name] = (status, got == expected[name])
        c.check("windows: --serve answers every file by its UTF-8 name",
                all(v == (200, True) for v in served.values()), str(served))
        status, headers, _ = ask(port, "GET", "/presentation/" + urllib.parse.quote("产品 guide/docs/page2.htm"))
        c.check("windows: --serve types a page that names no charset as GBK",
                headers.get("content-type") == "text/html; charset=GBK", str(headers))
        status, _, _ = ask(port, "GET", "/presentation/%B2%FA%C6%B7%20guide/docs/%B5%DA%C8%FD%D2%B3.htm")
        c.check("windows: --serve finds a name %-encoded in GBK", status == 200, str(status))
        upper = urllib.parse.quote("产品 Guide/淺色/圖表 CHART.htm")
        status, _, _ = ask(port, "GET", "/presentation/" + upper)
        c.check("windows: --serve finds a name typed in other capitals", status == 200, str(status))
    finally:
        stop_server(p)

    check_open(ctx, presentation)


def check_open(ctx, presentation):
    """The window views the file with --open: the frameset of its home page
    (charset gb2312) fills its frames through links in other capitals, with
    GBK names, "..", a picture and a style sheet. A frame that names no
    charset is read as GBK, so its own frames' links, raw GBK with "..\\"
    and %-encoded GBK, reach their pages."""
    c = ctx.c
    v = Viewer(ctx.binary, os.path.join(ctx.work, "windows-open.db"), ctx.work, "windows-open",
               args=["--open", presentation])
    try:
        c.check("windows: --open shows the home page under its Chinese title", v.wait_title("产品指南", 30))
        wanted = ["/c:/my site/产品 guide/目录.htm", "/c:/my site/产品 guide/docs/page2.htm",
                  "/c:/my site/产品 guide/images/logo.bmp", "/c:/my site/shared/style.css",
                  "/c:/my site/产品 guide/淺色/圖表 chart.htm", "/c:/my site/产品 guide/docs/第三页.htm"]
        # Served under the names as the pages wrote them, whatever their capitals.
        missing = lambda: [name for name in wanted
                           if not any("serving " + name + " (" in line.lower() for line in log_lines(v, "serving "))]
        c.check("windows: the viewer follows the home page's links to its frames, picture and style sheet",
                poll(lambda: not missing(), 20), str(missing()))
    finally:
        v.stop()

    # Alone, the page that names no charset has no GBK frameset around it
    # to take the charset from: its title and its frames' raw GBK link
    # show that it is read as GBK all the same.
    v = Viewer(ctx.binary, os.path.join(ctx.work, "windows-open.db"), ctx.work, "windows-page",
               args=["--open", presentation, "/c:/my site/产品 guide/docs/page2.htm"])
    try:
        c.check("windows: a page that names no charset shows its GBK title", v.wait_title("第二页", 30))
        # The page it reaches lies in another folder than its address says
        # to the engine; its picture's relative link must still find it.
        wanted = ["/c:/my site/产品 guide/淺色/圖表 chart.htm", "/c:/my site/产品 guide/淺色/chart.gif"]
        missing = lambda: [name for name in wanted
                           if not any("serving " + name + " (" in line.lower() for line in log_lines(v, "serving "))]
        c.check('windows: its raw GBK link with "..\\" reaches its page, and that page its picture',
                poll(lambda: not missing(), 20), str(missing()))
    finally:
        v.stop()
