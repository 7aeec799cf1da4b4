#!/usr/bin/env python3
"""End-to-end runs of the vessa client against the demo store: install and remove,
the failing install test runs, and a screenshot of every screen.

Usage: client_runs.py --vessa PATH --service PATH --demo-data PATH CASE

Each case builds the demo data folder afresh, runs the store service as a child on
127.0.0.1 (with its test controls, for fault injection) and gives the client a
scratch HOME and XDG folders. Exit code 0 on success, 1 on failure, 77 without an
X display.
"""

import json
import os
import stat
import sys

from e2e_support import Service, check, check_window_picture, run_cases, run_client

DEMO_EMAIL = "demo@zelvorlabs.test"
DEMO_PASSWORD = "senha-demo-e2e-1"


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
    downloads = os.path.join(folder, "cache", "Zelvor Labs Vessa", "downloads")
    check(not any(name.endswith(".part") for name in listing(downloads)), "a part file was left: %r" % listing(downloads))


def screenshot(screen):
    def run(args, folder, service):
        name = "tela-%s.png" % screen
        code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD,
                                                         "--tela", name, screen])
        check(code == 0 and out == "OK %s\n" % name,
              "exit code %d, stdout %r\nstderr tail: %s" % (code, out, err[-2000:]))

        check_window_picture(os.path.join(folder, "home", name))

    return run


CASES = {
    "install-plugin": case_install_plugin,
    "install-app": case_install_app,
    "unknown-slug": case_unknown_slug,
    "wrong-digest": case_wrong_digest,
}

for screen_name in ("plugins", "apps", "detalhe", "detalhe2", "config"):
    CASES["screenshot-" + screen_name] = screenshot(screen_name)


def start_demo_service(args, folder):
    return Service(args.service, folder, generator=args.demo_data, demo_password=DEMO_PASSWORD, test_controls=True)


if __name__ == "__main__":
    sys.exit(run_cases(CASES, start_demo_service, extra_arguments=("--demo-data",)))
