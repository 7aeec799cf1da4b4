#!/usr/bin/python3
"""A stand-in for the desktop's notification daemon on a private session bus
(run it under dbus-run-session): it owns org.freedesktop.Notifications, writes
each Notify call and each dock progress signal (com.canonical.Unity.LauncherEntry
Update) as a JSON line to the log, answers a notice's Notify by clicking it (the
ActionInvoked signal with "default"), and runs the command after "--" with
VESSA_FAKE_NOTICES naming the log, ending with its exit code.

    fake_notification_daemon.py LOG -- COMMAND...
"""

import json
import os
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


def plain(value):
    """A D-Bus value as JSON takes it."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    return str(value)


class Daemon(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 0

    def write(self, record):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.next_id += 1
        self.write({"call": "Notify", "app_name": plain(app_name), "replaces_id": plain(replaces_id),
                    "app_icon": plain(app_icon), "summary": plain(summary), "body": plain(body),
                    "actions": plain(actions), "hints": plain(hints), "expire_timeout": plain(expire_timeout)})
        notice = self.next_id
        GLib.timeout_add(50, lambda: self.ActionInvoked(dbus.UInt32(notice), "default") and False)
        return dbus.UInt32(notice)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["fake", "vessa-tests", "1", "1.2"]

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notice, action):
        pass


def main():
    log, command = sys.argv[1], sys.argv[sys.argv.index("--") + 1:]
    open(log, "w").close()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    daemon = Daemon(bus, log)

    def progress(uri, properties):
        daemon.write({"signal": "Update", "uri": plain(uri), "properties": plain(properties)})

    bus.add_signal_receiver(progress, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")

    loop = GLib.MainLoop()
    child = subprocess.Popen(command, env=dict(os.environ, VESSA_FAKE_NOTICES=log))
    result = {}

    def ended(pid, status):
        result["code"] = os.waitstatus_to_exitcode(status)
        loop.quit()

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
    loop.run()
    del name
    return result.get("code", 1)


if __name__ == "__main__":
    sys.exit(main())
