#!/usr/bin/env python3
"""What the window tells the window manager while it runs, on an Xvfb display of
its own managed by openbox:

  ping       the window lists _NET_WM_PING in WM_PROTOCOLS and answers a ping the
             way the Extended Window Manager Hints ask: the same message back to
             the root window, where a window manager's pinger reads it; openbox
             pings it when asked to close it (and marks it when it is stopped)
  user-time  _NET_WM_USER_TIME follows the X server time of the last key or
             button press on the window
"""

import os
import signal
import sys
import time

import e2e_support as e2e
import window_fit_runs as fit
import window_runs as w

try:
    from Xlib import X, display as xdisplay, protocol
except ImportError:
    xdisplay = None


def connect():
    if xdisplay is None:
        raise e2e.Failure("python3-xlib is missing (tools/install-deps.sh installs it)")

    return xdisplay.Display()


def user_time(window):
    out = w.x_output(["xprop", "-id", window, "_NET_WM_USER_TIME"])
    stamp = out.split("=")[-1].strip()
    e2e.check(stamp.isdigit(), "no _NET_WM_USER_TIME: %s" % out)
    return int(stamp)


def server_time(conn, root):
    """The X server's time now: the stamp of a property change on the root window."""
    root.change_attributes(event_mask=X.PropertyChangeMask)
    stamp = conn.intern_atom("_VESSA_TEST_TIME")
    root.change_property(stamp, conn.intern_atom("CARDINAL"), 32, [], X.PropModeAppend)
    conn.flush()

    while True:
        event = conn.next_event()

        if event.type == X.PropertyNotify and event.atom == stamp:
            root.change_attributes(event_mask=X.NoEventMask)
            return event.time


def ping(args, folder, service):
    def body(size):
        process, window, _ = fit.run(args, folder, service)

        try:
            conn = connect()
            root = conn.screen().root
            client = conn.create_resource_object("window", int(window, 16))
            protocols_atom = conn.intern_atom("WM_PROTOCOLS")
            ping_atom = conn.intern_atom("_NET_WM_PING")

            listed = client.get_wm_protocols() or []
            e2e.check(ping_atom in listed, "WM_PROTOCOLS lists %s" % [conn.get_atom_name(a) for a in listed])

            # openbox holds the root's redirection; a pinger beside it reads the
            # answers as every window manager's does, through the root's events.
            stamp = server_time(conn, root)
            root.change_attributes(event_mask=X.SubstructureNotifyMask)
            message = protocol.event.ClientMessage(window=client, client_type=protocols_atom,
                                                   data=(32, [ping_atom, stamp, client.id, 0, 0]))
            client.send_event(message, event_mask=X.NoEventMask)
            conn.flush()

            deadline = time.monotonic() + 20
            answer = None

            while answer is None:
                e2e.check(time.monotonic() < deadline, "no answer to _NET_WM_PING on the root window within 20 s")

                if conn.pending_events() == 0:
                    time.sleep(0.05)
                    continue

                event = conn.next_event()

                if event.type == X.ClientMessage and event.client_type == protocols_atom:
                    answer = event

            values = list(answer.data[1])
            e2e.check(answer.window.id == root.id, "the answer went to window %#x" % answer.window.id)
            e2e.check(values[:3] == [ping_atom, stamp, client.id], "the answer holds %s, sent %s"
                      % (values[:3], [ping_atom, stamp, client.id]))

            # openbox pings a window it is asked to close; one that stops answering is
            # marked in its visible name. A stopped client shows openbox pings this one.
            os.kill(process.pid, signal.SIGSTOP)

            try:
                close = protocol.event.ClientMessage(window=client, client_type=conn.intern_atom("_NET_CLOSE_WINDOW"),
                                                     data=(32, [0, 2, 0, 0, 0]))
                root.send_event(close, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
                conn.flush()
                deadline = time.monotonic() + 30

                while "Not Responding" not in w.x_output(["xprop", "-id", window, "_NET_WM_VISIBLE_NAME"]):
                    e2e.check(time.monotonic() < deadline, "openbox never found the stopped window unanswering")
                    time.sleep(0.2)
            finally:
                os.kill(process.pid, signal.SIGCONT)

            # Running again, the client takes the close it was sent and quits.
            conn.close()
            code = process.wait(timeout=60)
            e2e.check(code == 0, "the client quit with code %d" % code)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    fit.on_screen((1920, 1080), body)


def user_time_case(args, folder, service):
    def body(size):
        process, window, _ = fit.run(args, folder, service)

        try:
            conn = connect()
            root = conn.screen().root
            w.x_output(["xdotool", "windowactivate", "--sync", str(int(window, 16))])

            # Each press through the real window, by XTEST; each must move the stamp
            # on to a time after the press was sent. The click goes where the window is
            # then: it may have fitted itself to its frame since it was first seen.
            def click():
                x, y, width, height = fit.inside_screen(window, size)
                return ["xdotool", "mousemove", str(x + width // 2), str(y + height - 5), "click", "1"]

            presses = [("key", lambda: ["xdotool", "key", "Tab"]), ("click", click)]

            for name, command in presses:
                before = server_time(conn, root)
                w.x_output(command())
                deadline = time.monotonic() + 20

                while user_time(window) < before:
                    e2e.check(time.monotonic() < deadline, "_NET_WM_USER_TIME stayed %d after a %s at %d"
                              % (user_time(window), name, before))
                    time.sleep(0.05)

            conn.close()
            w.quit_client(process)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    fit.on_screen((1920, 1080), body)


if __name__ == "__main__":
    sys.exit(e2e.run_cases({"ping": ping, "user-time": user_time_case},
                           lambda args, folder: e2e.Service(args.service, folder)))
