#!/usr/bin/env python3
"""The remembered window of the Windows build (vessa.exe under Wine), each case on
an X display of its own size managed by openbox, as a Wine user's desktop is:

  exact      a saved place comes back as it was and is saved again as it was
  smaller    a place saved on a larger screen fits a 1366 x 768 one
  scale      at 150 % (LogPixels 144) on 1680 x 1050 the window still fits the screen
  maximised  a maximised window comes back maximised and keeps the place it returns to
  gone       a place on a monitor that is no longer there comes back on the one there is

Usage: windows_window_runs.py --vessa PATH.exe --service PATH CASE
WINEPREFIX names the Wine prefix (tools/test.sh --windows sets it). Exit code 0 on
success, 1 on failure, 77 without Wine, Xvfb or openbox.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import time

import e2e_support as e2e
import window_fit_runs as fit
import window_runs as w
from windows_runs import forget_client_folders, wine_prefix

WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def wine(arguments, timeout=120):
    return subprocess.run(["wine"] + arguments, env=dict(os.environ, **WINE_ENV), capture_output=True, timeout=timeout)


def saved_path():
    """janela.txt in the user's roaming application data of the prefix."""
    users = [u for u in glob.glob(os.path.join(wine_prefix(), "drive_c", "users", "*")) if not u.endswith("Public")]
    e2e.check(len(users) == 1, "the prefix has users %s" % users)
    return os.path.join(users[0], "AppData", "Roaming", w.TITLE, "janela.txt")


def save(line):
    os.makedirs(os.path.dirname(saved_path()), exist_ok=True)

    with open(saved_path(), "w", encoding="utf-8") as f:
        f.write(line + "\r\n")


def saved():
    with open(saved_path(), encoding="utf-8") as f:
        return f.read().split()


def client_window(process, deadline_s=120):
    """The client's window once it has kept its place for 1.5 s: (id, x, y, width, height)
    of the content, as the X server has it (Wine maps a window or two on the way, and
    the client fits itself again once the frame is known)."""
    deadline = time.monotonic() + deadline_s
    seen, looks = None, 0

    while time.monotonic() < deadline:
        e2e.check(process.poll() is None, "the client ended with code %s" % process.returncode)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(w.TITLE)],
                               capture_output=True, timeout=60).stdout.decode().split()
        now = None

        if len(found) == 1:
            try:
                now = (found[0],) + w.geometry(found[0])
            except subprocess.CalledProcessError:
                now = None      # gone meanwhile

        looks = looks + 1 if now is not None and now == seen else 0

        if looks >= 3 and now[3] >= 1000:
            return now

        seen = now
        time.sleep(0.5)

    raise e2e.Failure("the client's window did not settle within %d s (last seen: %r)" % (deadline_s, seen))


def quit_client(process, window):
    """Ctrl+Q, as a user quits; the client saves its place on the way out. Wine may
    hand the keyboard to a window a moment after openbox activates it, so a press
    that found no focus is made again."""
    deadline = time.monotonic() + 60

    while True:
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=60)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], capture_output=True, timeout=60)

        try:
            process.wait(timeout=5)
            return
        except subprocess.TimeoutExpired:
            e2e.check(time.monotonic() < deadline, "the client did not quit within 60 s of Ctrl+Q")


def run(args, service, size, line, body):
    """The client started on a screen of that size with that place saved; body gets
    the process and the window, and the place saved on quit is checked by body too."""
    def on_screen(_):
        forget_client_folders()
        save(line)
        process = subprocess.Popen(["wine", os.path.abspath(args.vessa), "--servidor", service.base],
                                   env=dict(os.environ, **WINE_ENV), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        try:
            body(process, client_window(process))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

            # The prefix's server held this display; the next case has another.
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, **WINE_ENV), capture_output=True, timeout=60)
            subprocess.run(["wineserver", "-w"], env=dict(os.environ, **WINE_ENV), capture_output=True, timeout=60)

    fit.on_screen(size, on_screen)


def inside(size, x, y, width, height):
    return 0 <= x and 0 <= y and x + width <= size[0] and y + height <= size[1]


def exact(args, folder, service):
    def body(process, window):
        _, x, y, width, height = window
        quit_client(process, window[0])
        e2e.check((x, y, width, height) == (100, 80, 1300, 820), "the window is %dx%d at %d,%d" % (width, height, x, y))
        e2e.check(saved() == ["100", "80", "1300", "820"], "saved %s" % saved())

    run(args, service, (1920, 1080), "100 80 1300 820", body)


def smaller(args, folder, service):
    size = (1366, 768)

    def body(process, window):
        _, x, y, width, height = window
        quit_client(process, window[0])
        e2e.check(inside(size, x, y, width, height), "the window is %dx%d at %d,%d on 1366x768" % (width, height, x, y))
        e2e.check(saved() == [str(v) for v in (x, y, width, height)], "saved %s, shown %s" % (saved(), window[1:]))

    run(args, service, size, "400 300 1440 900", body)


def scale(args, folder, service):
    size = (1680, 1050)
    before = wine(["reg", "query", DESKTOP_KEY, "/v", "LogPixels"])
    old = re.search(r"LogPixels\s+REG_DWORD\s+0x([0-9a-fA-F]+)", before.stdout.decode("utf-8", "replace"))
    e2e.check(wine(["reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"]).returncode == 0,
              "could not set 150 % in the prefix")

    def body(process, window):
        _, x, y, width, height = window
        quit_client(process, window[0])
        e2e.check(inside(size, x, y, width, height), "the window is %dx%d at %d,%d on 1680x1050 at 150 %%" % (width, height, x, y))
        # Saved in logical pixels: the physical ones over 1.5.
        area = [int(v) for v in saved()]
        e2e.check(abs(area[2] * 1.5 - width) <= 2 and abs(area[3] * 1.5 - height) <= 2,
                  "saved %s for a %dx%d window" % (area, width, height))

    try:
        run(args, service, size, "100 80 1440 900", body)
    finally:
        if old is not None:
            wine(["reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(int(old.group(1), 16)), "/f"])
        else:
            wine(["reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f"])

        subprocess.run(["wineserver", "-k"], env=dict(os.environ, **WINE_ENV), capture_output=True, timeout=60)


def maximised(args, folder, service):
    size = (1920, 1080)

    def body(process, window):
        deadline = time.monotonic() + 30

        while "_NET_WM_STATE_MAXIMIZED_VERT" not in w.x_output(["xprop", "-id", window[0], "_NET_WM_STATE"]):
            e2e.check(time.monotonic() < deadline, "the window was not maximised")
            time.sleep(0.1)

        _, x, y, width, height = client_window(process)
        quit_client(process, window[0])
        e2e.check(inside(size, x, y, width, height) and width == size[0],
                  "the maximised window is %dx%d at %d,%d" % (width, height, x, y))
        e2e.check(saved() == ["100", "80", "1300", "820", "maximizada"], "saved %s" % saved())

    run(args, service, size, "100 80 1300 820 maximizada", body)


def gone(args, folder, service):
    size = (1920, 1080)

    def body(process, window):
        _, x, y, width, height = window
        quit_client(process, window[0])
        e2e.check(inside(size, x, y, width, height) and (width, height) == (1300, 820),
                  "the window is %dx%d at %d,%d" % (width, height, x, y))
        e2e.check(saved() == [str(v) for v in (x, y, width, height)], "saved %s, shown %s" % (saved(), window[1:]))

    # Saved on a second monitor to the right of this one, which is gone now.
    run(args, service, size, "3000 200 1300 820", body)


if __name__ == "__main__":
    if shutil.which("wine") is None or shutil.which("xdotool") is None:
        print("no Wine or xdotool: skipped")
        sys.exit(77)

    sys.exit(e2e.run_cases({"exact": exact, "smaller": smaller, "scale": scale, "maximised": maximised, "gone": gone},
                           lambda args, folder: e2e.Service(args.service, folder), needs_display=False))
