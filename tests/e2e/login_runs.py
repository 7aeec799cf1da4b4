#!/usr/bin/env python3
"""Runs the vessa client once against a local store service and checks what it printed.

Usage: run_client.py --vessa PATH --service PATH CASE

The service runs as a child on 127.0.0.1 with a free port and a data folder of its
own; the client gets a scratch HOME and XDG folders, so nothing real is touched.
Exit code 0 on success, 1 on failure, 77 when there is no X display to run on.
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


def check(condition, message):
    if not condition:
        raise Failure(message)


def post_json(url, payload):
    request = urllib.request.Request(url, data=json.dumps(payload).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as error:
        return error.code, json.load(error)


class Service:
    """vessa-store-service on a fresh data folder, stopped on exit."""

    def __init__(self, program, folder):
        self.data = os.path.join(folder, "service-data")
        os.makedirs(self.data)

        with open(os.path.join(self.data, "catalog.json"), "w", encoding="utf-8") as f:
            json.dump({"products": [{"slug": "zelvor-gate", "name": "ZelvorGate", "kind": "plugin"}]}, f)

        port_file = os.path.join(folder, "service.port")
        self.process = subprocess.Popen([program, "--data", self.data, "--port", "0",
                                         "--port-file", port_file, "--quiet"],
                                        stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30

        while not os.path.exists(port_file):
            check(self.process.poll() is None, "the store service ended at start-up")
            check(time.monotonic() < deadline, "the store service did not start within 30 s")
            time.sleep(0.05)

        with open(port_file, encoding="utf-8") as f:
            self.base = "http://127.0.0.1:%d" % int(f.read().strip())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def run_client(program, folder, arguments):
    home = os.path.join(folder, "home")
    env = dict(os.environ)

    for name, child in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                        ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache")):
        path = os.path.join(folder, child)
        os.makedirs(path, exist_ok=True)
        env[name] = path

    result = subprocess.run([program] + arguments, cwd=home, env=env, capture_output=True,
                            timeout=CLIENT_TIMEOUT_S)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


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


#===============================================================================
def case_wrong_password(args, folder, service):
    email, password = "ana@example.com", "correct horse"
    status, _ = post_json(service.base + "/api/auth/register", {"name": "Ana", "email": email, "password": password})
    check(status == 200, "registering the account gave status %d" % status)

    status, answer = post_json(service.base + "/api/auth/login", {"email": email, "password": "wrong horse"})
    check(status == 401 and isinstance(answer.get("detail"), str), "the service did not refuse the wrong password")

    code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--tela", "tela.png", "plugins",
                                                     "--login", email, "wrong horse"])
    check(code == 3, "exit code %d, expected 3\nstdout: %s\nstderr: %s" % (code, out, err))
    check(out == "ERRO login: " + answer["detail"] + "\n", "stdout was %r" % out)


def case_screenshot_login(args, folder, service):
    code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--tela", "tela-login.png", "login"])
    check(code == 0, "exit code %d, expected 0\nstdout: %s\nstderr: %s" % (code, out, err))
    check(out == "OK tela-login.png\n", "stdout was %r" % out)

    width, height = png_size(os.path.join(folder, "home", "tela-login.png"))
    screen = display_size()

    if screen is not None:
        expected = (min(screen[0] - 80, 1440), min(screen[1] - 80, 900))
        check((width, height) == expected, "the picture is %dx%d, the window %dx%d" % ((width, height) + expected))
    else:
        check(width >= 1040 and height >= 680, "the picture is %dx%d, below the window's least size" % (width, height))

    # A path that names a folder: the run still ends with "OK", and the folder is left alone.
    os.makedirs(os.path.join(folder, "home", "pasta"))
    code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--tela", "pasta", "login"])
    check(code == 0 and out == "OK pasta\n", "a folder as the path gave exit code %d and %r" % (code, out))
    check(os.path.isdir(os.path.join(folder, "home", "pasta")), "the folder named as the path was deleted")


CASES = {"wrong-password": case_wrong_password, "screenshot-login": case_screenshot_login}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vessa", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        print("no X display: skipped")
        return 77

    folder = tempfile.mkdtemp(prefix="vessa-e2e-")
    service = None

    try:
        service = Service(args.service, folder)
        CASES[args.case](args, folder, service)
        print("ok")
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if service is not None:
            service.stop()

        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
