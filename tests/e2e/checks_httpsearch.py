"""Searching a presentation over HTTP with `quillora --serve`: for every
term and each of the three modes, the hits of /NAME/-/search (JSON, and the
HTML page a browser gets, page after page) are those of `quillora --search`
on the same file, in the same order, with links that answer the pages; the
same with the options that sort the hits and use the stored titles and
keywords. Bad queries get a 400 page that says why; the listing and the bar
(/NAME/-/) lead to the search. No window is opened."""
import html
import json
import os
import re
import subprocess
import urllib.parse

from checks_serve import ask, free_port
from e2e_support import compile_site, stop_server
from e2e_support import run as run_command

PAGE = '<html><head><title>%s</title>%s</head><body>%s</body></html>\n'
KEYWORDS = '<meta name="keywords" content="%s">'
# Names and titles that a link or a page must escape; a page kept out of
# searches; a folder with a space; more hits than fit on one page.
PAGES = {
    "index.htm": PAGE % ("Harbour Guide", KEYWORDS % "harbour, guide", "Welcome to the harbour. <a href=\"tides/a b.htm\">tides</a>"),
    "tides/a b.htm": PAGE % ("Tides & <Currents>", KEYWORDS % "tides, lantern", "The lantern at the harbour mouth."),
    "lights.htm": PAGE % ("Lights \"of\" the harbour", "", "Every lantern is lit at dusk; the harbour is calm."),
    "hidden.htm": PAGE % ("Hidden harbour", '<meta name="robots" content="noindex">', "harbour lantern"),
    "caf\u00e9.htm": PAGE % ("Caf\u00e9 \u00e0 la plage", KEYWORDS % "caf\u00e9", "Un caf\u00e9 pr\u00e8s du port, harbour"),
    "notes.txt": "harbour lantern",
}
for i in range(60):
    PAGES["log/entry%02d.htm" % i] = PAGE % ("Log %02d" % (59 - i), KEYWORDS % "log", "ship's log: harbour entry %d" % i)
TERMS = ["harbour", "lantern", "Log", "caf\u00e9", "CAF\u00c9", "<Currents>", "the harbour", "zzz", "a", "'s log"]
MODES = {"all": [], "titles": ["--titles"], "keywords": ["--keywords"]}


def write_site(root):
    for name, text in PAGES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return os.path.join(root, "index.htm")


def cli_hits(binary, presentation, term, mode):
    r = run_command([binary, "--search", presentation, term, *MODES[mode]])
    if r.returncode != 0:
        raise RuntimeError("--search failed: " + r.stderr)
    return [tuple(line.split("\t")) for line in r.stdout.splitlines() if line]


def json_hits(port, name, term, mode, count, start=0):
    query = urllib.parse.urlencode({"q": term, "mode": mode, "format": "json", "count": count, "start": start})
    status, headers, body = ask(port, "GET", "/%s/-/search?%s" % (name, query))
    if status != 200 or headers.get("content-type") != "application/json":
        raise RuntimeError("JSON search answered %s %s" % (status, body[:200]))
    return [(h["title"], h["url"]) for h in json.loads(body.decode("utf-8"))]


def html_hits(port, name, term, mode):
    """Every hit of the HTML pages, following their "next" links."""
    hits, path = [], "/%s/-/search?%s" % (name, urllib.parse.urlencode({"q": term, "mode": mode}))
    for _ in range(100):
        status, headers, body = ask(port, "GET", path)
        if status != 200:
            raise RuntimeError("HTML search answered %s" % status)
        text = body.decode("utf-8")
        for href, title in re.findall(r'<li><a href="([^"]*)">([^<]*)</a>', text):
            # Links are relative to NAME/-/search.
            hits.append((html.unescape(title), urllib.parse.urljoin(path, html.unescape(href))))
        following = re.search(r'<a href="([^"]*)">[^<]*Next', text)
        if not following:
            return hits
        path = urllib.parse.urljoin(path, html.unescape(following.group(1)))
    raise RuntimeError("no last page")


def served_path(name, site_root, archive_path):
    """Where --serve answers the page that --search names by its archive path."""
    base = site_root.lower() + "/"
    return "/%s/%s" % (name, archive_path[len(base):]) if archive_path.startswith(base) else None


def run(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "httpsearch-site")
    home = write_site(root)
    plain = os.path.join(ctx.work, "harbour.bin")
    compile_site(ctx.binary, home, plain, ctx.compile_store)
    sorted_ = os.path.join(ctx.work, "harbour-sorted.bin")
    compile_site(ctx.binary, home, sorted_, os.path.join(ctx.work, "httpsearch-options.db"),
                 ["cbOptimizeSearching=cbChecked", "cbSortSearch=cbChecked"])

    port = free_port()
    p = subprocess.Popen([ctx.binary, "--serve", plain, sorted_, "--port", str(port)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        p.stdout.readline()
        for name, presentation in (("harbour", plain), ("harbour-sorted", sorted_)):
            differences, pages_ok, counted = [], True, 0
            for term in TERMS:
                for mode in MODES:
                    want = [(title, served_path(name, root, path)) for title, path in
                            cli_hits(ctx.binary, presentation, term, mode)]
                    counted += len(want)
                    got = json_hits(port, name, term, mode, 1000)
                    paged = []
                    for start in range(0, len(want) + 1, 7):
                        paged += json_hits(port, name, term, mode, 7, start)
                    shown = html_hits(port, name, term, mode)
                    decoded = lambda hits: [(t, urllib.parse.unquote(u)) for t, u in hits]
                    for form, hits in (("json", got), ("json by 7", paged), ("html", shown)):
                        if decoded(hits) != want:
                            differences.append("%s %s %s: %s != %s" % (term, mode, form, decoded(hits)[:3], want[:3]))
                    for _, url in got[:3]:
                        pages_ok = pages_ok and ask(port, "GET", url)[0] == 200
            c.check("httpsearch: %s: hits over HTTP (JSON, JSON paged, HTML pages) equal --search in all three "
                    "modes" % name, not differences and counted > 100, "; ".join(differences[:4]))
            c.check("httpsearch: %s: hit links answer their pages" % name, pages_ok)

        status, _, body = ask(port, "GET", "/harbour/-/search?q=harbour")
        count = body.decode("utf-8").count("<li>")
        status, _, body = ask(port, "GET", "/harbour/-/search?q=Tides&mode=titles")
        text = body.decode("utf-8")
        status, _, body = ask(port, "GET", "/harbour/-/search?q=%3CCurrents%3E")
        echoed = body.decode("utf-8")
        c.check("httpsearch: a page shows 50 hits, and titles and the term escaped",
                status == 200 and count == 50 and "Tides &amp; &lt;Currents&gt;" in text and "<Currents>" not in text
                and 'value="&lt;Currents&gt;"' in echoed and "<Currents>" not in echoed,
                "%d hits: %s" % (count, text[-600:]))

        bad = {"": "empty", "q=": "empty", "q=" + "x" * 300: "longer", "q=a%00b": "control",
               "q=a%1Bb": "control", "q=%FF%FE": "UTF-8", "q=a&mode=body": "mode"}
        refused = []
        for query, says in bad.items():
            status, headers, body = ask(port, "GET", "/harbour/-/search?" + query)
            if status != 400 or says not in body.decode("utf-8", "replace"):
                refused.append("%s: %s" % (query[:20], status))
        c.check("httpsearch: empty, huge, control-character and non-UTF-8 terms get a 400 page that says why",
                not refused, "; ".join(refused))

        status, _, body = ask(port, "GET", "/")
        c.check("httpsearch: the listing has a search box per presentation",
                b'action="harbour/-/search"' in body and b'action="harbour-sorted/-/search"' in body)
        status, _, body = ask(port, "GET", "/harbour/-/")
        bar = body.decode("utf-8")
        src = re.search(r'<iframe[^>]* src="([^"]*)"', bar)
        framed = ask(port, "GET", urllib.parse.urljoin("/harbour/-/", html.unescape(src.group(1))))[2] if src else b""
        with open(home, "rb") as f:
            stored = f.read()
        c.check("httpsearch: the bar has the title, Home and a search box, the home page as stored in its frame",
                status == 200 and "<title>Harbour Guide</title>" in bar and 'action="search"' in bar
                and "Home" in bar and framed == stored, bar[:300])
    finally:
        stop_server(p)
    c.check("httpsearch: the server stops cleanly after searching", p.returncode == 0, str(p.returncode))
