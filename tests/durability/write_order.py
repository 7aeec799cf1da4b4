#!/usr/bin/env python3
"""Checks under strace that what the client publishes by a rename is on the disk first:
the settings file, a downloaded package's part file, a staged plug-in bundle and its
install receipt are flushed (fsync) with their folder before the rename, and the folder
again after it.

Usage: write_order.py --engine-tests PATH --integration-tests PATH

Runs existing tests that save settings, download a package and install and update a
bundle, traced with strace -f, and reads the order of the calls. Exit code 0 when every
publication is in order, 1 when one is not, 77 (skipped) without a working strace.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

WORKLOADS = [
    ("engine", "Settings.SaveWritesSixKeysInOrderWithCrLfAndNoBom"),
    ("engine", "Swap/PackageInstall.UpdatesKeepOneBackupGeneration/*"),
    ("integration", "Downloads.VerifiedDownloadIsReusedWithoutAnotherTransfer"),
]

CALL = re.compile(r'^(?:\[pid\s+)?(\d+)\]?\s+(\w+)\((.*)\)\s+=\s+(-?\d+)')
FD_PATH = re.compile(r'^\d+<(.*)>$')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode("utf-8", "replace")


def traced_environment():
    """LeakSanitizer cannot run under ptrace and aborts the traced test at its exit; the
    sanitizer builds check leaks in their own untraced run of the same tests."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    return env


def read_trace(path):
    """[(index, call, args)] of the calls that succeeded: fsync args are [path], renames [from, to, flags]."""
    events = []

    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = CALL.match(line.strip())

            if not match or match.group(4) != "0":
                continue

            name, args = match.group(2), match.group(3)

            if name in ("fsync", "fdatasync"):
                fd = FD_PATH.match(args)
                if fd:
                    events.append((len(events), "fsync", [unescape(fd.group(1))]))
            elif name in ("rename", "renameat", "renameat2"):
                paths = [unescape(s) for s in STRING.findall(args)]
                if len(paths) == 2:
                    events.append((len(events), "rename", paths + ["RENAME_EXCHANGE" in args]))

    return events


def synced(events, path, before=None, after=None):
    return any(call == "fsync" and args[0] == path
               and (before is None or index < before) and (after is None or index > after)
               for index, call, args in events)


def check_publication(events, index, source, destination, inner=()):
    """The problems with one rename that publishes source at destination."""
    problems = []

    for path in [source] + [os.path.join(source, p) for p in inner] + [os.path.dirname(source)]:
        if not synced(events, path, before=index):
            problems.append("%s was not flushed before it was renamed to %s" % (path, destination))

    if not synced(events, os.path.dirname(destination), after=index):
        problems.append("%s was not flushed after %s arrived" % (os.path.dirname(destination), destination))

    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine-tests", required=True)
    parser.add_argument("--integration-tests", required=True)
    args = parser.parse_args()

    strace = shutil.which("strace")

    if strace is None:
        print("strace is not installed: skipped")
        return 77

    binaries = {"engine": args.engine_tests, "integration": args.integration_tests}
    folder = tempfile.mkdtemp(prefix="vessa-write-order-")
    found = {"settings": 0, "part": 0, "bundle": 0, "receipt": 0}
    problems = []

    try:
        for number, (binary, test) in enumerate(WORKLOADS):
            trace = os.path.join(folder, "trace-%d.txt" % number)
            command = [strace, "-f", "-qq", "-y", "-s", "8192", "-o", trace,
                       "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-e", "signal=none",
                       binaries[binary], "--gtest_filter=" + test]
            run = subprocess.run(command, capture_output=True, timeout=300, env=traced_environment())

            if not os.path.exists(trace) or os.path.getsize(trace) == 0:
                print("strace cannot trace here (%s): skipped" % run.stderr.decode(errors="replace").strip()[-300:])
                return 77

            if run.returncode != 0:
                print("FAILED: %s ended with %d\n%s" % (test, run.returncode, run.stdout.decode(errors="replace")[-3000:]))
                return 1

            events = read_trace(trace)

            for index, call, rename in events:
                if call != "rename":
                    continue

                source, destination, exchange = rename

                if destination.endswith("/settings.json"):
                    found["settings"] += 1
                    problems += check_publication(events, index, source, destination)
                elif source.endswith(".part") and not destination.endswith(".part"):
                    found["part"] += 1
                    problems += check_publication(events, index, source, destination)
                elif destination.endswith("/recibos/gate.json"):
                    found["receipt"] += 1
                    problems += check_publication(events, index, source, destination)
                elif source.endswith("/.zlv-staging-gate/Gate.vst3.zlv-new") and destination.endswith("/Gate.vst3"):
                    found["bundle"] += 1
                    problems += check_publication(events, index, source, destination,
                                                  ["Contents", "Contents/x86_64-linux/Gate.so",
                                                   "Contents/Resources/moduleinfo.json"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for what, count in found.items():
        if count == 0:
            problems.append("no rename that publishes the %s was seen" % what)

    if problems:
        print("FAILED:\n  " + "\n  ".join(problems))
        return 1

    print("ok: %s" % ", ".join("%d %s" % (count, what) for what, count in found.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
