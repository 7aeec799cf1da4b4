#!/usr/bin/env python3
"""Going back to the version an update replaced, against the demo store: through the
commands (vessa restaurar, lista, atualizar --todos) and through the window's detail page,
driven over the accessibility bus as a screen reader drives it.

Usage: restore_runs.py --vessa PATH --service PATH --demo-data GENERATOR CASE

    commands          install 1.2.0, update to 1.3.0, restore with the store gone (offline): the
                      bundle is 1.2.0 file for file, its receipt the one it was installed with,
                      1.3.0 still offered; restore again: 1.3.0 the same way
    decline-in-window the same update and restore, then "Não oferecer a v1.3.0" on the window's
                      detail page: no update offered (nor taken by atualizar --todos); 1.4.0
                      published: offered; restore again: back to 1.3.0

The window case runs inside a session bus of its own (dbus-run-session), as the screen
reader runs do, and is skipped (77) without an X display.
"""

import hashlib
import json
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_support as e2e  # noqa: E402
from e2e_support import check  # noqa: E402
from headless_runs import DEMO_PASSWORD, run, run_json, sign_in, states  # noqa: E402


def bundle_path(folder):
    return os.path.join(folder, "home", ".vst3", "ZelvorGate.vst3")


def data_path(folder, *parts):
    return os.path.join(folder, "data", "Zelvor Labs Vessa", *parts)


def digests(bundle):
    """Every file of the bundle by its path below it, with its SHA-256."""
    found = {}
    for root, _, files in os.walk(bundle):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, bundle)] = hashlib.sha256(f.read()).hexdigest()
    check(found, "no files in %s" % bundle)
    return found


def receipt(folder):
    """What the installed bundle's receipt records, without what only says where it lies now."""
    with open(data_path(folder, "recibos", "zelvor-gate.json"), encoding="utf-8") as f:
        r = json.load(f)
    return {key: r[key] for key in ("version", "sha256", "installedAt", "files", "bundle")}


def publish(args, service, *extra):
    subprocess.run(["/usr/bin/python3", args.demo_data, "--publish-update", *extra, service.data], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)


def restart(args, service):
    """The store back at the address the client knows, on the same data."""
    port = service.base.rsplit(":", 1)[1]
    service.process = subprocess.Popen([args.service, "--data", service.data, "--port", port, "--quiet", "--test-controls"],
                                       stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while True:
        check(service.process.poll() is None, "the store service did not start again on port %s" % port)
        try:
            socket.create_connection(("127.0.0.1", int(port)), timeout=1).close()
            return
        except OSError:
            check(time.monotonic() < deadline, "the store service did not answer again within 30 s")
            time.sleep(0.05)


def gate(args, folder, *options):
    listed = [p for p in run_json(args, folder, ["lista"] + list(options))["produtos"] if p["slug"] == "zelvor-gate"]
    return listed[0] if listed else None


def install_then_update(args, folder, service):
    """1.2.0, then 1.3.0: what each version's files and receipt were."""
    sign_in(args, folder, service)
    document = run_json(args, folder, ["instalar", "zelvor-gate"])
    check(document["resultados"][0]["versao_instalada"] == "1.2.0", "instalar answered %r" % document)
    versions = {"1.2.0": (digests(bundle_path(folder)), receipt(folder))}
    check(gate(args, folder)["versao_anterior"] is None, "a restore is offered with nothing kept")

    publish(args, service)
    document = run_json(args, folder, ["atualizar", "zelvor-gate"])
    check(document["resultados"][0]["versao_instalada"] == "1.3.0", "atualizar answered %r" % document)
    versions["1.3.0"] = (digests(bundle_path(folder)), receipt(folder))
    check(versions["1.2.0"][0] != versions["1.3.0"][0], "the two versions have the same files")
    return versions


def restore(args, folder, versions, version):
    """Restores, and checks that the bundle and its receipt are the version's own, file by file."""
    document = run_json(args, folder, ["restaurar", "zelvor-gate"])
    result = document["resultados"][0]
    check(result["ok"] and result["feito"] and result["acao"] == "restaurar" and result["versao_instalada"] == version,
          "restaurar answered %r" % document)
    files, kept_receipt = versions[version]
    check(digests(bundle_path(folder)) == files, "the restored bundle is not %s file for file" % version)
    check(receipt(folder) == kept_receipt, "the receipt is not the one %s was installed with: %r" % (version, receipt(folder)))
    other = "1.3.0" if version == "1.2.0" else "1.2.0"
    check(digests(data_path(folder, "backup", "zelvor-gate", "ZelvorGate.vst3")) == versions[other][0],
          "the backup is not %s after the restore" % other)
    return document


def case_commands(args, folder, service):
    versions = install_then_update(args, folder, service)
    check(gate(args, folder)["versao_anterior"] == "1.2.0", "the list offers no restore of 1.2.0")

    # No download: the store is gone, and the catalogue kept from before serves.
    service.stop()
    document = restore(args, folder, versions, "1.2.0")
    check("aviso" in document, "the restore did not run offline: %r" % document)

    # With the store back, its newer version is still an update.
    restart(args, service)
    listed = gate(args, folder)
    check(listed["situacao"] == "atualizacao" and listed["versao_nova"] == "1.3.0" and listed["versao_anterior"] == "1.3.0",
          "after the restore the list says %r" % listed)

    restore(args, folder, versions, "1.3.0")
    check(gate(args, folder)["situacao"] == "instalado", "after restoring 1.3.0 an update is still offered")

    # An application installed by its own installer has nothing to go back to.
    document = run_json(args, folder, ["restaurar", "zelvor-rack"], code=6)
    check("instalador" in document["resultados"][0]["erro"], "restaurar of an application answered %r" % document)
    jobs = [line for line in log_lines(folder) if line.startswith("restaurar ")]
    check(jobs.count("restaurar zelvor-gate: ok") == 2, "the log's restore lines: %r" % jobs)


def log_lines(folder):
    with open(data_path(folder, "vessa.log"), encoding="utf-8") as f:
        return [line.rstrip("\r\n")[21:] for line in f if line.strip()]


def case_decline_in_window(args, folder, service):
    from screen_reader_runs import Reader, do_action, find, walk  # pyatspi is needed here only

    versions = install_then_update(args, folder, service)
    restore(args, folder, versions, "1.2.0")

    reader = Reader()
    client = e2e.start_client(args.vessa, folder, ["--servidor", service.base])
    try:
        app = reader.wait_for("Vessa on the desktop", reader.application)
        card = reader.wait_for("the catalogue", lambda: [n for n in walk(app) if n.getRoleName() == "list item"
                                                         and n.name == "Zelvor Gate"])[0]
        do_action(card, "showMenu")
        decline = reader.wait_for("the detail page's offer", lambda: [
            n for n in walk(app) if n.getRoleName() == "push button" and n.name == "Não oferecer a v1.3.0"])[0]
        find(walk(app), "push button", "Restaurar versão anterior (v1.3.0)")
        find(walk(app), "push button", "Atualizar para v1.3.0")
        do_action(decline, "press")

        def declined():
            with open(os.path.join(folder, "config", "Zelvor Labs Vessa", "settings.json"), encoding="utf-8") as f:
                return json.load(f).get("declinedVersions") == {"zelvor-gate": "1.3.0"}

        reader.wait_for("the decline saved", declined, seconds=20)
        reader.wait_for("the update no longer offered", lambda: [
            n for n in walk(app) if n.getRoleName() == "push button" and n.name == "Reinstalar"], seconds=20)
    finally:
        e2e.end_program(client)

    code, out, err = run(args, folder, ["atualizar", "--todos"])
    check((code, out) == (0, "Nada para atualizar.\n"), "atualizar --todos after the decline gave %d %r %r" % (code, out, err))
    check(states(args, folder, "--atualizacoes") == {}, "an update is listed after the decline")

    # A later version is offered again, and taken by atualizar --todos.
    publish(args, service, "--versao", "1.4.0")
    check(states(args, folder, "--atualizacoes") == {"zelvor-gate": ("atualizacao", "1.2.0")},
          "1.4.0 is not offered after the decline of 1.3.0")

    restore(args, folder, versions, "1.3.0")
    listed = gate(args, folder)
    check(listed["situacao"] == "atualizacao" and listed["versao_nova"] == "1.4.0", "after restoring 1.3.0: %r" % listed)


CASES = {"commands": case_commands, "decline-in-window": case_decline_in_window}


def main():
    needs_display = len(sys.argv) > 1 and sys.argv[-1] == "decline-in-window"
    return e2e.run_cases(CASES, lambda args, folder: e2e.Service(args.service, folder, generator=args.demo_data,
                                                                 demo_password=DEMO_PASSWORD, test_controls=True),
                         extra_arguments=("--demo-data",), needs_display=needs_display)


if __name__ == "__main__":
    sys.exit(main())
