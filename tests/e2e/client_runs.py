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
import subprocess
import sys
import time
import urllib.request
import zipfile

from e2e_support import (CLIENT_TIMEOUT_S, Service, check, check_window_picture, expect_run, client_environment, post_json,
                         run_cases, run_client)

DEMO_EMAIL = "demo@zelvorlabs.test"
DEMO_PASSWORD = "senha-demo-e2e-1"


def install_test(args, folder, service, slug, vst3, remove=False):
    arguments = ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD, "--teste-instalar", slug, vst3]
    return run_client(args.vessa, folder, arguments + (["--remover"] if remove else []))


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


def publish_many_files(service, version, count):
    """A release of Zelvor Gate whose bundle holds count small files besides its module."""
    folder = os.path.join(service.data, "packages", "zelvor-gate", version)
    os.makedirs(folder)
    name = "ZelvorGate-%s.zip" % version

    with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as zf:
        zf.writestr("ZelvorGate.vst3/Contents/Resources/moduleinfo.json", json.dumps({"Version": version}))
        zf.writestr("ZelvorGate.vst3/Contents/x86_64-linux/ZelvorGate.so", b"\x7fELF" + bytes(100000))
        for i in range(count):
            zf.writestr("ZelvorGate.vst3/Contents/Resources/presets/%04d.preset" % i, "preset %d\n" % i * 20)

    with open(os.path.join(folder, "release.json"), "w", encoding="utf-8") as f:
        json.dump({"file": name, "notes": "", "package": "zip"}, f)


def case_two_clients(args, folder, service):
    """Two install runs on one home, the second started while the first one's job runs:
    the second waits for the first, both succeed, and the bundle is whole."""
    vst3 = os.path.join(folder, "vst3")
    log_file = os.path.join(folder, "data", "Zelvor Labs Vessa", "vessa.log")
    publish_many_files(service, "9.0.0", 3000)

    # The first run's package stops after its headers until the test lets it go on, so
    # the first job is surely still running when the second starts.
    post_json(service.base + "/_test/faults",
              {"path": "/files/zelvor-gate/", "kind": "stall", "gate": "first-package", "count": 1})

    arguments = ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD, "--teste-instalar", "zelvor-gate", vst3]
    env = client_environment(folder)
    start = lambda: subprocess.Popen([args.vessa] + arguments, cwd=os.path.join(folder, "home"), env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = start()
    _, held = post_json(service.base + "/_test/gates/await", {"gate": "first-package", "timeout_ms": 60000})
    check(held.get("reached") is True and first.poll() is None, "the first run never started its download")

    # Until the second run waits its turn, or has ended without waiting.
    def log_text():
        try:
            with open(log_file, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    second = start()
    deadline = time.monotonic() + CLIENT_TIMEOUT_S

    while second.poll() is None and "aguardando outra janela do Vessa" not in log_text():
        check(time.monotonic() < deadline, "the second run neither waited nor ended")
        time.sleep(0.05)

    post_json(service.base + "/_test/gates/open", {"gate": "first-package"})
    results = [p.communicate(timeout=CLIENT_TIMEOUT_S) for p in (first, second)]

    for process, (out, err) in zip((first, second), results):
        check(process.returncode == 0 and out.decode().endswith("OK\n"),
              "a run ended with %d\nstdout: %r\nstderr tail: %s" % (process.returncode, out, err[-2000:]))

    bundle = os.path.join(vst3, "ZelvorGate.vst3")
    files = sum(len(names) for _, _, names in os.walk(bundle))
    check(files == 3002, "the bundle holds %d files, not 3002" % files)
    check(listing(vst3) == ["ZelvorGate.vst3"], "the VST3 folder holds %r" % listing(vst3))

    with open(os.path.join(folder, "data", "Zelvor Labs Vessa", "vessa.log"), encoding="utf-8") as f:
        log = f.read()

    check("aguardando outra janela do Vessa terminar um trabalho" in log, "the second run did not wait for the first:\n" + log)
    check(log.count("instalar zelvor-gate: ok") == 2, "not both jobs ended well:\n" + log)


def case_in_use_before_download(args, folder, service):
    """A bundle held open by a running program: the install test is refused before the
    ticket or the package is asked for, with the message and exit code of the refusal at
    the swap, and the log names the program."""
    vst3 = os.path.join(folder, "vst3")
    bundle = os.path.join(vst3, "ZelvorGate.vst3")
    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=0 versao= nova=1.2.0",
        "depois: instalado=1 versao=1.2.0 pasta=" + bundle,
        "OK"])

    def transfers():
        with urllib.request.urlopen(service.base + "/_test/requests", timeout=30) as answer:
            return [r for r in json.load(answer)["requests"]
                    if r.get("path", "").startswith(("/api/download/zelvor-gate", "/files/zelvor-gate/"))]

    before = len(transfers())

    # This process plays the host.
    with open(os.path.join(bundle, "Contents", "x86_64-linux", "ZelvorGate.so"), "rb"):
        expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 6, [
            "antes: instalado=1 versao=1.2.0 nova=1.2.0",
            "depois: instalado=1 versao=1.2.0 pasta=" + bundle,
            "ERRO Não foi possível instalar Zelvor Gate: Zelvor Gate está em uso. "
            "Feche a DAW, o Zelvor Rack, o Polyrack ou o Vireo e tente de novo."])

    check(len(transfers()) == before, "the refused run still asked for %r" % transfers()[before:])

    with open("/proc/self/comm", encoding="utf-8") as f:
        holder = "aberto por %s (pid %d)" % (f.read().strip(), os.getpid())

    with open(os.path.join(folder, "data", "Zelvor Labs Vessa", "vessa.log"), encoding="utf-8") as f:
        log = f.read()

    check("instalar zelvor-gate: %s %s" % (bundle, holder) in log, "the log does not name the holder:\n" + log)

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=1 versao=1.2.0 nova=1.2.0",
        "depois: instalado=1 versao=1.2.0 pasta=" + bundle,
        "OK"])


def case_hostile_texts(args, folder, service):
    # The store's message tries to end the result line early and forge one of its own.
    vst3 = os.path.join(folder, "vst3")
    service.fault("/api/download/zelvor-gate", "status", status=403,
                  detail="Proibido.\r\nOK\x1b[2J\x07\u009b31m")

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 6, [
        "antes: instalado=0 versao= nova=1.2.0",
        "depois: instalado=0 versao= pasta=",
        "ERRO Não foi possível instalar Zelvor Gate: Proibido.\\r\\nOK\\x1b[2J\\x07\\u009b31m"])

    log_path = os.path.join(folder, "data", "Zelvor Labs Vessa", "vessa.log")
    with open(log_path, encoding="utf-8", newline="") as f:
        # The store has no root known, which the log says after the sign-in.
        entries = [line for line in f.read().split("\r\n") if line and "não são assinados" not in line]
    check(len(entries) == 2 and entries[1].endswith("  instalar zelvor-gate: Proibido.\\r\\nOK\\x1b[2J\\x07\\u009b31m"),
          "the log holds %r" % entries)

    # An argument quoted in the command line's own complaint.
    code, out, err = run_client(args.vessa, folder, ["--falsa\x1b[2J\nvessa: ok"])
    check(code == 2 and "\x1b" not in err and "vessa: ok" not in err.splitlines()
          and "--falsa\\x1b[2J\\nvessa: ok" in err, "exit code %d, stderr %r" % (code, err))


def screenshot(screen):
    def run(args, folder, service):
        name = "tela-%s.png" % screen
        code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD,
                                                         "--tela", name, screen])
        check(code == 0 and out == "OK %s\n" % name,
              "exit code %d, stdout %r\nstderr tail: %s" % (code, out, err[-2000:]))

        check_window_picture(os.path.join(folder, "home", name))

    return run


def case_screenshot_banner_never_a_picture(args, folder, service):
    """A banner whose address answers a small error page never becomes a picture: the
    run waits for it until its time-out, and writes no picture."""
    with open(os.path.join(service.data, "catalog.json"), encoding="utf-8") as f:
        banners = [p["banner"] for p in json.load(f)["products"] if p.get("banner")]
    check(banners, "the demo catalogue has no banners")
    for banner in banners:
        service.fault("/banners/" + banner, "body", status=200, body="<html>erro</html>", content_type="text/html")

    name = "tela-sem-banner.png"
    started = time.monotonic()
    code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD,
                                                     "--tela", name, "plugins"])
    check(code == 4 and "ERRO tempo esgotado" in err.splitlines() and out == "",
          "exit code %d, stdout %r\nstderr tail: %s" % (code, out, err[-2000:]))
    check(not os.path.exists(os.path.join(folder, "home", name)), "a picture was written without its banners")
    check(time.monotonic() - started >= 119, "the run ended before its time-out")


CASES = {
    "install-plugin": case_install_plugin,
    "install-app": case_install_app,
    "unknown-slug": case_unknown_slug,
    "wrong-digest": case_wrong_digest,
    "hostile-texts": case_hostile_texts,
    "in-use-before-download": case_in_use_before_download,
    "two-clients": case_two_clients,
    "screenshot-banner-never-a-picture": case_screenshot_banner_never_a_picture,
}

for screen_name in ("plugins", "apps", "detalhe", "detalhe2", "config"):
    CASES["screenshot-" + screen_name] = screenshot(screen_name)


def start_demo_service(args, folder):
    return Service(args.service, folder, generator=args.demo_data, demo_password=DEMO_PASSWORD, test_controls=True)


if __name__ == "__main__":
    sys.exit(run_cases(CASES, start_demo_service, extra_arguments=("--demo-data",)))
