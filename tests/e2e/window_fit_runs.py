#!/usr/bin/env python3
"""The remembered window on screens of their own, each an Xvfb display of its own
size managed by openbox, as a desktop would (frames, maximising, the size hint):

  exact      a size comes back as it was saved, round after round, frames or not;
             the least size the window manager is told is the layout's, 1040 x 680
  smaller    a place saved on a larger screen fits the smaller one
  scale      at GDK_SCALE=2 the window still fits, and its least size doubles
  maximised  a maximised window comes back maximised, inside the screen, and
             keeps the size it returns to
"""

import os
import re
import shutil
import subprocess
import sys
import time

import e2e_support as e2e
import window_runs as w

SHOTS = os.environ.get("VESSA_WINDOW_SHOTS")   # a folder for a picture of each screen, when set


class Screen:
    """An Xvfb display of the given size with openbox running on it."""

    def __init__(self, width, height):
        if shutil.which("openbox") is None or shutil.which("Xvfb") is None:
            raise e2e.Skipped("openbox or Xvfb is not installed")

        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
                                        "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""

        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()

        e2e.check(number.isdigit(), "Xvfb gave no display number")
        self.display = ":" + number.decode()
        os.environ["DISPLAY"] = self.display
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # Managed from when openbox announces itself on the root window.
        deadline = time.monotonic() + 30

        while "window id" not in w.x_output(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
            e2e.check(time.monotonic() < deadline, "openbox did not start within 30 s")
            time.sleep(0.1)

    def close(self):
        for process in (self.wm, self.server):
            process.terminate()

            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def on_screen(size, body):
    screen = Screen(*size)

    try:
        body(size)
    finally:
        screen.close()


def saved_path(folder):
    return os.path.join(e2e.client_environment(folder)["XDG_CONFIG_HOME"], w.TITLE, "janela.txt")


def save(folder, line):
    path = saved_path(folder)
    os.makedirs(os.path.dirname(path), exist_ok=True)

    with open(path, "w", encoding="utf-8") as f:
        f.write(line + "\n")


def saved(folder):
    with open(saved_path(folder), encoding="utf-8") as f:
        return f.read().split()


def least_size(window):
    """The least size the window manager is told. JUCE writes the hints anew on
    each move of the window, the least size a moment after the rest."""
    deadline = time.monotonic() + 10

    while True:
        out = w.x_output(["xprop", "-id", window, "WM_NORMAL_HINTS"])
        match = re.search(r"minimum size: (\d+) by (\d+)", out)

        if match is not None:
            return int(match.group(1)), int(match.group(2))

        e2e.check(time.monotonic() < deadline, "no least size in %s" % out)
        time.sleep(0.1)


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["/usr/bin/python3", "-c", "import sys; from PIL import ImageGrab; "
                        "ImageGrab.grab(xdisplay=sys.argv[1]).save(sys.argv[2])",
                        os.environ["DISPLAY"], os.path.join(SHOTS, name + ".png")], timeout=60)


def managed_window(process, deadline_s=60):
    """The client's main window among those openbox manages, once it has kept its place
    for 0.3 s: shown, and telling openbox its least size (JUCE may have another window
    of the program's on the list for a moment, which tells none)."""
    deadline = time.monotonic() + deadline_s
    own_pid = "_NET_WM_PID(CARDINAL) = %d" % process.pid
    seen = None

    while time.monotonic() < deadline:
        e2e.check(process.poll() is None, w.ended_early(process) if process.poll() is not None else "")
        now = None

        for window in re.findall(r"0x[0-9a-f]+", w.x_output(["xprop", "-root", "_NET_CLIENT_LIST"])):
            try:
                if (w.x_output(["xprop", "-id", window, "_NET_WM_PID"]).strip() == own_pid
                        and "minimum size" in w.x_output(["xprop", "-id", window, "WM_NORMAL_HINTS"])
                        and "IsViewable" in w.x_output(["xwininfo", "-id", window])):
                    now = (window, w.geometry(window))
            except subprocess.CalledProcessError:
                continue    # gone meanwhile

        if now is not None and now == seen:
            return now[0]

        seen = now
        time.sleep(0.3)

    raise e2e.Failure("the client's window was not managed within %d s" % deadline_s)


def settled(window, wanted, deadline_s=15):
    """The window's geometry once wanted(geometry) holds, or as it is at the deadline.
    The window fits itself to its frame when its message loop first gets to it, which
    on a busy machine can be a while after the window manager placed it."""
    deadline = time.monotonic() + deadline_s

    while True:
        geometry = w.geometry(window)

        if wanted(geometry) or time.monotonic() > deadline:
            return geometry

        time.sleep(0.1)


def inside_screen(window, size):
    return settled(window, lambda g: 0 <= g[0] and g[0] + g[2] <= size[0] and 0 <= g[1] and g[1] + g[3] <= size[1])


def run(args, folder, service, env_extra=None):
    """The client started and its window once settled: (process, window id, geometry)."""
    if env_extra:
        os.environ.update(env_extra)

    process = w.start(args, folder, service)
    window = managed_window(process)
    return process, window, w.geometry(window)


def exact(args, folder, service):
    def body(size):
        save(folder, "100 80 1300 820")

        places = []

        for round_ in range(3):
            process, window, (x, y, width, height) = run(args, folder, service)

            # A place the window manager gave by the frame is taken back once the
            # window's message loop gets to it, which on a busy machine takes a while.
            if places:
                x, y, width, height = settled(window, lambda g: g[:2] == places[0] and g[2:] == (1300, 820))

            places.append((x, y))

            if round_ == 0:
                e2e.check(least_size(window) == (1040, 680), "the least size hint is %s" % (least_size(window),))

            w.quit_client(process)
            e2e.check((width, height) == (1300, 820), "round %d: the window came up %dx%d, saved 1300x820" % (round_, width, height))
            e2e.check(saved(folder)[2:4] == ["1300", "820"], "round %d: saved %s" % (round_, saved(folder)))

        # Where the window manager put it the first time, it stays.
        e2e.check(places[1] == places[0] and places[2] == places[0], "the window moved from run to run: %s" % places)

    on_screen((1920, 1080), body)


def smaller(args, folder, service):
    def body(size):
        save(folder, "562 390 1440 900")
        process, window, _ = run(args, folder, service)
        x, y, width, height = inside_screen(window, size)
        shot("smaller-screen")
        w.quit_client(process)
        e2e.check(0 <= x and x + width <= size[0] and 0 <= y and y + height <= size[1],
                  "the window is %dx%d at %d,%d on a %dx%d screen" % ((width, height, x, y) + size))

    on_screen((1366, 768), body)


def scale(args, folder, service):
    def body(size):
        save(folder, "100 100 1440 900")
        process, window, _ = run(args, folder, service, {"GDK_SCALE": "2"})
        x, y, width, height = inside_screen(window, size)
        hint = least_size(window)
        shot("scale-2")
        w.quit_client(process)
        e2e.check(0 <= x and x + width <= size[0] and 0 <= y and y + height <= size[1],
                  "the window is %dx%d at %d,%d on a %dx%d screen" % ((width, height, x, y) + size))
        e2e.check(hint == (2080, 1360), "the least size hint at scale 2 is %s" % (hint,))

    on_screen((2560, 1600), body)


def maximised(args, folder, service):
    def body(size):
        save(folder, "100 100 1300 820 maximizada")
        process, window, _ = run(args, folder, service)
        deadline = time.monotonic() + 30

        while "_NET_WM_STATE_MAXIMIZED_VERT" not in w.x_output(["xprop", "-id", window, "_NET_WM_STATE"]):
            e2e.check(time.monotonic() < deadline, "the window was not maximised")
            time.sleep(0.1)

        time.sleep(0.5)     # openbox's resize to the screen follows the state
        x, y, width, height = w.geometry(window)
        shot("maximised")
        w.quit_client(process)
        e2e.check(0 <= x and x + width <= size[0] and 0 <= y and y + height <= size[1],
                  "the maximised window is %dx%d at %d,%d on a %dx%d screen" % ((width, height, x, y) + size))
        e2e.check(width > 1300, "the maximised window is %dx%d" % (width, height))
        e2e.check(saved(folder)[2:] == ["1300", "820", "maximizada"], "saved %s" % saved(folder))

    on_screen((1920, 1080), body)


if __name__ == "__main__":
    sys.exit(e2e.run_cases({"exact": exact, "smaller": smaller, "scale": scale, "maximised": maximised},
                           lambda args, folder: e2e.Service(args.service, folder)))
