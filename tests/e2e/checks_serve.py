"""`quillora --serve` as an office's browsers and a proxy see it: two
presentations on a port of their own, a listing naming both, each file's
bytes as in the site, ETag then 304, a byte range, HEAD, refused
traversals, 404 and 405, a common-log line per request and a clean stop on
SIGTERM; a presentation compiled again while served, a log moved away
and opened again on SIGHUP, and clients that ask for large pages and never
read them. No window is opened (checks_speedsearch checks that the program
links none of its libraries)."""
import http.client
import os
import re
import signal
import socket
import subprocess
import time

from e2e_support import compile_site, stop_server
from e2e_support import run as run_command

PAGES = {
    "index.htm": "<html><head><title>Office Manual</title></head><body>"
                 "<a href=\"chapter/one%20two.htm\">one</a></body></html>\n",
    "chapter/one two.htm": "<html><body><img src=\"../pic.bin\"></body></html>\n",
}


def make_site(root):
    for name, text in PAGES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(root, "pic.bin"), "wb") as f:
        f.write(os.urandom(70000))  # stored raw: streamed from the file


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, method, path, headers=None):
    """Status, headers (lower-case names) and body of one request; the path
    goes out exactly as given."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    try:
        conn.putrequest(method, path, skip_accept_encoding=True)
        for name, value in (headers or {}).items():
            conn.putheader(name, value)
        conn.endheaders()
        r = conn.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        conn.close()


def run(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "serve-site")
    make_site(root)
    office = os.path.join(ctx.work, "Office Manual.bin")
    compile_site(ctx.binary, os.path.join(root, "index.htm"), office, ctx.compile_store)
    other = os.path.join(ctx.work, "plain.bin")  # the base checks' presentation

    port = free_port()
    p = subprocess.Popen([ctx.binary, "--serve", office, other, "--port", str(port)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        first = p.stdout.readline().strip()
        c.check("serve: says where it serves", first == "Serving 2 presentations at http://127.0.0.1:%d/" % port,
                first)
        status, headers, body = ask(port, "GET", "/")
        listing = body.decode("utf-8", "replace")
        c.check("serve: / lists both presentations with title and size",
                status == 200 and 'href="Office-Manual/"' in listing and 'href="plain/"' in listing
                and "Office Manual" in listing and "E2E Home" in listing and "MB" in listing, listing[:300])

        status, headers, _ = ask(port, "GET", "/Office-Manual/")
        home = headers.get("location", "")
        c.check("serve: /NAME/ leads to the home page", status == 302 and home == "index.htm",
                "%s %s" % (status, home))
        same = True
        for name in [*PAGES, "pic.bin"]:
            with open(os.path.join(root, name), "rb") as f:
                want = f.read()
            status, headers, got = ask(port, "GET", "/Office-Manual/" + name.replace(" ", "%20"))
            same = same and status == 200 and got == want
        c.check("serve: every file's bytes equal the site's", same)
        status, headers, _ = ask(port, "GET", "/plain/index.htm")
        c.check("serve: the second presentation's home page", status == 200 and headers.get("content-type") == "text/html",
                "%s %s" % (status, headers.get("content-type")))

        pic = "/Office-Manual/pic.bin"
        status, headers, _ = ask(port, "GET", pic)
        tag = headers.get("etag", "")
        c.check("serve: ETag, Last-Modified and Cache-Control",
                re.fullmatch(r'"[0-9a-f]{16}-[0-9a-f]+"', tag) and headers.get("last-modified")
                and "max-age" in headers.get("cache-control", ""), str(headers))
        status, headers, body = ask(port, "GET", pic, {"If-None-Match": tag})
        c.check("serve: the ETag sent back answers 304 without a body", status == 304 and body == b"", str(status))
        status, headers, body = ask(port, "GET", pic, {"If-Modified-Since": headers.get("last-modified", "")})
        c.check("serve: If-Modified-Since answers 304", status == 304, str(status))
        with open(os.path.join(root, "pic.bin"), "rb") as f:
            pic_bytes = f.read()
        status, headers, body = ask(port, "GET", pic, {"Range": "bytes=1000-1999"})
        c.check("serve: a byte range answers 206 with its bytes",
                status == 206 and body == pic_bytes[1000:2000]
                and headers.get("content-range") == "bytes 1000-1999/70000", "%s %s" % (status, headers))
        status, headers, body = ask(port, "GET", pic, {"Range": "bytes=70000-"})
        c.check("serve: a range past the end answers 416", status == 416, str(status))
        status, headers, body = ask(port, "HEAD", pic)
        c.check("serve: HEAD gives the length and no body",
                status == 200 and headers.get("content-length") == "70000" and body == b"", str(headers))

        refused = True
        for path in ("/Office-Manual/../../../../etc/passwd", "/Office-Manual/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                     "/Office-Manual/chapter%2f..%2f..%2fetc%2fpasswd", "/Office-Manual/index.htm%00.png",
                     "/Office-Manual/..%5c..%5cetc%5cpasswd", "/../../etc/passwd"):
            status, _, body = ask(port, "GET", path)
            if not (400 <= status < 500 and b"root:" not in body):
                refused = False
                c.check("serve: traversal %s refused" % path, False, str(status))
        c.check("serve: traversals are refused with 4xx", refused)
        status, headers, _ = ask(port, "GET", "/Office-Manual/missing.htm")
        c.check("serve: a missing file answers 404", status == 404, str(status))
        status, headers, _ = ask(port, "POST", "/Office-Manual/index.htm")
        c.check("serve: POST answers 405 with Allow", status == 405 and headers.get("allow") == "GET, HEAD",
                "%s %s" % (status, headers))
        status, headers, _ = ask(port, "GET", "/Office-Manual/" + "a" * 100000)
        c.check("serve: an over-long path is refused", 400 <= status < 500, str(status))
    finally:
        out, err = stop_server(p)
    c.check("serve: SIGTERM stops it cleanly", p.returncode == 0, "%s %s" % (p.returncode, err))
    lines = [line for line in out.splitlines() if line.startswith("127.0.0.1 ")]
    common = re.compile(r'127\.0\.0\.1 - - \[\d\d/\w{3}/\d{4}:\d\d:\d\d:\d\d \+0000\] "[A-Z]+ \S+ HTTP/1\.[01]" '
                        r'\d{3} (\d+|-)')
    c.check("serve: one common-log line per request", len(lines) >= 20 and all(common.fullmatch(x) for x in lines),
            "%d lines: %s" % (len(lines), lines[:3]))
    c.check("serve: the log names the range request",
            any('"GET /Office-Manual/pic.bin HTTP/1.1" 206 1000' in x for x in lines))

    check_recompiled_and_rotated(ctx)
    check_clients_that_do_not_read(ctx)

    bad = run_command([ctx.binary, "--serve", os.path.join(root, "index.htm")])
    c.check("serve: a file that is no presentation is named in the error",
            bad.returncode != 0 and "index.htm" in bad.stderr, bad.stderr)
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        busy = run_command([ctx.binary, "--serve", office, "--port", str(taken.getsockname()[1])])
    c.check("serve: a port in use is refused with a clear error",
            busy.returncode != 0 and "in use" in busy.stderr, busy.stderr)
    wrong = run_command([ctx.binary, "--serve", office, "--bind", "999.1.1.1"])
    c.check("serve: a bad address is refused", wrong.returncode != 0 and "999.1.1.1" in wrong.stderr, wrong.stderr)


def check_recompiled_and_rotated(ctx):
    """The author compiles the served presentation again with a page edited
    to the same length: the next look serves the new page under a new tag.
    A log moved away and SIGHUP: the server goes on, every line is in one
    file or the other."""
    c = ctx.c
    root = os.path.join(ctx.work, "serve-again")
    os.makedirs(root)
    page = os.path.join(root, "index.htm")

    def write(year):
        with open(page, "w", encoding="utf-8") as f:
            f.write("<html><head><title>Prices</title></head><body>Price list %d</body></html>\n" % year)

    write(2024)
    served = os.path.join(ctx.work, "prices.bin")
    compile_site(ctx.binary, page, served, ctx.compile_store)
    log = os.path.join(ctx.work, "serve-access.log")
    port = free_port()
    p = subprocess.Popen([ctx.binary, "--serve", served, "--port", str(port), "--log", log],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    asked = 0
    try:
        p.stdout.readline()
        status, headers, body = ask(port, "GET", "/prices/index.htm")
        asked += 1
        old_tag = headers.get("etag", "")
        write(2025)
        compile_site(ctx.binary, page, served, ctx.compile_store)
        time.sleep(1.5)
        status, headers, body = ask(port, "GET", "/prices/index.htm", {"If-None-Match": old_tag})
        asked += 1
        c.check("serve: a presentation compiled again is served anew, the page edited to the same length "
                "under a new tag", status == 200 and b"Price list 2025" in body and headers.get("etag") != old_tag,
                "%s %s %s" % (status, headers.get("etag"), body[:80]))

        for _ in range(5):
            ask(port, "GET", "/prices/index.htm")
            asked += 1
        os.rename(log, log + ".1")
        p.send_signal(signal.SIGHUP)
        time.sleep(0.5)
        c.check("serve: SIGHUP does not stop the server", p.poll() is None, str(p.returncode))
        for _ in range(5):
            ask(port, "GET", "/prices/index.htm")
            asked += 1
    finally:
        stop_server(p)
    lines = []
    for path in (log + ".1", log):
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                lines.append(f.read().splitlines())
    c.check("serve: after a log is moved away and SIGHUP, every request has its line in the old or the new file",
            len(lines) == 2 and len(lines[0]) + len(lines[1]) == asked and len(lines[1]) >= 5,
            "%s of %d" % ([len(x) for x in lines], asked))


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def check_clients_that_do_not_read(ctx):
    """60 clients each ask for another page of 2 MB and read nothing: the
    pages are expanded as they are sent, so the server holds the decoders'
    state, not 120 MB of pages."""
    c = ctx.c
    root = os.path.join(ctx.work, "serve-large")
    os.makedirs(root)
    count = 60
    for i in range(count):
        with open(os.path.join(root, "page%02d.htm" % i), "w", encoding="utf-8") as f:
            f.write("<html><body>\n")
            f.write("".join("<p>Page %d, line %d of a long chapter.</p>\n" % (i, n) for n in range(55000)))
            f.write("</body></html>\n")
    with open(os.path.join(root, "index.htm"), "w", encoding="utf-8") as f:
        f.write("<html><body>" + "".join('<a href="page%02d.htm">%d</a>' % (i, i) for i in range(count)) +
                "</body></html>\n")
    large = os.path.join(ctx.work, "large.bin")
    compile_site(ctx.binary, os.path.join(root, "index.htm"), large, ctx.compile_store)
    port = free_port()
    p = subprocess.Popen([ctx.binary, "--serve", large, "--port", str(port)], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    clients = []
    try:
        time.sleep(1)
        before = resident_mb(p.pid)
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"GET /large/page%02d.htm HTTP/1.1\r\nHost: x\r\n\r\n" % i)
            clients.append(s)
        time.sleep(3)
        during = resident_mb(p.pid)
        c.check("serve: 60 clients that never read their 2 MB pages leave the server under 100 MB",
                during < 100 and p.poll() is None, "%.0f MB before, %.0f MB with the clients" % (before, during))
        one = clients[0]
        one.setblocking(True)
        one.settimeout(20)
        got = b""
        while b"</body></html>" not in got[-100:]:
            chunk = one.recv(1 << 20)
            if not chunk:
                break
            got += chunk
        with open(os.path.join(root, "page00.htm"), "rb") as f:
            want = f.read()
        c.check("serve: a client that reads late gets its whole page", got.endswith(want), "%d bytes" % len(got))
    finally:
        for s in clients:
            s.close()
        stop_server(p)
