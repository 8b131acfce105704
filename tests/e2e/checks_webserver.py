"""Answers like a web server's, and media that play: a page of its own
presentation fetches its files and reads their content types, a missing
file's 404 and byte ranges; a <video> (WebM), an <audio> (Ogg) and a WAV
stored raw load their duration and seek. The media files are made here
with ffmpeg. The page writes what it saw into its title, one field per
check, and the window title carries it out."""
import os
import shutil

from e2e_support import Viewer, compile_site, poll
from e2e_support import run as run_command

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>WS running</title></head>
<body>
<video id="v" src="media/clip.webm" preload="auto" muted></video>
<audio id="a" preload="auto"><source src="media/tone.ogg" type="audio/ogg"></audio>
<script>
var results = {};
var pending = 0;
function put(key, value) { results[key] = value; }
function finish() {
  var keys = Object.keys(results).sort();
  document.title = 'WS|' + keys.map(function (k) { return k + '=' + results[k]; }).join('|');
}
function step(promise) {
  pending++;
  promise.catch(function (e) { put('error', String(e).replace(/[|=]/g, ' ')); })
    .then(function () { if (--pending === 0) finish(); });
}
function text(url, headers) {
  return fetch(url, {headers: headers || {}}).then(function (r) {
    return r.text().then(function (t) {
      return {status: r.status, ok: r.ok, type: r.headers.get('content-type'), range: r.headers.get('content-range'),
              text: t};
    });
  });
}
step(text('style.css').then(function (r) { put('css', r.type); }));
step(text('data.json').then(function (r) { put('json', r.type + ',' + JSON.parse(r.text).answer); }));
step(text('pic.svg').then(function (r) { put('svg', r.type); }));
step(text('nothing/here.htm').then(function (r) { put('missing', r.status + ',' + r.ok + ',' + r.type); }));
step(text('digits.txt', {Range: 'bytes=2-5'}).then(function (r) { put('range', r.status + ',' + r.range + ',' + r.text); }));
step(text('media/beep.wav', {Range: 'bytes=8-11'}).then(function (r) { put('rawrange', r.status + ',' + r.text); }));
step(text('digits.txt', {Range: 'bytes=500-'}).then(function (r) { put('past', r.status + ',' + r.range); }));
function media(key, element) {
  step(new Promise(function (resolve) {
    var timer = setTimeout(function () { put(key, 'timeout,' + element.readyState); resolve(); }, 25000);
    function done(value) { clearTimeout(timer); put(key, value); resolve(); }
    element.addEventListener('error', function () {
      done('error' + (element.error ? element.error.code : ''));
    });
    var src = element.querySelector('source');
    if (src) src.addEventListener('error', function () { done('source error'); });
    function seek() {
      var duration = element.duration;
      element.addEventListener('seeked', function () {
        done('duration ' + duration.toFixed(1) + ',seeked ' + element.currentTime.toFixed(1));
      }, {once: true});
      element.currentTime = 1.5;
    }
    if (element.readyState >= 1) seek();
    else element.addEventListener('loadedmetadata', seek, {once: true});
  }));
}
media('video', document.getElementById('v'));
media('audio', document.getElementById('a'));
media('wav', new Audio('media/beep.wav'));
</script>
</body></html>
"""


def make_site(root):
    os.makedirs(os.path.join(root, "media"))
    with open(os.path.join(root, "index.htm"), "w", encoding="utf-8") as f:
        f.write(PAGE)
    for name, text in (("style.css", "body { background: #fff }\n"), ("data.json", '{"answer": 42}\n'),
                       ("pic.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>\n'),
                       ("digits.txt", "0123456789" * 10)):
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    media = os.path.join(root, "media")
    made = []
    for args in (["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=3", "-c:v", "libvpx", "-b:v", "40k", "-c:a", "libvorbis", "-shortest",
                  os.path.join(media, "clip.webm")],
                 ["-f", "lavfi", "-i", "sine=frequency=660:duration=3", "-c:a", "libvorbis",
                  os.path.join(media, "tone.ogg")],
                 ["-f", "lavfi", "-i", "sine=frequency=880:duration=3", "-ac", "1", "-ar", "8000",
                  os.path.join(media, "beep.wav")]):
        r = run_command(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args])
        made.append(r.returncode == 0 and os.path.getsize(args[-1]) > 0)
    return all(made)


def title_fields(v):
    """The fields of the page's title once it has written them, else None."""
    r = run_command(["xdotool", "search", "--name", "^WS\\|"])
    ids = r.stdout.split()
    if r.returncode != 0 or not ids:
        return None
    name = run_command(["xdotool", "getwindowname", ids[0]]).stdout.strip()
    return dict(field.split("=", 1) for field in name.split("|")[1:] if "=" in field)


def check_page(c, v, where):
    fields = poll(lambda: title_fields(v), 60) or {}
    got = lambda key: fields.get(key, "(none)")
    c.check("%s: a style sheet is fetched as text/css" % where, got("css") == "text/css", got("css"))
    c.check("%s: JSON is fetched as application/json" % where, got("json") == "application/json,42", got("json"))
    c.check("%s: SVG is fetched as image/svg+xml" % where, got("svg") == "image/svg+xml", got("svg"))
    c.check("%s: a missing file answers 404 and fetch resolves with ok false" % where,
            got("missing").startswith("404,false,text/html"), got("missing"))
    c.check("%s: a byte range answers 206 with its bytes" % where, got("range") == "206,bytes 2-5/100,2345",
            got("range"))
    c.check("%s: a byte range of a file stored raw" % where, got("rawrange") == "206,WAVE", got("rawrange"))
    c.check("%s: a range past the end answers 416" % where, got("past") == "416,bytes */100", got("past"))
    for key, what in (("video", "a WebM <video>"), ("audio", "an Ogg <audio> <source>"),
                      ("wav", "a WAV stored raw in new Audio()")):
        c.check("%s: %s reads its duration and seeks" % (where, what),
                got(key) == "duration 3.0,seeked 1.5", got(key))
    c.check("%s: no script error" % where, "error" not in fields, got("error"))


def run(ctx):
    c = ctx.c
    site = os.path.join(ctx.work, "webserver-site")
    made = make_site(site)
    c.check("webserver: ffmpeg made the WebM, Ogg and WAV files", made)
    if not made:
        return
    page = os.path.join(site, "index.htm")
    presentation = os.path.join(ctx.work, "webserver.bin")
    compile_site(ctx.binary, page, presentation, ctx.compile_store)
    v = Viewer(presentation, os.path.join(ctx.work, "webserver.db"), ctx.work, "webserver")
    try:
        check_page(c, v, "presentation")
    finally:
        v.stop()
    # The authoring window previews the same page from disk.
    v = Viewer(ctx.binary, os.path.join(ctx.work, "webserver-authoring.db"), ctx.work, "webserver-authoring",
               args=(page,))
    try:
        check_page(c, v, "preview")
    finally:
        v.stop()
