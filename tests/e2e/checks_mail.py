"""The Mail and News commands of the window: Mail starts the user's mail
program (xdg-email, here a fake one on PATH that records its arguments)
with a new, empty message; News without a news program says so."""
import os

from e2e_support import Viewer, log_text, poll

FAKE_XDG_EMAIL = """#!/bin/sh
for a in "$@"; do printf '%%s\\0' "$a"; done > '%(out)s/argv'
: > '%(out)s/done'
"""


def run(ctx):
    c = ctx.c
    root = os.path.join(ctx.work, "mail")
    fake_bin, out = os.path.join(root, "bin"), os.path.join(root, "out")
    os.makedirs(fake_bin)
    os.makedirs(out)
    script = os.path.join(fake_bin, "xdg-email")
    with open(script, "w") as f:
        f.write(FAKE_XDG_EMAIL % {"out": out})
    os.chmod(script, 0o755)

    saved_path = os.environ["PATH"]
    os.environ["PATH"] = fake_bin + os.pathsep + saved_path
    try:
        v = Viewer(ctx.binary, os.path.join(ctx.work, "mail.db"), ctx.work, "mail", args=(ctx.page,))
    finally:
        os.environ["PATH"] = saved_path
    try:
        c.check("mail: the mail action is reachable over D-Bus", v.activate("mail"))
        started = poll(lambda: os.path.exists(os.path.join(out, "done")), 20)
        c.check("mail: the mail program starts", started)
        if started:
            with open(os.path.join(out, "argv"), "rb") as f:
                argv = f.read()
            c.check("mail: with a new message and nothing in it", argv == b"", repr(argv))

        c.check("news: the news action is reachable over D-Bus", v.activate("news"))
        c.check("news: without a news program the visitor is told so",
                poll(lambda: "no program for news:" in log_text(v), 20), log_text(v)[-400:])
        c.check("news/mail: the window survives both", v.alive())
    finally:
        v.stop()
