"""What a screen reader learns of the window. The viewer runs with the
toolkit's accessibility bridge (the private D-Bus session starts the
accessibility bus on the first request), and the tree of accessible objects
is read as a screen reader reads it (tests/tools/atspi_tree.py, AT-SPI).

The English demo names every control that takes the focus, at start, with
the find bar open, with search results shown and with the history and the
favorites open; nothing the window itself says is Chinese (the pages may
be); the tool bar's hints are the translated captions; the address box is
named by its label. History and Favorites opened from the tool bar put the
focus on their list. The options dialog of the authoring window names each
of its fields."""
import json
import os
import re
import subprocess
from contextlib import contextmanager

from e2e_support import Viewer, log_text, poll
from e2e_support import run as tool

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TREE = os.path.join(HERE, "..", "tools", "atspi_tree.py")
# Debian's python3 has pyatspi (python3-pyatspi).
PYTHON = "/usr/bin/python3"
HAN = re.compile("[\u2e80-\u2fdf\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]")


@contextmanager
def accessibility_bridge():
    """Viewers started inside have the toolkit's accessibility bridge, which
    the other groups switch off."""
    saved = {k: os.environ.pop(k) for k in ("NO_AT_BRIDGE", "GTK_A11Y") if k in os.environ}
    try:
        yield
    finally:
        os.environ.update(saved)


def tree(v):
    """The viewer's accessible objects, or [] while it is not on the bus."""
    r = tool([PYTHON, TREE, str(v.proc.pid)], timeout=120)
    if r.returncode != 0:
        return []
    return [json.loads(line) for line in r.stdout.splitlines() if line.strip()]


def wait_tree(v, ready, timeout=30.0):
    """The tree once `ready(nodes)` holds (the last one read otherwise)."""
    found = {"nodes": []}

    def look():
        found["nodes"] = tree(v)
        return ready(found["nodes"])

    poll(look, timeout, 0.5)
    return found["nodes"]


def below(nodes, roles):
    """The paths of the objects of these roles."""
    return [tuple(n["path"]) for n in nodes if n["role"] in roles]


def inside(node, paths):
    return any(tuple(node["path"][:len(p)]) == p for p in paths)


def showing(nodes):
    """The objects on screen, without the pages' own (the pages may be Chinese)."""
    pages = below(nodes, ("document web", "document frame"))
    return [n for n in nodes if "showing" in n["states"] and not inside(n, pages)]


def unnamed(nodes):
    """Focusable objects on screen that a screen reader could not name: no
    name and no label that names them. A cell of a list row is named when a
    cell of its row is (a row of an icon and a title is read by its title)."""
    by_path = {tuple(n["path"]): n for n in nodes}
    named_cells = set()
    for n in nodes:
        if n["role"] == "table cell" and n["name"]:
            named_cells.add(tuple(n["path"][:-1]))  # its row's cell, when it lies in one
            named_cells.add(tuple(n["path"]))
    found = []
    for n in showing(nodes):
        if "focusable" not in n["states"] or n["name"] or any(n["labelled_by"]):
            continue
        path = tuple(n["path"])
        if n["role"] == "table cell" and (path in named_cells or path[:-1] in named_cells):
            continue
        parent = by_path.get(path[:-1], {})
        found.append("%s under %s %r" % (n["role"], parent.get("role", "?"), parent.get("name", "")))
    return found


def chinese(nodes):
    return ["%s %r %r" % (n["role"], n["name"], n["description"]) for n in showing(nodes)
            if HAN.search(n["name"]) or HAN.search(n["description"])]


def find(nodes, role, name=None):
    for n in showing(nodes):
        if n["role"] == role and (name is None or n["name"] == name):
            return n
    return None


def focused(nodes):
    """The control that has the keyboard focus (a list, rather than its row)."""
    hits = [n for n in nodes if "focused" in n["states"] and n["role"] != "table cell"]
    return max(hits, key=lambda n: len(n["path"])) if hits else None


def toolbar_buttons(nodes):
    """The buttons of the tool bar (each inside its tool item)."""
    bars = below(nodes, ("tool bar",))
    return [n for n in showing(nodes) if n["role"] == "push button" and inside(n, bars)]


def click(node):
    x, y, w, h = node["extents"]
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])


def check_window(c, v, what, nodes):
    missing = unnamed(nodes)
    c.check("%s: every control that takes the focus has a name" % what, nodes and not missing,
            "; ".join(missing) if nodes else "no accessible objects read")
    said = chinese(nodes)
    c.check("%s: nothing the English window says is Chinese" % what, nodes and not said, "; ".join(said))


def check_demo(ctx, presentation):
    c = ctx.c
    with accessibility_bridge():
        v = Viewer(presentation, os.path.join(ctx.work, "a11y-run.db"), ctx.work, "a11y-demo")
    try:
        with open(os.path.join(REPO, "examples", "demo-site", "index.htm"), encoding="utf-8") as f:
            title = re.search(r"<title>([^<]*)</title>", f.read()).group(1)
        c.check("the demo opens with the accessibility bridge", v.wait_title(title, 40))
        nodes = wait_tree(v, lambda ns: find(ns, "push button", "History") and find(ns, "document web"), 40)
        if not c.check("the window is on the accessibility bus", nodes,
                       "no application of process %d on the bus" % v.proc.pid):
            return
        check_window(c, v, "at start", nodes)
        buttons = toolbar_buttons(nodes)
        wrong = ["%r: %r" % (n["name"], n["description"]) for n in buttons if n["description"] != n["name"]]
        c.check("the tool bar's hints are the translated captions", len(buttons) >= 11 and not wrong,
                "%d buttons; %s" % (len(buttons), "; ".join(wrong)))
        address = find(nodes, "text", "Address")
        c.check("the address box is named by its label, which is linked to it",
                address and address["labelled_by"] == ["Address"], str(address))

        mark = len(log_text(v))
        v.activate("find")
        nodes = wait_tree(v, lambda ns: find(ns, "text", "Find on this page"), 20)
        check_window(c, v, "with the find bar", nodes)
        c.check("the find bar's close button is named",
                find(nodes, "push button", "Close the find bar"), "find bar read: %s" % bool(nodes))

        v.activate("search", "[<'tea'>]")
        ended = poll(lambda: "search ended" in log_text(v)[mark:], 30)
        nodes = wait_tree(v, lambda ns: find(ns, "table", "Search: tea"), 20)
        c.check("search results: the list is named by its search", ended and find(nodes, "table", "Search: tea"))
        c.check("search results: the search field and the side bar's cross are named",
                find(nodes, "text", "Search for") and find(nodes, "push button", "Close the Explorer Bar"))
        check_window(c, v, "with search results", nodes)

        # From the tool bar, as a visitor clicks: the focus goes to the list.
        for caption in ("History", "Favorites"):
            button = find(nodes, "push button", caption)
            if not button:
                c.check("%s opens from the tool bar" % caption, False, "no %s button read" % caption)
                continue
            mark = len(log_text(v))
            click(button)
            line = "side bar %s: the focus is on its list" % caption.lower()
            opened = poll(lambda: line in log_text(v)[mark:], 15)
            nodes = wait_tree(v, lambda ns: (focused(ns) or {}).get("name") == caption, 15)
            now = focused(nodes)
            c.check("%s opened from the tool bar puts the focus on its list" % caption,
                    opened and now and now["role"] == "table" and now["name"] == caption,
                    "focus on %s" % ((now["role"], now["name"]) if now else "nothing",))
            check_window(c, v, "with %s open" % caption, nodes)
    finally:
        v.stop()


def check_options_dialog(ctx):
    c = ctx.c
    with accessibility_bridge():
        v = Viewer(ctx.binary, os.path.join(ctx.work, "a11y-author.db"), ctx.work, "a11y-author", args=[ctx.page])
    try:
        v.wait_title("E2E Home", 40)
        mark = len(log_text(v))
        v.activate("compiler-options")
        shown = poll(lambda: "options dialog shown for" in log_text(v)[mark:], 20)

        def dialog(ns):
            return [n for n in ns if n["role"] == "dialog" and n["name"] == "编译选项"]

        nodes = wait_tree(v, dialog, 20)
        found = dialog(nodes)
        # Every tab's fields, shown or not (the never-shown carrier of the folder list aside).
        fields = [n for n in nodes if found and inside(n, [tuple(found[0]["path"])]) and n["role"] == "text"
                  and "visible" in n["states"]]
        nameless = [n["path"] for n in fields if not n["name"]]
        c.check("authoring: every field of the options dialog has a name",
                shown and len(fields) >= 13 and not nameless, "%d fields; without a name at %s" % (len(fields), nameless))
        linked = [n for n in fields if n["labelled_by"]]
        c.check("authoring: the options dialog's labels are linked to their fields", len(linked) >= 13,
                "%d of %d" % (len(linked), len(fields)))
    finally:
        v.stop()


def run(ctx):
    c = ctx.c
    if not c.check("Debian's python3 reads the accessibility tree (python3-pyatspi)",
                   tool([PYTHON, "-c", "import pyatspi"]).returncode == 0):
        return
    output = os.path.join(ctx.work, "a11y-demo.bin")
    env = dict(os.environ, QUILLORA_STORE=os.path.join(ctx.work, "a11y-options.db"))
    r = subprocess.run([os.path.join(REPO, "scripts", "compile-demo.sh"), ctx.binary, output], env=env,
                       capture_output=True, text=True, timeout=300)
    if c.check("the demo compiles for the accessibility checks", r.returncode == 0, r.stdout + r.stderr):
        check_demo(ctx, output)
    check_options_dialog(ctx)
