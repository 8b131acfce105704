"""End-to-end check of a cancelled --compile: SIGINT while one large file is
being packed stops the compile inside that file (the rest of it is never
read), ends the program with the cancel status and leaves the earlier output
as it was, with no temporary file beside it. Run by e2e_viewer.py through
run(ctx)."""
import glob
import os
import signal
import subprocess
import time

from e2e_support import poll


def bytes_read(pid):
    """What the process has read so far (the kernel's count), or None once it is gone."""
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def has_open(pid, path):
    try:
        return any(os.readlink(os.path.join("/proc/%d/fd" % pid, fd)) == path
                   for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


def run(ctx):
    c = ctx.c
    base = os.path.join(ctx.work, "cancel")
    site = os.path.join(base, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.htm"), "w") as f:
        f.write("<html><head><title>Large</title></head><body>one large file</body></html>")
    # Zeros without the disk space or the time to write them; packing them
    # still takes the compile seconds.
    large = os.path.join(site, "archive.txt")
    size = 768 << 20
    with open(large, "wb") as f:
        f.truncate(size)
    output = os.path.join(base, "large.run")
    with open(output, "wb") as f:
        f.write(b"earlier output")

    env = dict(os.environ, QUILLORA_STORE=os.path.join(base, "cancel.db"))
    proc = subprocess.Popen([ctx.binary, "--compile", os.path.join(site, "index.htm"), "--output", output],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        started = poll(lambda: has_open(proc.pid, large) or proc.poll() is not None, 60.0, 0.01)
        started = started and proc.poll() is None
        at_signal = bytes_read(proc.pid) or 0
        proc.send_signal(signal.SIGINT)
        # The last count seen before the end: how far into the file it went.
        last = at_signal
        while proc.poll() is None:
            seen = bytes_read(proc.pid)
            if seen is not None:
                last = max(last, seen)
            time.sleep(0.005)
        out, err = proc.communicate(timeout=300)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    c.check("cancel: --compile had the large file open when SIGINT came", started)
    c.check("cancel: SIGINT ends --compile with the cancel status", proc.returncode == 130,
            "status %s: %s" % (proc.returncode, err[-400:]))
    c.check("cancel: SIGINT stops the compile inside the large file", last - at_signal < size // 4,
            "%d bytes read after the signal" % (last - at_signal))
    c.check("cancel: a cancelled --compile says the output was left as it was",
            "Compile cancelled; %s was left as it was" % output in err, err[-400:])
    c.check("cancel: the earlier output stays as it was", open(output, "rb").read() == b"earlier output")
    c.check("cancel: no temporary file is left beside the output",
            not glob.glob(os.path.join(base, ".large.run.*")), repr(os.listdir(base)))
