"""Running the program as on a desktop that lacks some libraries: each one
is hidden in a private mount namespace (the file reads as empty, /dev/null
bound over it), and a web browser stand-in fetches what the browser
fallback opens."""
import os
import signal
import subprocess
import sys

from e2e_support import run


def library_files(wanted):
    """Real paths of the libraries the loader's cache knows whose names
    (sonames such as "libgtkmm-3.0.so.1") `wanted` accepts."""
    files = set()
    for line in run(["ldconfig", "-p"]).stdout.splitlines():
        name, _, path = line.partition("=>")
        name, path = name.strip().split(" ")[0], path.strip()
        if path and wanted(name):
            files.add(os.path.realpath(path))
    return sorted(files)


def hiding(libraries, command):
    """`command` in a mount namespace where every library file reads as empty."""
    mounts = "".join('mount --bind /dev/null "${%d}" && ' % (i + 1) for i in range(len(libraries)))
    script = '%sshift %d && exec "$@"' % (mounts, len(libraries))
    return ["unshare", "-m", "sh", "-c", script, "hide", *libraries, *command]


def can_hide(libraries):
    """None when the libraries can be hidden here, else why not."""
    if not libraries:
        return "the loader's cache knows none of the libraries"
    probe = run(hiding(libraries, ["true"]))
    return None if probe.returncode == 0 else probe.stderr.strip() or "unshare failed"


BROWSER_SCRIPT = """#!%(python)s
import html, json, os, re, sys, urllib.parse, urllib.request
fetched = %(fetched)r
record = {"argv": sys.argv}
address = sys.argv[-1]
if address.startswith("file://"):
    # A page handed over as a file: what it refreshes to is the address.
    path = urllib.parse.unquote(urllib.parse.urlsplit(address).path)
    record["file_mode"] = os.stat(path).st_mode & 0o7777
    record["folder_mode"] = os.stat(os.path.dirname(path)).st_mode & 0o7777
    with open(path, encoding="utf-8") as f:
        found = re.search(r'http-equiv="refresh" content="0;url=([^"]*)"', f.read())
    address = html.unescape(found.group(1)) if found else ""
    record["address"] = address
with open(fetched + ".json", "w") as f:
    json.dump(record, f)
with urllib.request.urlopen(address, timeout=20) as r:
    data = r.read()
# The bar over the site: the page in its frame is fetched too.
frame = re.search(rb'<iframe[^>]* src="([^"]*)"', data)
if frame:
    src = urllib.parse.urljoin(address, html.unescape(frame.group(1).decode()))
    with urllib.request.urlopen(src, timeout=20) as r, open(fetched + ".frame", "wb") as f:
        f.write(r.read())
with open(fetched + ".part", "wb") as f:
    f.write(data)
os.rename(fetched + ".part", fetched)
"""


def write_browser(path, fetched):
    """A $BROWSER that fetches the address it is given, or the address a page
    handed over as a file leads to, into `fetched`, and the page in its frame
    when it is the bar over the site into `fetched` + ".frame"; what it was
    given and found goes to `fetched` + ".json" (argv, and for a file its
    address and the modes of the file and its folder)."""
    with open(path, "w") as f:
        f.write(BROWSER_SCRIPT % {"python": sys.executable, "fetched": fetched})
    os.chmod(path, 0o755)


def served_as_stored(served, stored):
    """The page as stored, with at most one script added for the browser."""
    if served == stored:
        return True
    head = 0
    while head < min(len(served), len(stored)) and served[head] == stored[head]:
        head += 1
    added = len(served) - len(stored)
    return added > 0 and served[:head] + served[head + added:] == stored and b"script" in served[head:head + added]


def stop(proc):
    """SIGTERM, and the exit status it brings (None when it does not end)."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""
