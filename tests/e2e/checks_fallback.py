"""A presentation whose window cannot open shows its pages in the user's web
browser: with WebKitGTK hidden in a private mount namespace, and without a
display. $BROWSER is a script written here that fetches the address it is
given (or the one the page it is given leads to) and records what it got;
notify-send is a stand-in that records the notification."""
import html
import json
import os
import re
import signal
import subprocess
import urllib.error
import urllib.parse
import urllib.request

from e2e_support import compile_site, poll
from e2e_support import run as run_command
from hidden_libraries import can_hide, hiding, library_files, read, served_as_stored, stop, write_browser

HOME = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Fallback Home</title></head>
<body><p>Fallback home page \xe2\x9c\x93</p>
<a href="sub/next.htm">next</a>
<form action="FILE?answers.qld+thanks.htm" method="post"><input name="who" value="ann"><input type="submit"></form>
</body></html>
"""

NOTIFIER = """#!/bin/sh
printf '%%s\\n' "$@" > %s
"""


def post(url, body):
    request = urllib.request.Request(url, data=body, headers={"Content-Type": "application/x-www-form-urlencoded"})
    try:
        with urllib.request.urlopen(request, timeout=20) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")


def fetch(url):
    with urllib.request.urlopen(url, timeout=20) as r:
        return r.read()


def status_of(url):
    try:
        with urllib.request.urlopen(url, timeout=20) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


def command_lines():
    """The command lines of every process, as text."""
    lines = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                lines.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
        except OSError:
            pass
    return lines


NOBODY_GET = """import sys, urllib.request
try:
    urllib.request.urlopen(sys.argv[1], timeout=20).read()
    print("served")
except Exception as e:
    print("refused: %r" % e)
"""


def framed_page(address, bar):
    """The page that the bar at `address` shows in its frame, as served."""
    found = re.search(rb'<iframe[^>]* src="([^"]*)"', bar)
    return fetch(urllib.parse.urljoin(address, html.unescape(found.group(1).decode()))) if found else b""


def searched(address, term):
    """The hits of the search that the bar at `address` offers, as JSON."""
    with urllib.request.urlopen(urllib.parse.urljoin(address, "search?format=json&q=" + term), timeout=20) as r:
        return json.loads(r.read().decode("utf-8"))


def run(ctx):
    c, work = ctx.c, os.path.join(ctx.work, "fallback")
    site = os.path.join(work, "site")
    os.makedirs(os.path.join(site, "sub"))
    with open(os.path.join(site, "index.htm"), "wb") as f:
        f.write(HOME)
    for name, text in (("thanks.htm", "<html><body>thanks</body></html>\n"),
                       ("sub/next.htm", "<html><body>next</body></html>\n")):
        with open(os.path.join(site, name), "w") as f:
            f.write(text)
    presentation = os.path.join(work, "manual.run")
    compile_site(ctx.binary, os.path.join(site, "index.htm"), presentation, ctx.compile_store)

    fetched = os.path.join(work, "fetched.html")
    browser = os.path.join(work, "browser.py")
    write_browser(browser, fetched)
    tools = os.path.join(work, "bin")
    os.makedirs(tools)
    notified = os.path.join(work, "notified.txt")
    with open(os.path.join(tools, "notify-send"), "w") as f:
        f.write(NOTIFIER % notified)
    os.chmod(os.path.join(tools, "notify-send"), 0o755)
    env = dict(os.environ, QUILLORA_STORE=os.path.join(work, "run.db"), TMPDIR=work)
    env.pop("BROWSER", None)

    libraries = library_files(lambda name: name == "libwebkit2gtk-4.1.so.0")
    why_not = can_hide(libraries)
    if why_not:
        print("SKIP: WebKitGTK cannot be hidden here (%s): the window's libraries stay in place" % why_not,
              flush=True)
    else:
        # The desktop case: a display, the library gone.
        err_path = os.path.join(work, "hidden.err")
        with open(err_path, "w") as err:
            # A browser that is not installed and one that fails pass on to the next.
            browsers = "quillora-no-such-browser:false:" + browser
            proc = subprocess.Popen(hiding(libraries, [presentation]), stdout=subprocess.DEVNULL, stderr=err,
                                    env=dict(env, BROWSER=browsers, PATH=tools + os.pathsep + env["PATH"]))
        opening = ""
        try:
            stderr = poll(lambda: os.path.exists(fetched), 30) and read(err_path)
            address = next((w for w in (stderr or "").split() if w.startswith("http://127.")), "")
            c.check("without WebKitGTK the third browser named by $BROWSER gets the bar, the home page as stored "
                    "in its frame",
                    address and b"<iframe" in open(fetched, "rb").read()
                    and served_as_stored(framed_page(address, open(fetched, "rb").read()), HOME), stderr)
            record = json.loads(read(fetched + ".json") or "{}")
            argv, handed = record.get("argv", []), record.get("address", "")
            secret = urllib.parse.urlsplit(handed).path.split("/")[1] if handed.startswith("http://127.") else ""
            opening = urllib.parse.unquote(urllib.parse.urlsplit(argv[-1]).path) if argv else ""
            c.check("the fallback's browser receives no secret on its command line: a page of its own user's "
                    "(0600, in a 0700 folder) that leads to the pages",
                    len(secret) == 32 and argv[-1].startswith("file://")
                    and not any(secret in line for line in command_lines())
                    and record.get("file_mode") == 0o600 and record.get("folder_mode") == 0o700,
                    "%s %s" % (record, secret))
            stderr = read(err_path)
            c.check("standard error says why and names the package of the full viewer",
                    "libwebkit2gtk-4.1.so.0" in stderr and "libwebkit2gtk-4.1-0" in stderr
                    and "webkit2gtk4.1" in stderr, stderr)
            c.check("a desktop notification says the same",
                    poll(lambda: "libwebkit2gtk-4.1-0" in read(notified), 10), read(notified))
            status, page = post(urllib.parse.urljoin(address, "../FILE?answers.qld+thanks.htm"), b"who=ann") \
                if address else (0, "")
            c.check("a form action answers that it needs the full viewer",
                    status == 200 and "full viewer" in page, "%s %s %s" % (address, status, page[:300]))
        finally:
            status = stop(proc)
        c.check("SIGTERM ends the browser fallback with status 0, and the page handed to the browser goes",
                status == 0 and opening and not os.path.exists(os.path.dirname(opening)),
                "status %s, %s" % (status, opening))

    # No display and no browser: the address is printed and answers.
    bare = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    out_path, err_path = os.path.join(work, "bare.out"), os.path.join(work, "bare.err")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        proc = subprocess.Popen([presentation], stdout=out, stderr=err, env=bare)
    try:
        address = poll(lambda: read(out_path).strip(), 30)
        served = address.startswith("http://127.")
        c.check("without a display or a browser the address is printed and serves the bar over the home page",
                served and served_as_stored(framed_page(address, fetch(address)), HOME),
                "printed %r; %s" % (address, read(err_path)))
        hits = searched(address, "Fallback") if served else []
        c.check("the bar's search finds the home page below the address's prefix",
                [h["url"] for h in hits] == [urllib.parse.urlsplit(address).path[:-len("-/")] + "index.htm"], str(hits))
        parts = urllib.parse.urlsplit(address)
        c.check("nothing is served outside the address's unguessable prefix",
                served and status_of("http://%s/manual.run/index.htm" % parts.netloc) == 404
                and status_of("http://%s/" % parts.netloc) == 404)
        # The same presentation open twice: the second takes another port.
        second = run_command([presentation], env=dict(bare, QUILLORA_FALLBACK_IDLE_SECONDS="1"), timeout=60)
        moved = urllib.parse.urlsplit(second.stdout.strip())
        c.check("a second start of the same presentation says its port is taken and serves at another",
                served and moved.hostname == parts.hostname and moved.port not in (None, parts.port)
                and "served at another address" in second.stderr, "%s\n%s" % (second.stdout, second.stderr))
        # The system's interpreter: the one running these checks may be in root's home.
        if os.geteuid() == 0 and served and os.path.exists("/usr/bin/python3"):
            other = run_command(["/usr/bin/python3", "-c", NOBODY_GET, address], user=65534, cwd="/", timeout=60)
            c.check("another user of the machine is refused, even with the address",
                    other.stdout.startswith("refused"), other.stdout + other.stderr)
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            status = proc.wait(20)
        except subprocess.TimeoutExpired:
            status = stop(proc)
            status = "still running"
    c.check("SIGINT ends it with status 0", status == 0, "status %s" % status)

    # Nobody asks for a page: it ends by itself.
    again_path = os.path.join(work, "again.out")
    with open(again_path, "w") as out:
        proc = subprocess.Popen([presentation], stdout=out, stderr=subprocess.DEVNULL,
                                env=dict(bare, QUILLORA_FALLBACK_IDLE_SECONDS="1"))
    try:
        status = proc.wait(60)
    except subprocess.TimeoutExpired:
        stop(proc)
        status = "still running"
    c.check("it ends by itself with status 0 once no request came for the idle time", status == 0,
            "status %s" % status)
    # Cookies and local storage belong to an origin: the presentation keeps its own.
    again = urllib.parse.urlsplit(read(again_path).strip())
    c.check("the presentation is served at its own loopback address and port, the same at the next start",
            served and again.netloc == parts.netloc and parts.hostname != "127.0.0.1"
            and again.path.split("/")[1] != parts.path.split("/")[1],
            "%s then %s" % (address, read(again_path).strip()))

    # The authoring tool has no pages to show: it says why and ends.
    r = run_command([ctx.binary], env=dict(bare, QUILLORA_STORE=os.path.join(work, "author.db")), timeout=60)
    c.check("the authoring tool without a display says so and ends with status 1",
            r.returncode == 1 and "no display" in r.stderr and "http://" not in r.stdout + r.stderr,
            "%s %s" % (r.returncode, r.stderr))

