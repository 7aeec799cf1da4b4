#!/usr/bin/env python3
"""The main window as the desktop sees it, read with xprop and xwininfo from a
client running on its own X display (no window manager, so a window is where
the client put it).

  identity   WM_CLASS is the application id in both parts, the id the desktop
             entry names; _NET_WM_ICON holds the icon from 16 to 256 px;
             _NET_WM_NAME, WM_CLIENT_MACHINE and _NET_WM_USER_TIME are set.
  placement  the window's size and position are saved in the settings folder on
             quit and restored on the next start, kept on screen and within the
             window's limits; settings.json stays without them.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import time

import e2e_support as e2e

APP_ID = "com.zelvorlabs.Vessa"
TITLE = "Zelvor Labs Vessa"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def x_output(command):
    """The output of an X tool. The display is shared by every test running at
    the time, and a busy Xvfb may turn a connection away: that is tried again."""
    for attempt in range(20):
        result = subprocess.run(command, capture_output=True, timeout=30)

        if result.returncode == 0:
            return result.stdout.decode("utf-8", "replace")

        refused = b"open display" in result.stderr or b"Can't open" in result.stderr

        if not refused or attempt == 19:
            raise subprocess.CalledProcessError(result.returncode, command, result.stdout, result.stderr)

        time.sleep(0.25)


def screen_size():
    for line in x_output(["xdpyinfo"]).splitlines():
        if line.strip().startswith("dimensions:"):
            w, h = line.split()[1].split("x")
            return int(w), int(h)

    raise e2e.Failure("xdpyinfo gave no screen size")


def find_window(process, deadline_s=60):
    """The client's main window once start-up has settled: the same window, at
    the same place, in two looks 0.3 s apart. JUCE maps a native window or two
    for a moment before the last one; those are gone by then."""
    deadline = time.monotonic() + deadline_s
    seen = None

    while time.monotonic() < deadline:
        window = find_any_window(process, deadline - time.monotonic())

        try:
            now = (window, geometry(window)) if window else None
        except subprocess.CalledProcessError:
            now = None      # gone meanwhile

        if now is not None and now == seen:
            return window

        seen = now
        time.sleep(0.3)

    raise e2e.Failure("the client's window did not settle within %d s" % deadline_s)


def find_any_window(process, deadline_s):
    """The id of a mapped top-level window of this client; other tests' clients
    may share the display, so the window's _NET_WM_PID must be ours."""
    deadline = time.monotonic() + deadline_s
    own_pid = "_NET_WM_PID(CARDINAL) = %d" % process.pid

    while time.monotonic() < deadline:
        e2e.check(process.poll() is None, ended_early(process) if process.poll() is not None else "")

        try:
            windows = x_output(["xwininfo", "-root", "-children"]).splitlines()
        except subprocess.CalledProcessError:
            windows = []    # one went away while it was listed

        for line in windows:
            match = re.match(r'\s*(0x[0-9a-f]+) "%s"' % re.escape(TITLE), line)

            if not match:
                continue

            # A window may be gone by the next call; the main window is never below its least size.
            try:
                if x_output(["xprop", "-id", match.group(1), "_NET_WM_PID"]).strip() != own_pid:
                    continue

                info = x_output(["xwininfo", "-id", match.group(1)])
                x, y, w, h = geometry(match.group(1))
            except subprocess.CalledProcessError:
                continue

            if "Map State: IsViewable" in info and w >= 1040 and h >= 680:
                return match.group(1)

        time.sleep(0.25)

    return None


def geometry(window):
    """(x, y, width, height) of the window as the X server has it."""
    info = x_output(["xwininfo", "-id", window])
    value = lambda key: int(re.search(r"%s:\s+(-?\d+)" % key, info).group(1))
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def quit_client(process):
    """Quits the way a desktop session does (SIGINT makes JUCE quit normally)."""
    process.send_signal(signal.SIGINT)

    try:
        code = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        raise e2e.Failure("the client did not quit within 60 s of SIGINT")

    e2e.check(code == 0, "the client quit with code %d" % code)


def start(args, folder, service):
    """Starts the client; its standard error goes to a file, for a failure's message."""
    log = open(os.path.join(folder, "client-stderr.txt"), "wb")
    process = subprocess.Popen([args.vessa, "--servidor", service.base], cwd=os.path.join(folder, "home"),
                               env=e2e.client_environment(folder), stdout=subprocess.DEVNULL, stderr=log)
    process.stderr_path = log.name
    log.close()
    return process


def ended_early(process):
    """What a client that ended before its window showed left behind."""
    try:
        with open(process.stderr_path, encoding="utf-8", errors="replace") as f:
            lines = [l for l in f.read().splitlines() if "BadAtom" not in l][-5:]
    except (OSError, AttributeError):
        lines = []
    return "the client ended (code %s) before its window appeared: %s" % (process.returncode, " | ".join(lines))


def identity(args, folder, service):
    entry = os.path.join(SOURCE, "packaging", "linux", APP_ID + ".desktop")
    with open(entry, encoding="utf-8") as f:
        wm_class = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M).group(1)
    e2e.check(wm_class == APP_ID, "the desktop entry names StartupWMClass=%s" % wm_class)

    process = start(args, folder, service)

    try:
        window = find_window(process)
        out = x_output(["xprop", "-id", window, "WM_CLASS"]).strip()
        e2e.check(out == 'WM_CLASS(STRING) = "%s", "%s"' % (APP_ID, APP_ID), "xprop says %s" % out)

        # A plain list of cardinals instead of xprop's drawing of each icon.
        out = x_output(["xprop", "-len", "16777216", "-id", window, "-f", "_NET_WM_ICON", "32c",
                        " = $0+\\n", "_NET_WM_ICON"])
        e2e.check(out.startswith("_NET_WM_ICON(CARDINAL) = "), "no _NET_WM_ICON: %s" % out[:200])
        values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",")]
        sizes, i = [], 0

        while i + 2 <= len(values):
            width, height = values[i], values[i + 1]
            pixels = values[i + 2:i + 2 + width * height]
            e2e.check(width > 0 and len(pixels) == width * height, "a broken icon entry at %d" % i)
            e2e.check(any(p >> 24 for p in pixels), "the %dx%d icon is fully transparent" % (width, height))
            sizes.append((width, height))
            i += 2 + width * height

        wanted = [(s, s) for s in (16, 24, 32, 48, 64, 128, 256)]
        e2e.check(sizes == wanted, "icon sizes %s, wanted %s" % (sizes, wanted))

        # The names and the time a desktop reads besides WM_NAME.
        out = x_output(["xprop", "-id", window, "_NET_WM_NAME", "WM_CLIENT_MACHINE", "_NET_WM_USER_TIME"])
        e2e.check('_NET_WM_NAME(UTF8_STRING) = "%s"' % TITLE in out, "no _NET_WM_NAME: %s" % out)
        e2e.check('WM_CLIENT_MACHINE(STRING) = "%s"' % socket.gethostname() in out, "no WM_CLIENT_MACHINE: %s" % out)
        stamp = re.search(r"_NET_WM_USER_TIME\(CARDINAL\) = (\d+)", out)
        e2e.check(stamp is not None and int(stamp.group(1)) > 0, "no _NET_WM_USER_TIME: %s" % out)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def placement(args, folder, service):
    env = e2e.client_environment(folder)
    saved = os.path.join(env["XDG_CONFIG_HOME"], TITLE, "janela.txt")
    settings = os.path.join(env["XDG_CONFIG_HOME"], TITLE, "settings.json")
    screen = screen_size()

    # First start: the size the first start always has, centred; quitting saves it.
    first = (min(screen[0] - 80, 1440), min(screen[1] - 80, 900))
    process = start(args, folder, service)
    x, y, w, h = geometry(find_window(process))
    e2e.check((w, h) == first, "the first window is %dx%d, wanted %dx%d" % ((w, h) + first))
    quit_client(process)
    e2e.check(os.path.isfile(saved), "nothing saved in %s" % saved)
    with open(saved, encoding="utf-8") as f:
        e2e.check(f.read().split()[:4] == [str(v) for v in (x, y, w, h)], "the saved line does not match the window")

    # (saved line, what the window must look like: a rule on x, y, w, h)
    cases = [
        ("moved and resized", "130 70 1100 720",
         lambda x, y, w, h: (x, y, w, h) == (130, 70, 1100, 720)),
        ("off every screen", "%d %d 1200 800" % (screen[0] + 3000, screen[1] + 2000),
         lambda x, y, w, h: 0 <= x and x + w <= screen[0] and 0 <= y and y + h <= screen[1]),
        ("below the least size", "100 100 300 200",
         lambda x, y, w, h: (w, h) == (1040, 680)),
        ("garbage", "janela grande",
         lambda x, y, w, h: (w, h) == first),
    ]

    for name, line, rule in cases:
        with open(saved, "w", encoding="utf-8") as f:
            f.write(line + "\n")

        process = start(args, folder, service)
        got = geometry(find_window(process))
        quit_client(process)
        e2e.check(rule(*got), "%s: the window came up at %s from %r" % (name, got, line))

    if os.path.exists(settings):
        with open(settings, encoding="utf-8") as f:
            text = f.read()
        e2e.check("janela" not in text and "1100" not in text, "settings.json took the window's place")


if __name__ == "__main__":
    sys.exit(e2e.run_cases({"identity": identity, "placement": placement},
                           lambda args, folder: e2e.Service(args.service, folder)))
