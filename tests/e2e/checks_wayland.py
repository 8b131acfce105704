"""The window on Wayland, in a headless weston (no XWayland): a kiosk
presentation's splash screen shows centred over the screen, a window of a
set size has that size inside, and the window's application id names the
desktop entry. The same fixed size is checked on X11 as well."""
import os
import shutil
import subprocess
import tempfile

from e2e_support import CYAN, Viewer, compile_site, log_lines, poll, write_bmp
from e2e_support import run as run_command

SCREEN = (1024, 768)
SPLASH = (240, 160)
FIXED = (640, 480)
APP_ID = "org.quillora.Quillora"


class Weston:
    """A headless weston with a socket of its own. The pixman renderer lets
    weston-screenshooter read the screen (weston's --debug allows it)."""

    def __init__(self, work):
        self.runtime = tempfile.mkdtemp(prefix="wl-", dir=work)
        os.chmod(self.runtime, 0o700)
        self.socket = "quillora-e2e"
        self.log = open(os.path.join(work, "weston.log"), "w")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--idle-time=0",
             "--socket=" + self.socket, "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1]],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.ready = poll(lambda: os.path.exists(os.path.join(self.runtime, self.socket)), 20)

    def env(self):
        """What a client needs to open its windows here and nowhere else."""
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland",
                "DISPLAY": ""}

    def screenshot(self, folder):
        """The screen as a PNG file, or None."""
        before = set(os.listdir(folder))
        r = subprocess.run(["weston-screenshooter"], cwd=folder, env=dict(os.environ, **self.env()),
                           capture_output=True, text=True, timeout=30)
        made = sorted(set(os.listdir(folder)) - before)
        return os.path.join(folder, made[0]) if r.returncode == 0 and made else None

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def pixel(png, x, y):
    out = run_command(["convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"]).stdout
    # "0,0: (0,255,255)  #00FFFF  cyan"
    for token in out.split():
        if token.startswith("#") and len(token) >= 7:
            return tuple(int(token[i:i + 2], 16) for i in (1, 3, 5))
    return None


class WaylandViewer(Viewer):
    """A viewer whose window opens in weston."""

    def __init__(self, weston, presentation, store, work, name, extra_env=None):
        super().__init__(presentation, store, work, name, env=dict(weston.env(), **(extra_env or {})))


def check_kiosk_splash(ctx, weston):
    c = ctx.c
    splash = os.path.join(ctx.site, "wayland-splash.bmp")
    write_bmp(splash, SPLASH[0], SPLASH[1], CYAN)
    kiosk = os.path.join(ctx.work, "wayland-kiosk.bin")
    compile_site(ctx.binary, ctx.page, kiosk, ctx.compile_store,
                 ["rbNormal=False", "rbClean=True", "ebSplashScreen=" + splash, "ebSecs=4"])
    v = WaylandViewer(weston, kiosk, os.path.join(ctx.work, "wayland-kiosk.db"), ctx.work, "wayland-kiosk")
    try:
        shown = poll(lambda: log_lines(v, "splash screen %dx%d shown over the window" % SPLASH), 30)
        c.check("Wayland: the kiosk splash screen goes over the window", shown)
        shot = None

        def splash_on_screen():
            nonlocal shot
            shot = weston.screenshot(ctx.work)
            return shot and pixel(shot, SCREEN[0] // 2, SCREEN[1] // 2) == CYAN
        centred = shown and poll(splash_on_screen, 10, 0.5)
        # Centred: cyan just inside its edges, not just outside them.
        left, top = (SCREEN[0] - SPLASH[0]) // 2, (SCREEN[1] - SPLASH[1]) // 2
        edges = centred and all(pixel(shot, x, y) == CYAN for x, y in
                                [(left + 2, top + 2), (left + SPLASH[0] - 3, top + SPLASH[1] - 3)])
        outside = centred and all(pixel(shot, x, y) != CYAN for x, y in
                                  [(left - 3, top - 3), (left + SPLASH[0] + 2, top + SPLASH[1] + 2)])
        c.check("Wayland: the kiosk splash screen is seen centred on the screen", centred and edges and outside,
                "screenshot %s" % shot)
        if shot:
            shutil.copy(shot, os.path.join(ctx.work, "wayland-kiosk-splash.png"))
        c.check("Wayland: the kiosk presentation opens its first page after the splash time",
                poll(lambda: log_lines(v, "page shown: E2E Home"), 40))
    finally:
        v.stop()


def fixed_size_presentation(ctx):
    fixed = os.path.join(ctx.work, "fixed-size.bin")
    compile_site(ctx.binary, ctx.page, fixed, ctx.compile_store,
                 ["rbNormal=False", "rbFix=True", "Wide=%d" % FIXED[0], "High=%d" % FIXED[1]])
    return fixed


def inside_sizes(v):
    return [line.split("window inside ", 1)[1].split()[0] for line in log_lines(v, "window inside ")]


def check_fixed_size(ctx, weston, fixed):
    c = ctx.c
    want = "%dx%d" % FIXED
    v = WaylandViewer(weston, fixed, os.path.join(ctx.work, "wayland-fixed.db"), ctx.work, "wayland-fixed",
                      {"WAYLAND_DEBUG": "client"})
    try:
        poll(lambda: inside_sizes(v), 30)
        poll(lambda: log_lines(v, "set_app_id("), 10)
        sizes = inside_sizes(v)
        c.check("Wayland: a fixed-size window has the author's size inside", sizes and sizes[-1] == want,
                str(sizes))
        ids = [line.split("set_app_id(", 1)[1].split(")")[0] for line in log_lines(v, "set_app_id(")]
        c.check("Wayland: the window's application id names the desktop entry",
                ids and all(i == '"%s"' % APP_ID for i in ids), str(ids))
    finally:
        v.stop()
    # The same on X11, where the size used to be asked of the window.
    v = Viewer(fixed, os.path.join(ctx.work, "x11-fixed.db"), ctx.work, "x11-fixed")
    try:
        poll(lambda: inside_sizes(v) and v.window("E2E Home"), 30)
        sizes = inside_sizes(v)
        c.check("X11: a fixed-size window has the author's size inside", sizes and sizes[-1] == want, str(sizes))
    finally:
        v.stop()


def run(ctx):
    if not shutil.which("weston"):
        ctx.c.check("weston is installed for the Wayland checks", False)
        return
    fixed = fixed_size_presentation(ctx)
    weston = Weston(ctx.work)
    try:
        if not ctx.c.check("a headless weston starts", weston.ready):
            return
        check_kiosk_splash(ctx, weston)
        check_fixed_size(ctx, weston, fixed)
    finally:
        weston.stop()
