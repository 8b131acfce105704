"""Navigation inside framesets, links that leave the browser, second copies
opened on a fragment, pages opened with a query, and what a previewed page
may read from disk."""
import os
import signal
import stat
import urllib.parse

from e2e_support import (BLUE, BROWN, CYAN, GREEN, MAGENTA, ORANGE, PURPLE, RED, TEAL, YELLOW, Viewer, click_colour,
                         compile_site, find_colour, poll, Shot)
from e2e_support import run as run_command


def block(colour, text, href, top, target=None):
    rgb = "#%02x%02x%02x" % colour
    extra = ' target="%s"' % target if target else ""
    return ('<a href="%s"%s style="position:absolute; left:10px; top:%dpx; width:160px; height:70px; '
            'background:%s">%s</a>\n' % (href, extra, top, rgb, text))


def page(title, body):
    return "<html><head><title>%s</title></head><body style=\"margin:0\">\n%s</body></html>\n" % (title, body)


def filled(colour):
    return '<div style="position:absolute; left:20px; top:20px; width:200px; height:120px; background:#%02x%02x%02x">' \
           '</div>\n' % colour


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def frameset_site(root):
    """A menu frame and a content frame whose first page is a folder address."""
    write(os.path.join(root, "index.htm"),
          '<html><head><title>E2E Frames</title></head>'
          '<frameset cols="220,*"><frame name="menu" src="menu.htm"><frame name="content" src="start/">'
          '</frameset></html>\n')
    write(os.path.join(root, "menu.htm"), page("Menu",
          block(ORANGE, "folder", "sub/", 10, "content") +
          block(BROWN, "document", "/docs/x.pdf", 100) +
          block(CYAN, "new copy", "long.htm?from=menu#part", 190, "_blank") +
          block(PURPLE, "readme", ">readme.txt", 280)))
    write(os.path.join(root, "start", "index.htm"), page("Start", filled(GREEN)))
    write(os.path.join(root, "sub", "index.htm"), page("Sub", filled(BLUE)))
    write(os.path.join(root, "docs", "x.pdf"), "%PDF-1.4\n% not much of a document\n")
    # The fragment's block lies far below the top: it shows only when the
    # page opened at the fragment.
    write(os.path.join(root, "long.htm"), page("E2E Long",
          '<div style="height:3000px; background:#ffffff">top</div>\n'
          '<div id="part" style="height:400px; background:#ff00ff">part</div>\n'
          '<div style="height:3000px"></div>\n'))


def run_frames(ctx):
    c = ctx.c
    site = os.path.join(ctx.work, "frames-site")
    frameset_site(site)
    show_dir = os.path.join(ctx.work, "frames-show")
    os.makedirs(show_dir)
    show = os.path.join(show_dir, "frames.bin")
    compile_site(ctx.binary, os.path.join(site, "index.htm"), show, ctx.compile_store)

    v = Viewer(show, os.path.join(ctx.work, "frames.db"), ctx.work, "frames")
    try:
        wid = v.wait_title("E2E Frames")
        c.check("frameset opens", wid)

        def side_by_side(menu, content):
            def look():
                m, x = find_colour(menu, 3), find_colour(content, 3)
                return m and x and x[0] > m[2]
            return poll(look, 20)

        c.check("a frame whose src is a folder shows the folder's page inside the frame",
                side_by_side(ORANGE, GREEN))
        c.check("a folder link with a target opens the folder's page in that frame, the menu stays",
                click_colour(ORANGE) and side_by_side(ORANGE, BLUE) and v.window("E2E Frames")
                and not Shot().bbox(GREEN))
    finally:
        v.stop()

    # The menu page on its own (its home page) for the links that leave the
    # browser; the presentation lies beside a document with the execute
    # bit, as on removable media: run by a shell it would leave a marker.
    links = os.path.join(show_dir, "links.bin")
    compile_site(ctx.binary, os.path.join(site, "menu.htm"), links, ctx.compile_store)
    marker = os.path.join(ctx.work, "readme-was-run")
    write(os.path.join(show_dir, "readme.txt"), "touch '%s'\n" % marker,
          stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    tmp = os.path.join(ctx.work, "links-tmp")
    os.makedirs(tmp)
    v = Viewer(links, os.path.join(ctx.work, "links.db"), ctx.work, "links", tmpdir=tmp)
    try:
        c.check("menu page opens on its own", v.wait_title("Menu"))

        def extracted():
            return [f for _, _, files in os.walk(tmp) for f in files if f == "x.pdf"]
        c.check("a root-relative link to a document extracts it from below the home page's folder",
                click_colour(BROWN) and poll(extracted, 10) and v.window("Menu"))

        c.check("a target=_blank link with query and fragment opens the second copy at the fragment",
                click_colour(CYAN) and v.wait_title("E2E Long") and find_colour(MAGENTA, 20))
        second = v.window_pid("E2E Long")
        if second and second != v.proc.pid:
            os.kill(second, signal.SIGTERM)
            poll(lambda: not v.window("E2E Long"), 10)

        def decided():
            with open(os.path.join(ctx.work, "links.log"), errors="replace") as f:
                return "readme.txt" in f.read()
        clicked = click_colour(PURPLE) and poll(decided, 10)
        # Give a wrongly started shell the time to leave its marker.
        poll(lambda: os.path.exists(marker), 2)
        c.check("an executable text file beside the presentation is not run", clicked and not os.path.exists(marker))
    finally:
        v.stop()


def run_authoring_fetch(ctx):
    """A previewed page tries to read files: its own, one in an additional
    folder of its options, one outside its folders, and one through a
    symbolic link that leads out of its folder."""
    c = ctx.c
    site = os.path.join(ctx.work, "fetch-site")
    secret = os.path.join(ctx.work, "fetch-secret.txt")
    write(secret, "secret\n")
    write(os.path.join(site, "own.txt"), "own\n")
    os.symlink(secret, os.path.join(site, "link.txt"))
    extra = os.path.join(ctx.work, "fetch-extra")
    write(os.path.join(extra, "shared.txt"), "shared\n")
    probes = [("own", "own.txt", BLUE, RED), ("extra", "qv32pp:" + os.path.join(extra, "shared.txt"), YELLOW, RED),
              ("outside", "qv32pp:" + secret, RED, GREEN), ("link", "link.txt", RED, TEAL)]
    body, script = "", ""
    for i, (name, url, ok, failed) in enumerate(probes):
        body += ('<div id="%s" style="position:absolute; left:%dpx; top:20px; width:150px; height:120px; '
                 'background:#808080"></div>\n' % (name, 20 + i * 180))
        script += ("probe('%s', '%s', 'rgb(%d,%d,%d)', 'rgb(%d,%d,%d)');\n" % ((name, url) + ok + failed))
    write(os.path.join(site, "index.htm"), page("E2E Fetch", body +
          "<script>\nfunction probe(id, url, ok, failed) {\n"
          "  var e = document.getElementById(id);\n"
          "  fetch(url).then(function (r) { if (!r.ok) throw 0; return r.text(); })\n"
          "    .then(function () { e.style.background = ok; }, function () { e.style.background = failed; });\n"
          "}\n" + script + "</script>\n"))

    store = os.path.join(ctx.work, "fetch.db")
    r = run_command([ctx.binary, "--set-options", os.path.join(site, "index.htm"), "DirList+=" + extra],
            env=dict(os.environ, QUILLORA_STORE=store))
    c.check("additional folder set", r.returncode == 0, r.stdout + r.stderr)
    v = Viewer(ctx.binary, store, ctx.work, "fetch", args=[os.path.join(site, "index.htm")])
    try:
        c.check("authoring preview opens", v.wait_title("E2E Fetch"))
        c.check("a previewed page reads its own files and those of its additional folders",
                find_colour(BLUE, 20) and find_colour(YELLOW, 20))
        c.check("a previewed page cannot read a file outside its folders",
                find_colour(GREEN, 20) and find_colour(TEAL, 20) and not Shot().bbox(RED))

        def logged():
            with open(os.path.join(ctx.work, "fetch.log"), errors="replace") as f:
                return "refused:" in f.read()
        c.check("the refusal is in the debug log", poll(logged, 10))
    finally:
        v.stop()


def run_query(ctx):
    """The e2e site's search box sends its form by GET to search.html, whose
    script shows location.search in the title; a link carries "?v=2". Each
    page must open inside the viewer with its query, also as the start page
    given on the command line, in either mode."""
    c = ctx.c
    show = os.path.join(ctx.work, "query.bin")
    compile_site(ctx.binary, ctx.page, show, ctx.compile_store)
    site_url = "qv32pp:" + urllib.parse.quote(ctx.site)
    v = Viewer(show, os.path.join(ctx.work, "query.db"), ctx.work, "query", args=[site_url + "/query.htm"])
    try:
        c.check("query: the search box page opens", v.wait_title("E2E Query"))
        c.check("query: a GET form opens its page inside the viewer, whose script sees the query",
                click_colour(BLUE) and v.wait_title("E2E Search ?q=term&check_keywords=yes"))
        c.check("query: a link with a query opens its page inside the viewer with the query",
                v.activate("back") and v.wait_title("E2E Query") and click_colour(TEAL)
                and v.wait_title("E2E Search ?v=2"))
    finally:
        v.stop()
    for name, binary in (("query-start", show), ("query-author", ctx.binary)):
        v = Viewer(binary, os.path.join(ctx.work, name + ".db"), ctx.work, name,
                   args=[site_url + "/search.html?q=" + name])
        try:
            c.check("query: a start page given with a query opens with it (%s)" % name,
                    v.wait_title("E2E Search ?q=" + name))
        finally:
            v.stop()


def run(ctx):
    run_frames(ctx)
    run_query(ctx)
    run_authoring_fetch(ctx)
