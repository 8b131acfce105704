"""The feedback key in the authoring window: the options dialog's OK and the
window's compile refuse a key that the cipher cannot take, counted in bytes
as the cipher counts (56 Chinese characters are 168 bytes), naming the field
and the limit, and nothing is saved or written. Run by e2e_viewer.py through
run(ctx)."""
import os
import sqlite3

from e2e_support import Viewer, log_text, poll
from e2e_support import run as tool


def press_in(v, title, keys):
    """Keys to the window of that title: the pointer over it gives it the keyboard."""
    wid = v.wait_title(title, 20.0)
    if not wid:
        return False
    x, y, w, h = v.geometry(wid)
    tool(["xdotool", "mousemove", str(x + w // 2), str(y + 8)])
    tool(["xdotool", "key", *keys])
    return True


def run(ctx):
    c = ctx.c
    base = os.path.join(ctx.work, "feedbackkey")
    site = os.path.join(base, "site")
    os.makedirs(site)
    page = os.path.join(site, "index.htm")
    with open(page, "w") as f:
        f.write("<html><head><title>Key Site</title></head><body>key</body></html>")
    store = os.path.join(base, "key.db")
    output = os.path.join(base, "key.run")
    env = dict(os.environ, QUILLORA_STORE=store)
    r = tool([ctx.binary, "--set-options", page, "ebOutputFile=" + output, "cbEncryptFeedback=cbChecked",
              "ebEncryptionKey=" + "密" * 18], env=env)
    c.check("feedback key: 18 Chinese characters (54 bytes) are taken", r.returncode == 0, r.stderr)
    # A key that an older program saved: 56 Chinese characters, 168 bytes.
    db = sqlite3.connect(store)
    kind = db.execute("SELECT typeof(data) FROM reg_values WHERE name = 'ebEncryptionKey'").fetchone()
    long_key = "密" * 56
    db.execute("UPDATE reg_values SET data = ? WHERE name = 'ebEncryptionKey'",
               (long_key.encode() if kind and kind[0] == "blob" else long_key,))
    db.commit()
    db.close()

    v = Viewer(ctx.binary, store, base, "feedbackkey", args=[page])
    try:
        c.check("feedback key: the authoring window shows the page", v.wait_title("Key Site", 30.0))
        mark = len(log_text(v))
        v.activate("compiler-options")
        press_in(v, "编译选项", ["Return"])  # OK
        refusal = "options refused: 密钥 (ebEncryptionKey): the key has 168 bytes"
        refused = poll(lambda: refusal in log_text(v)[mark:], 20.0)
        c.check("feedback key: OK refuses a 168-byte key, naming the field and the limit in bytes",
                refused and "1 to 56 bytes" in log_text(v)[mark:], log_text(v)[mark:][-500:])
        press_in(v, "Quillora", ["Return"])  # the message
        c.check("feedback key: after the refusal the dialog stays open and nothing is saved",
                bool(poll(lambda: v.window("编译选项"), 5.0)) and "options saved" not in log_text(v)[mark:])
        press_in(v, "编译选项", ["Escape"])
        poll(lambda: not v.window("编译选项"), 10.0)

        mark = len(log_text(v))
        v.activate("compile", "[<''>]")
        c.check("feedback key: the window's compile refuses the saved 168-byte key",
                bool(poll(lambda: "(ebEncryptionKey): the key has 168 bytes" in log_text(v)[mark:], 30.0)),
                log_text(v)[mark:][-500:])
        press_in(v, "Quillora", ["Return"])  # the error box
        c.check("feedback key: a refused compile writes nothing", not os.path.exists(output))
        c.check("feedback key: the program still runs", v.alive())
    finally:
        v.stop()
