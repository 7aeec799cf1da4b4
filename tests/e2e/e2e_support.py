"""What the end-to-end scripts share: the store service as a child process, a
client run in scratch folders, and the checks of what the client printed or saved.

Every script exits 0 on success, 1 on failure and 77 (skipped) without an X display.
"""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

CLIENT_TIMEOUT_S = 180          # the client's own limit is 120 s


class Failure(Exception):
    pass


class Skipped(Exception):
    """A case that cannot run here; its message says why."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def expect_run(result, code, lines):
    """A client run (exit code, stdout, stderr) ended with this code and printed exactly these lines."""
    actual_code, out, err = result
    expected = "".join(line + "\n" for line in lines)
    check(actual_code == code and out == expected,
          "exit code %d (expected %d)\nstdout: %r\nexpected: %r\nstderr tail: %s"
          % (actual_code, code, out, expected, err[-2000:]))


def post_json(url, payload):
    request = urllib.request.Request(url, data=json.dumps(payload).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as error:
        return error.code, json.load(error)


class Service:
    """vessa-store-service on a data folder of its own, stopped by stop().
    With a generator, the folder is the demo data it makes; with test controls,
    fault() can break chosen calls."""

    def __init__(self, program, folder, generator=None, demo_password=None, test_controls=False,
                 generator_arguments=()):
        self.data = os.path.join(folder, "service-data")

        if generator is not None:
            # Debian's Python has the picture library the generator draws the banners with.
            subprocess.run(["/usr/bin/python3", generator, "--demo-password", demo_password]
                           + list(generator_arguments) + [self.data],
                           check=True, stdout=subprocess.DEVNULL, timeout=120)
        else:
            os.makedirs(self.data)
            with open(os.path.join(self.data, "catalog.json"), "w", encoding="utf-8") as f:
                json.dump({"products": [{"slug": "zelvor-gate", "name": "ZelvorGate", "kind": "plugin"}]}, f)

        port_file = os.path.join(folder, "service.port")
        command = [program, "--data", self.data, "--port", "0", "--port-file", port_file, "--quiet"]
        self.process = subprocess.Popen(command + (["--test-controls"] if test_controls else []),
                                        stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30

        while not os.path.exists(port_file):
            check(self.process.poll() is None, "the store service ended at start-up")
            check(time.monotonic() < deadline, "the store service did not start within 30 s")
            time.sleep(0.05)

        with open(port_file, encoding="utf-8") as f:
            self.base = "http://127.0.0.1:%d" % int(f.read().strip())

    def fault(self, path, kind, **fields):
        status, _ = post_json(self.base + "/_test/faults", dict(fields, path=path, kind=kind))
        check(status == 200, "setting the fault gave status %d" % status)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def client_environment(folder):
    """The environment of a client whose HOME and XDG folders are inside folder."""
    env = dict(os.environ)

    for name, child in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                        ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(folder, child)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path

    return env


def run_client(program, folder, arguments):
    """Runs the client with HOME and the XDG folders inside folder; returns (code, stdout, stderr)."""
    result = subprocess.run([program] + arguments, cwd=os.path.join(folder, "home"), env=client_environment(folder),
                            capture_output=True, timeout=CLIENT_TIMEOUT_S)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def start_client(program, folder, arguments):
    """Starts the client as run_client() does, without waiting; returns the process."""
    return subprocess.Popen([program] + arguments, cwd=os.path.join(folder, "home"), env=client_environment(folder),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def display_size():
    """The X screen's size in pixels, or None when it cannot be read."""
    try:
        out = subprocess.run(["xdpyinfo"], capture_output=True, timeout=10).stdout.decode()
    except (OSError, subprocess.TimeoutExpired):
        return None

    for line in out.splitlines():
        if line.strip().startswith("dimensions:"):
            w, h = line.split()[1].split("x")
            return int(w), int(h)

    return None


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)

    check(header[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG file" % path)
    return struct.unpack(">II", header[16:24])


def check_window_picture(path):
    """The screenshot has the window's size: the screen less 80 px each way, at most 1440 x 900."""
    width, height = png_size(path)
    screen = display_size()

    if screen is not None:
        expected = (min(screen[0] - 80, 1440), min(screen[1] - 80, 900))
        check((width, height) == expected, "the picture is %dx%d, the window %dx%d" % ((width, height) + expected))
    else:
        check(width >= 1040 and height >= 680, "the picture is %dx%d, below the window's least size" % (width, height))


def wait_for_socket(process, path, who):
    """Waits until the running program listens on the socket file path; fails if it ends first."""
    deadline = time.monotonic() + 60

    while not os.path.exists(path):
        check(process.poll() is None, "%s ended by itself with code %s" % (who, process.poll()))
        check(time.monotonic() < deadline, "%s did not listen within 60 s" % who)
        time.sleep(0.1)


def end_program(process):
    """Asks a program that is still running to end, and kills it if it has not within 20 s."""
    process.terminate()

    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_cases(cases, start_service, extra_arguments=(), needs_display=True):
    """Parses --vessa, --service (and extra options), runs the named case against a fresh service."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--vessa", required=True)
    parser.add_argument("--service", required=True)

    for option in extra_arguments:
        parser.add_argument(option, required=True)

    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()

    if needs_display and not os.environ.get("DISPLAY"):
        print("no X display: skipped")
        return 77

    folder = tempfile.mkdtemp(prefix="vessa-e2e-")
    service = None

    try:
        service = start_service(args, folder)
        cases[args.case](args, folder, service)
        print("ok")
        return 0
    except Skipped as skipped:
        print("%s: skipped" % skipped)
        return 77
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if service is not None:
            service.stop()

        shutil.rmtree(folder, ignore_errors=True)
