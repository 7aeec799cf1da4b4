#!/usr/bin/env python3
"""End-to-end runs of the vessa client against the demo store: install and remove,
the failing install test runs, and a screenshot of every screen.

Usage: client_runs.py --vessa PATH --service PATH --demo-data PATH CASE

Each case builds the demo data folder afresh, runs the store service as a child on
127.0.0.1 (with its test controls, for fault injection) and gives the client a
scratch HOME and XDG folders. Exit code 0 on success, 1 on failure, 77 without an
X display.
"""

import argparse
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

from run_client import Failure, check, display_size, png_size, run_client

DEMO_EMAIL = "demo@zelvorlabs.test"
DEMO_PASSWORD = "senha-demo-e2e-1"


class DemoService:
    """vessa-store-service on a fresh demo data folder, stopped on exit."""

    def __init__(self, program, generator, folder):
        self.data = os.path.join(folder, "service-data")
        # Debian's Python has the picture library the generator draws the banners with.
        subprocess.run(["/usr/bin/python3", generator, "--demo-password", DEMO_PASSWORD, self.data],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)

        port_file = os.path.join(folder, "service.port")
        self.process = subprocess.Popen([program, "--data", self.data, "--port", "0", "--port-file", port_file,
                                         "--test-controls", "--quiet"], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30

        while not os.path.exists(port_file):
            check(self.process.poll() is None, "the store service ended at start-up")
            check(time.monotonic() < deadline, "the store service did not start within 30 s")
            time.sleep(0.05)

        with open(port_file, encoding="utf-8") as f:
            self.base = "http://127.0.0.1:%d" % int(f.read().strip())

    def fault(self, path, kind):
        request = urllib.request.Request(self.base + "/_test/faults", method="POST",
                                         data=json.dumps({"path": path, "kind": kind}).encode(),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            check(answer.status == 200, "setting the fault gave status %d" % answer.status)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def install_test(args, folder, service, slug, vst3, remove=False):
    arguments = ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD, "--teste-instalar", slug, vst3]
    return run_client(args.vessa, folder, arguments + (["--remover"] if remove else []))


def expect_run(result, code, lines):
    actual_code, out, err = result
    expected = "".join(line + "\n" for line in lines)
    check(actual_code == code and out == expected,
          "exit code %d (expected %d)\nstdout: %r\nexpected: %r\nstderr tail: %s"
          % (actual_code, code, out, expected, err[-2000:]))


def listing(path):
    return sorted(os.listdir(path)) if os.path.isdir(path) else []


#===============================================================================
def case_install_plugin(args, folder, service):
    vst3 = os.path.join(folder, "vst3")          # not there yet: the first install makes it
    bundle = os.path.join(vst3, "ZelvorGate.vst3")

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=0 versao= nova=1.2.0",
        "depois: instalado=1 versao=1.2.0 pasta=" + bundle,
        "OK"])

    with open(os.path.join(bundle, "Contents", "Resources", "moduleinfo.json"), encoding="utf-8") as f:
        check(json.load(f)["Version"] == "1.2.0", "the bundle's moduleinfo.json names another version")

    library = os.path.join(bundle, "Contents", "x86_64-linux", "ZelvorGate.so")
    check(os.path.isfile(library) and os.path.getsize(library) == 1_400_000, "the bundle's library is missing or cut")
    check(listing(vst3) == ["ZelvorGate.vst3"], "the VST3 folder holds %r" % listing(vst3))

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3, remove=True), 0, [
        "antes: instalado=1 versao=1.2.0 nova=1.2.0",
        "depois: instalado=0 versao= pasta=",
        "OK"])

    check(listing(vst3) == [], "after the removal the VST3 folder holds %r" % listing(vst3))


def case_install_app(args, folder, service):
    vst3 = os.path.join(folder, "vst3")
    app_folder = os.path.join(folder, "home", ".local", "opt", "Zelvor Rack")
    program = os.path.join(app_folder, "Zelvor Rack")
    entry = os.path.join(folder, "data", "applications", "zelvorlabs-zelvor-rack.desktop")

    expect_run(install_test(args, folder, service, "zelvor-rack", vst3), 0, [
        "antes: instalado=0 versao= nova=2.1.0",
        "depois: instalado=1 versao=2.1.0 pasta=" + app_folder,
        "OK"])

    check(os.path.isfile(program) and os.stat(program).st_mode & stat.S_IXUSR, "the application was not installed")
    check(os.path.isfile(entry), "the desktop entry is missing")

    expect_run(install_test(args, folder, service, "zelvor-rack", vst3, remove=True), 0, [
        "antes: instalado=1 versao=2.1.0 nova=2.1.0",
        "depois: instalado=0 versao= pasta=",
        "OK"])

    check(not os.path.exists(program) and not os.path.exists(entry), "the uninstaller left the program or its entry")


def case_unknown_slug(args, folder, service):
    vst3 = os.path.join(folder, "vst3")
    expect_run(install_test(args, folder, service, "nao-existe", vst3), 5, ["ERRO produto inexistente"])
    check(listing(vst3) == [], "the VST3 folder holds %r" % listing(vst3))


def case_wrong_digest(args, folder, service):
    vst3 = os.path.join(folder, "vst3")
    service.fault("/api/download/zelvor-gate", "wrong-digest")

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 6, [
        "antes: instalado=0 versao= nova=1.2.0",
        "depois: instalado=0 versao= pasta=",
        "ERRO Não foi possível instalar Zelvor Gate: "
        "O arquivo baixado está corrompido (conferência SHA-256 falhou). Tente de novo."])

    check(listing(vst3) == [], "the VST3 folder holds %r" % listing(vst3))
    downloads = os.path.join(folder, "data", "Zelvor Labs Vessa", "downloads")
    check(not any(name.endswith(".part") for name in listing(downloads)), "a part file was left: %r" % listing(downloads))


def screenshot(screen):
    def run(args, folder, service):
        name = "tela-%s.png" % screen
        code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD,
                                                         "--tela", name, screen])
        check(code == 0 and out == "OK %s\n" % name,
              "exit code %d, stdout %r\nstderr tail: %s" % (code, out, err[-2000:]))

        width, height = png_size(os.path.join(folder, "home", name))
        size = display_size()

        if size is not None:
            expected = (min(size[0] - 80, 1440), min(size[1] - 80, 900))
            check((width, height) == expected, "the picture is %dx%d, the window %dx%d" % ((width, height) + expected))
        else:
            check(width >= 1040 and height >= 680, "the picture is %dx%d, below the window's least size" % (width, height))

    return run


CASES = {
    "install-plugin": case_install_plugin,
    "install-app": case_install_app,
    "unknown-slug": case_unknown_slug,
    "wrong-digest": case_wrong_digest,
}

for screen_name in ("plugins", "apps", "detalhe", "detalhe2", "config"):
    CASES["screenshot-" + screen_name] = screenshot(screen_name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vessa", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--demo-data", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        print("no X display: skipped")
        return 77

    folder = tempfile.mkdtemp(prefix="vessa-e2e-")
    service = None

    try:
        service = DemoService(args.service, args.demo_data, folder)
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
