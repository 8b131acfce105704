"""End-to-end checks of cookies set by the pages: a page's cookie is read
back by another page of the presentation and by a frame, a deleted one is
gone, a lasting one survives a restart and a session one does not; another
presentation of the same file name does not see them; in the authoring
window a table of cookie texts (attributes, replacing, deleting, the limits
on untrusted text) reads back as a browser reads it."""
import os
import shutil

from e2e_support import BLUE, Viewer, click_colour, compile_site, poll
from e2e_support import run as tool

# Each page shows what it read in its title, "Cookie <page> [<document.cookie>]".
HOME = """<html><head><script>
var before = document.cookie;
document.cookie = 'visit=1; max-age=3600';
document.cookie = 'gone=1';
document.cookie = 'session=1';
document.cookie = 'gone=; max-age=0';
document.title = 'Cookie home [' + before + ']';
</script></head><body style="margin:0;background:#00ff00">
<a href="two.htm" style="position:absolute;left:300px;top:20px;width:160px;height:60px;background:#0000ff">two</a>
</body></html>
"""
# The title waits for the frame, which reads the cookies for itself and then
# writes to local storage: the page hears of that write, but not of the
# cookie's.
TWO = """<html><head><script>
var heard = [], frameText = '';
window.fromFrame = function (text) { frameText = text; };
window.addEventListener('storage', function (e) {
  heard.push(e.key);
  if (e.key === 'frame')
    document.title = 'Cookie two [' + document.cookie + '] frame [' + frameText + '] heard [' + heard.join() + ']';
});
</script></head><body><iframe src="sub/frame.htm"></iframe></body></html>
"""
FRAME = """<html><head><script>
document.cookie = 'deep=1';
parent.fromFrame(document.cookie);
localStorage.setItem('frame', String(Date.now()));
</script></head><body>frame</body></html>
"""

# Every case sets its cookies in turn and compares what the page then reads
# of the cookies whose text starts with its own prefix.
CASES = r"""<html><head><meta charset="utf-8"><script>
var dir = location.pathname.slice(0, location.pathname.lastIndexOf('/'));
var future = new Date(Date.now() + 86400000).toUTCString();
var big = new Array(4095).join('x');  // with "k9", 4096 bytes
var cases = [
  ['k1', ['k1a=1', 'k1b=2'], 'k1a=1; k1b=2'],
  ['k2', ['k2a=1', 'k2b=2', 'k2a=3'], 'k2a=3; k2b=2'],
  ['k3', ['k3=1; max-age=3600', 'k3=; max-age=0', 'k3b=1; Max-Age=-5'], ''],
  ['k4', ['k4=1', 'k4=1; expires=Thu, 01 Jan 1970 00:00:00 GMT'], ''],
  ['k5', ['k5=1; max-age=3600; expires=Thu, 01 Jan 1970 00:00:00 GMT', 'k5b=1; expires=' + future,
          'k5c=1; max-age=soon'], 'k5=1; k5b=1; k5c=1'],
  ['k6', ['k6a=1; path=/elsewhere', 'k6b=1; path=' + dir + '/ca', 'k6c=1; path=' + dir + '/',
          'k6d=1; path=nonsense'], 'k6c=1; k6d=1'],
  ['k7', ['k7=1; path=/', 'k7=2'], 'k7=2; k7=1'],
  ['k8', ['  k8 = v w ; max-age=60'], 'k8=v w'],
  ['k9', ['k9=' + big, 'k9b=' + big], 'k9=' + big],
  ['k10', ['k10a=1; HttpOnly', 'k10b=1; domain=example.com', '__Secure-k10c=1', '__Host-k10d=1; path=/',
           'k10e=1; path=' + new Array(1100).join('/'), '__Host-k10f=1; secure; path=/; SameSite=Lax'],
   'k10e=1; __Host-k10f=1'],
  ['k11', ['k11a\u0001=1', 'k11b=1\n', '=', ''], ''],
  ['k12', ['k12 no value'], 'k12 no value'],
  ['k13', ['k13=\u00e9\u20ac\ud83d\ude00'], 'k13=\u00e9\u20ac\ud83d\ude00'],
];
function mine(prefix) {
  return document.cookie.split('; ').filter(function (c) {
    var name = c.replace(/^__(Host|Secure)-/, '');
    return name.indexOf(prefix) === 0 && !/[0-9]/.test(name.charAt(prefix.length));
  }).join('; ');
}
var failed = [];
cases.forEach(function (c) {
  c[1].forEach(function (text) { document.cookie = text; });
  var got = mine(c[0]);
  if (got !== c[2]) failed.push(c[0] + ' got [' + got.slice(0, 40) + '] want [' + c[2].slice(0, 40) + ']');
});
// Clearing the page's local storage leaves its cookies.
localStorage.setItem('own', '1');
localStorage.clear();
if (localStorage.getItem('own') !== null || mine('k1') !== 'k1a=1; k1b=2') failed.push('clear');
// A full jar lets its oldest go.
for (var i = 0; i < 200; i++) document.cookie = 'cap' + i + '=1; max-age=60';
var caps = document.cookie.split('; ').filter(function (c) { return c.indexOf('cap') === 0; });
if (caps.length !== 180 || caps[0] !== 'cap20=1' || mine('k1') !== '')
  failed.push('cap kept ' + caps.length + ' from ' + caps[0]);
document.title = failed.length ? 'Cookie cases failed: ' + failed.join(', ') : 'Cookie cases ok';
</script></head><body>cases</body></html>
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_site(root):
    write(os.path.join(root, "index.htm"), HOME)
    write(os.path.join(root, "two.htm"), TWO)
    write(os.path.join(root, "sub", "frame.htm"), FRAME)
    write(os.path.join(root, "cases.htm"), CASES)
    return os.path.join(root, "index.htm")


def title_like(start):
    r = tool(["xdotool", "search", "--name", "^" + start, "getwindowname"])
    return r.stdout.strip() if r.returncode == 0 else ""


class DataHome:
    """A private XDG_DATA_HOME for the viewers started inside: the engine
    keeps the pages' local storage there."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        os.makedirs(self.path, exist_ok=True)
        self.saved = os.environ.get("XDG_DATA_HOME")
        os.environ["XDG_DATA_HOME"] = self.path
        return self

    def __exit__(self, *exc):
        if self.saved is None:
            os.environ.pop("XDG_DATA_HOME", None)
        else:
            os.environ["XDG_DATA_HOME"] = self.saved


def run(ctx):
    c = ctx.c
    work = os.path.join(ctx.work, "cookies")
    page_a = make_site(os.path.join(work, "site-a"))
    page_b = make_site(os.path.join(work, "site-b"))
    # One file name for both: the engine's data folder is then the same, and
    # only the presentations' own identities keep their cookies apart.
    a = os.path.join(work, "a", "cookies.bin")
    b = os.path.join(work, "b", "cookies.bin")
    os.makedirs(os.path.dirname(a))
    os.makedirs(os.path.dirname(b))
    compile_store = os.path.join(work, "compile.db")
    compile_site(ctx.binary, page_a, a, compile_store)
    compile_site(ctx.binary, page_b, b, compile_store)
    data = os.path.join(work, "data")

    with DataHome(data):
        v = Viewer(a, os.path.join(work, "a.db"), work, "cookies-a")
    try:
        c.check("cookies: a fresh presentation has none", v.wait_title("Cookie home []"), title_like("Cookie"))
        # The frame's own cookie has the path of its folder: the frame reads it
        # first (longest path), the page above does not.
        c.check("cookies: another page and its frame read what the home page set, without the deleted one; "
                "no page hears of a cookie written",
                click_colour(BLUE) and
                v.wait_title("Cookie two [visit=1; session=1] frame [deep=1; visit=1; session=1] heard [frame]", 15),
                title_like("Cookie"))
    finally:
        v.stop()

    with DataHome(data):
        v = Viewer(a, os.path.join(work, "a.db"), work, "cookies-a2")
    try:
        c.check("cookies: after a restart the lasting cookie is kept and the session one is gone",
                v.wait_title("Cookie home [visit=1]"), title_like("Cookie"))
    finally:
        v.stop()

    with DataHome(data):
        v = Viewer(b, os.path.join(work, "b.db"), work, "cookies-b")
    try:
        c.check("cookies: another presentation of the same file name does not see them",
                v.wait_title("Cookie home []"), title_like("Cookie"))
    finally:
        v.stop()

    # The authoring window keeps a jar of its own for the site it shows.
    with DataHome(data):
        v = Viewer(ctx.binary, os.path.join(work, "author.db"), work, "cookies-author",
                   args=[os.path.join(work, "site-a", "cases.htm")])
    try:
        c.check("cookies: cookie texts read back as in a browser (authoring window)",
                poll(lambda: title_like("Cookie cases ").startswith("Cookie cases ok") or
                     title_like("Cookie cases failed"), 30) and title_like("Cookie cases") == "Cookie cases ok",
                title_like("Cookie cases"))
    finally:
        v.stop()
    shutil.rmtree(data, ignore_errors=True)
