#!/usr/bin/env python3
"""Memory and answers of `quillora --serve` under idle and slow clients.

While one normal client keeps fetching the manual's pages (a new connection
for each page, as a browser behind a proxy does), the script opens IDLE
connections that never send a byte, SLOW clients that send a request header
one byte a second and never finish it, and SLOW_READERS that ask for the
largest page and read its answer one byte a second. Printed for the phases
before, during and after that load: the server's RSS (VmRSS, the largest
sample), open descriptors and threads, and the normal client's answers
and latency; and when the server closed the idle and slow connections.

The server runs with the descriptor limit a login session usually gives
(SERVER_NOFILE=1024), not with this script's own, raised one.

Result on the 2-core development machine, 60 s of load (more in
bench/README.md): quillora's RSS 18.3 MB before, 23.7 MB during, 23.5 MB
after; the normal client got 5,469 pages during the load, none failed, p99
3.0 ms (1.3 ms before); the idle connections and the slow senders closed
after 30 to 31 s, the slow readers still served at the end. Kiwix-serve at
the same limit answered 5 pages in the 60 s.

Needs python3 and git-doc (apt-get install git-doc), or SITE=/folder.
usage: bench/serve_limits.py [BUILD_FOLDER] [WORK_FOLDER]
  IDLE=1000 SLOW=20 SLOW_READERS=10 HOLD=60 (seconds of load) CALM=5
  (seconds before and after) SERVER_NOFILE=1024; SERVER=kiwix measures
  kiwix-serve instead, over the manual.zim that bench/serve_load.sh left in
  the same WORK_FOLDER.
"""

import http.client
import os
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def env_int(name, default):
    return int(os.environ.get(name, default))


IDLE = env_int("IDLE", 1000)
SLOW = env_int("SLOW", 20)
SLOW_READERS = env_int("SLOW_READERS", 10)
HOLD = env_int("HOLD", 60)
CALM = env_int("CALM", 5)
SERVER_NOFILE = env_int("SERVER_NOFILE", 1024)
SERVER = os.environ.get("SERVER", "quillora")


def fail(message):
    print("serve_limits: " + message, file=sys.stderr)
    sys.exit(2)


def prepare(binary, work):
    """The manual as a presentation named "manual", and its page list."""
    source = os.environ.get("SITE", "/usr/share/doc/git-doc")
    if not os.path.isfile(os.path.join(source, "index.html")):
        fail(f"no {source}/index.html; install it with: apt-get install git-doc")
    site = os.path.join(work, "site")
    if not os.path.isdir(site):
        shutil.copytree(source, site + ".tmp", symlinks=False)
        os.replace(site + ".tmp", site)
    presentation = os.path.join(work, "manual.qv")
    if not os.path.isfile(presentation):
        env = dict(os.environ, QUILLORA_STORE=os.path.join(work, "store.db"))
        subprocess.run([binary, "--compile", os.path.join(site, "index.html"), "--output", presentation,
                        "--quiet"], env=env, check=True, stderr=subprocess.DEVNULL)
    pages = []
    for folder, _, files in os.walk(site):
        for name in files:
            if name.endswith(".html"):
                path = os.path.relpath(os.path.join(folder, name), site)
                pages.append((os.path.getsize(os.path.join(folder, name)), "/manual/" + path))
    pages.sort(key=lambda p: p[1])
    largest = max(pages)[1]
    return presentation, [p for _, p in pages], largest


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


class Sampler(threading.Thread):
    """The server's RSS, descriptors and threads twice a second, by phase."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.phase = "before"
        self.samples = {}
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                status = proc_status(self.pid)
                fds = len(os.listdir(f"/proc/{self.pid}/fd"))
            except OSError:
                return
            sample = (int(status["VmRSS"][0]), fds, int(status["Threads"][0]))
            self.samples.setdefault(self.phase, []).append(sample)
            self.stop.wait(0.5)


class NormalClient(threading.Thread):
    """Fetches the pages one after another, a new connection each, and
    records the latency or the failure of each fetch by phase."""

    def __init__(self, port, pages):
        super().__init__(daemon=True)
        self.port = port
        self.pages = pages
        self.phase = "before"
        self.latencies = {}
        self.failures = {}
        self.stop = threading.Event()

    def run(self):
        index = 0
        while not self.stop.is_set():
            page = self.pages[index % len(self.pages)]
            index += 1
            phase = self.phase
            start = time.monotonic()
            try:
                connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
                connection.request("GET", page)
                answer = connection.getresponse()
                answer.read()
                connection.close()
                if answer.status != 200:
                    raise OSError(f"status {answer.status}")
                self.latencies.setdefault(phase, []).append(time.monotonic() - start)
            except (OSError, http.client.HTTPException) as error:
                failures = self.failures.setdefault(phase, {})
                reason = type(error).__name__ if not str(error) else str(error)
                failures[reason] = failures.get(reason, 0) + 1
                time.sleep(0.1)
            time.sleep(0.01)


class Held:
    """A connection the load keeps open, and when and how the server ended it."""

    def __init__(self, kind, sock, opened):
        self.kind = kind
        self.sock = sock
        self.opened = opened
        self.closed_after = None
        self.answer = b""
        self.sent = 0

    def server_closed(self, how):
        if self.closed_after is None:
            self.closed_after = time.monotonic() - self.opened
            self.answer = self.answer or how


def open_connection(port):
    sock = socket.socket()
    sock.settimeout(5)
    sock.connect(("127.0.0.1", port))
    sock.setblocking(False)
    return sock


def poll_closed(held):
    """Reads what the server sent to a connection that sends and reads
    nothing more, and notes when the server closes it."""
    if held.closed_after is not None:
        return
    try:
        data = held.sock.recv(4096)
        if data:
            held.answer = held.answer or data.split(b"\r\n", 1)[0]
        else:
            held.server_closed(b"closed")
    except BlockingIOError:
        pass
    except OSError as error:
        held.server_closed(type(error).__name__.encode())


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(fraction * len(values)))]


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "build"))
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="quillora-serve-limits-")
    os.makedirs(work, exist_ok=True)
    binary = os.path.join(build, "quillora")
    if not os.access(binary, os.X_OK):
        fail(f"no program at {binary} (build the target quillora first)")
    presentation, pages, largest = prepare(binary, work)

    # This side holds over a thousand sockets; the server keeps its own limit.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    needed = IDLE + SLOW + SLOW_READERS + 100
    if soft < needed:
        if hard != resource.RLIM_INFINITY and hard < needed:
            fail(f"this side needs {needed} descriptors, the hard limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))

    def server_limits():
        _, server_hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        limit = SERVER_NOFILE if server_hard == resource.RLIM_INFINITY else min(SERVER_NOFILE, server_hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, server_hard))

    port = free_port()
    if SERVER == "kiwix":
        archive = os.path.join(work, "manual.zim")
        if not os.path.isfile(archive) or not shutil.which("kiwix-serve"):
            fail("SERVER=kiwix needs kiwix-tools and the manual.zim of bench/serve_load.sh in " + work)
        command = ["kiwix-serve", "--address=127.0.0.1", f"--port={port}", "--nosearchbar", archive]
    else:
        command = [binary, "--serve", presentation, "--bind", "127.0.0.1", "--port", str(port)]
    log = open(os.path.join(work, f"limits-{SERVER}.log"), "wb")
    server = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, preexec_fn=server_limits)
    try:
        for _ in range(100):
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    break
            except OSError:
                if server.poll() is not None:
                    fail(f"the server ended at start; see {log.name}")
                time.sleep(0.1)
        run(server, port, pages, largest)
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def run(server, port, pages, largest):
    print(f"server: {SERVER}, descriptor limit {SERVER_NOFILE}; {len(pages)} pages; load: {IDLE} idle"
          f" connections, {SLOW} clients sending a byte a second, {SLOW_READERS} reading a byte a second,"
          f" for {HOLD} s")
    # Warm the server's caches so that "before" is the server at work, not at rest.
    for page in pages:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", page)
        connection.getresponse().read()
        connection.close()

    sampler = Sampler(server.pid)
    client = NormalClient(port, pages)
    sampler.start()
    client.start()
    time.sleep(CALM)

    sampler.phase = client.phase = "during"
    start = time.monotonic()
    held = []
    refused = {}
    for _ in range(IDLE):
        try:
            held.append(Held("idle", open_connection(port), time.monotonic()))
        except OSError as error:
            refused[type(error).__name__] = refused.get(type(error).__name__, 0) + 1
    opened_idle = time.monotonic() - start
    slow_request = (b"GET " + pages[0].encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
                    + b"a" * 100000)
    for _ in range(SLOW):
        try:
            held.append(Held("slow sender", open_connection(port), time.monotonic()))
        except OSError as error:
            refused[type(error).__name__] = refused.get(type(error).__name__, 0) + 1
    for _ in range(SLOW_READERS):
        try:
            sock = socket.socket()
            # A small window, so that the server, not the kernel, holds the rest.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.settimeout(5)
            sock.connect(("127.0.0.1", port))
            sock.sendall(f"GET {largest} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            sock.setblocking(False)
            held.append(Held("slow reader", sock, time.monotonic()))
        except OSError as error:
            refused[type(error).__name__] = refused.get(type(error).__name__, 0) + 1

    while time.monotonic() - start < HOLD and server.poll() is None:
        tick = time.monotonic()
        for h in held:
            if h.closed_after is not None:
                continue
            if h.kind == "slow sender":
                try:
                    h.sock.send(slow_request[h.sent:h.sent + 1])
                    h.sent += 1
                except BlockingIOError:
                    pass
                except OSError as error:
                    h.server_closed(type(error).__name__.encode())
                    continue
                poll_closed(h)
            elif h.kind == "slow reader":
                try:
                    data = h.sock.recv(1)
                    if not data:
                        h.server_closed(b"closed")
                    else:
                        h.sent += 1
                except BlockingIOError:
                    pass
                except OSError as error:
                    h.server_closed(type(error).__name__.encode())
            else:
                poll_closed(h)
        time.sleep(max(0.0, 1.0 - (time.monotonic() - tick)))

    sampler.phase = client.phase = "after"
    for h in held:
        h.sock.close()
    time.sleep(CALM)
    client.stop.set()
    sampler.stop.set()
    client.join(15)
    sampler.join(5)
    alive = server.poll() is None

    print(f"\nconnected: {sum(h.kind == 'idle' for h in held)} idle in {opened_idle:.1f} s, then"
          f" {sum(h.kind != 'idle' for h in held)} slow (the kernel's backlog takes them even when the"
          " server does not)" + (f"; refused: {refused}" if refused else ""))
    print(f"\n{'phase':8} {'RSS MB':>8} {'fds':>6} {'threads':>8} {'pages':>7} {'failed':>7}"
          f" {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8}")
    for phase in ("before", "during", "after"):
        samples = sampler.samples.get(phase, [])
        latencies = client.latencies.get(phase, [])
        failures = client.failures.get(phase, {})
        rss = max((s[0] for s in samples), default=0) / 1024
        fds = max((s[1] for s in samples), default=0)
        threads = max((s[2] for s in samples), default=0)
        if latencies:
            timing = (f"{statistics.median(latencies) * 1000:8.1f} {percentile(latencies, 0.99) * 1000:8.1f}"
                      f" {max(latencies) * 1000:8.1f}")
        else:
            timing = f"{'-':>8} {'-':>8} {'-':>8}"
        print(f"{phase:8} {rss:8.1f} {fds:6} {threads:8} {len(latencies):7} {sum(failures.values()):7} {timing}")
    for phase in ("before", "during", "after"):
        if client.failures.get(phase):
            print(f"normal client failures {phase}: {client.failures[phase]}")

    for kind in ("idle", "slow sender", "slow reader"):
        group = [h for h in held if h.kind == kind]
        if not group:
            continue
        closed = [h for h in group if h.closed_after is not None]
        line = f"{kind}: {len(closed)} of {len(group)} closed by the server within {HOLD} s"
        if closed:
            times = sorted(h.closed_after for h in closed)
            line += f" (after {times[0]:.0f} to {times[-1]:.0f} s)"
            answers = {}
            for h in closed:
                answers[h.answer.decode(errors="replace")] = answers.get(h.answer.decode(errors="replace"), 0) + 1
            line += f", answers: {answers}"
        if kind == "slow sender":
            line += f"; sent {max(h.sent for h in group)} bytes of header at most"
        if kind == "slow reader":
            line += f"; read {max(h.sent for h in group)} bytes at most"
        print(line)
    answered = len(client.latencies.get("during", []))
    print(f"server {'still running' if alive else 'ENDED'}; answered {answered} pages to the normal client"
          " during the load")
    if not alive or answered == 0:
        sys.exit(1)


if __name__ == "__main__":
    main()
