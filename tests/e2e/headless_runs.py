#!/usr/bin/env python3
"""Runs the client's commands (lista, instalar, atualizar, remover, entrar, sair) the way a
script on a machine without a display would, against the demo store, and checks their
output, exit codes and what they changed on disk.

Usage: headless_runs.py --vessa PATH --service PATH --demo-data GENERATOR CASE

The commands always run with DISPLAY unset. Only the hand-over case needs an X display
(for the window the commands are handed to) and is skipped (77) without one.
"""

import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import time

from e2e_support import (CLIENT_TIMEOUT_S, Failure, Service, Skipped, check, client_environment, run_cases,
                         end_program, wait_for_socket)

DEMO_EMAIL = "demo@zelvorlabs.test"
DEMO_PASSWORD = "senha-demo-e2e-1"


def command_environment(folder, display=None):
    env = client_environment(folder)
    env.pop("VESSA_SENHA", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    return env


def clean_err(data):
    # A debug build names the JUCE version on standard error as it starts; that line is not the program's.
    return re.sub(r"^JUCE v[0-9.]+\n", "", data.decode("utf-8", "replace"))


def run(args, folder, arguments, stdin=b"", display=None):
    result = subprocess.run([args.vessa] + arguments, cwd=os.path.join(folder, "home"),
                            env=command_environment(folder, display), input=stdin, capture_output=True,
                            timeout=CLIENT_TIMEOUT_S)
    return result.returncode, result.stdout.decode("utf-8", "replace"), clean_err(result.stderr)


def run_json(args, folder, arguments, code=0):
    actual, out, err = run(args, folder, arguments + ["--json"])
    check(actual == code, "%r gave exit code %d, expected %d\nstdout: %s\nstderr: %s" % (arguments, actual, code, out, err))
    check(out.endswith("\n") and out.count("\n") == 1, "%r printed more than one JSON line: %r" % (arguments, out))
    document = strict_json(out, arguments)
    check(document.get("codigo") == code and document.get("comando") == arguments[0],
          "%r: the document says %r" % (arguments, document))
    return document


def strict_json(text, arguments):
    """The document as a strict JSON parser reads it: no raw control character in a string,
    no escape JSON lacks (such as \\a), no NaN or Infinity."""
    def refuse(constant):
        raise Failure("%r printed %s, which is not JSON" % (arguments, constant))
    try:
        return json.loads(text, strict=True, parse_constant=refuse)
    except json.JSONDecodeError as error:
        raise Failure("%r printed no JSON (%s): %r" % (arguments, error, text))


def sign_in(args, folder, service):
    code, out, err = run(args, folder, ["--servidor", service.base, "entrar", DEMO_EMAIL, "--senha-stdin"],
                         stdin=(DEMO_PASSWORD + "\n").encode())
    check((code, out) == (0, "Entrou como %s.\n" % DEMO_EMAIL), "entrar gave %d %r %r" % (code, out, err))


def states(args, folder, *options):
    return {p["slug"]: (p["situacao"], p["versao_instalada"])
            for p in run_json(args, folder, ["lista"] + list(options))["produtos"]}


def log_lines(folder):
    path = os.path.join(folder, "data", "Zelvor Labs Vessa", "vessa.log")
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\r\n")[21:] for line in f if line.strip()]


class TrapDisplay:
    """An X display address on loopback where nothing answers but this listener, which
    records whether anyone tried to connect."""

    def __init__(self):
        self.listener = socket.socket()
        for number in range(70, 200):
            try:
                self.listener.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        self.listener.listen(8)
        self.listener.setblocking(False)
        self.address = "127.0.0.1:%d" % (self.listener.getsockname()[1] - 6000)

    def was_contacted(self):
        try:
            self.listener.accept()[0].close()
            return True
        except BlockingIOError:
            return False


#===============================================================================
def case_install_update_remove(args, folder, service):
    vst3 = os.path.join(folder, "home", ".vst3")
    bundle = os.path.join(vst3, "ZelvorGate.vst3")

    # Without a session, what needs the store's account refuses; the public catalogue lists.
    code, out, err = run(args, folder, ["--servidor", service.base, "instalar", "zelvor-gate"])
    check(code == 3 and out == "" and "vessa entrar" in err, "instalar without a session gave %d %r %r" % (code, out, err))

    sign_in(args, folder, service)
    listed = states(args, folder)
    check(listed["zelvor-gate"] == ("disponivel", None) and listed["zelvor-studio"] == ("em-breve", None),
          "the list before any install: %r" % listed)

    # One wrong slug stops the whole command before any change.
    code, out, err = run(args, folder, ["instalar", "zelvor-gate", "nao-existe"])
    check(code == 5 and "nao-existe" in err and not os.path.exists(vst3), "a wrong slug gave %d %r %r" % (code, out, err))

    code, out, err = run(args, folder, ["instalar", "zelvor-gate", "zelvor-rack"])
    lines = out.splitlines()
    check(code == 0 and "\r" not in out and "\x1b" not in out, "instalar gave %d %r %r" % (code, out, err))
    check(lines[:2] == ["Zelvor Gate: na fila para instalar", "Zelvor Rack: na fila para instalar"]
          and "Zelvor Gate: instalado, versão 1.2.0" in lines and lines[-1] == "Zelvor Rack: instalado, versão 2.1.0",
          "instalar printed %r" % lines)
    check(os.path.isdir(bundle), "the bundle was not installed")
    check(os.path.isfile(os.path.join(folder, "home", ".local", "opt", "Zelvor Rack", "Zelvor Rack")),
          "the application was not installed")

    # Installed already: nothing to do, and said so.
    code, out, err = run(args, folder, ["instalar", "zelvor-gate"])
    check((code, out) == (0, "Zelvor Gate: já está instalado, versão 1.2.0\n"), "a second install gave %d %r %r" % (code, out, err))
    code, out, err = run(args, folder, ["atualizar"])
    check((code, out) == (0, "Nada para atualizar.\n"), "atualizar with nothing new gave %d %r %r" % (code, out, err))

    # A newer release appears; the list and the update see it.
    subprocess.run(["/usr/bin/python3", args.demo_data, "--publish-update", service.data], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    updates = states(args, folder, "--atualizacoes")
    check(updates == {"zelvor-gate": ("atualizacao", "1.2.0")}, "the updates listed: %r" % updates)

    document = run_json(args, folder, ["atualizar", "--todos"])
    results = document["resultados"]
    check(len(results) == 1 and results[0]["slug"] == "zelvor-gate" and results[0]["ok"] and results[0]["feito"]
          and results[0]["versao_instalada"] == "1.3.0", "atualizar --todos answered %r" % document)
    # The package's size, and what its download moved (a manifest besides, when it came whole).
    check(isinstance(results[0].get("tamanho"), int) and results[0]["tamanho"] > 0
          and 0 < results[0].get("bytes_baixados", -1) <= results[0]["tamanho"] + 65536,
          "atualizar --todos gave no tamanho and bytes_baixados: %r" % document)
    with open(os.path.join(bundle, "Contents", "Resources", "moduleinfo.json"), encoding="utf-8") as f:
        check(json.load(f)["Version"] == "1.3.0", "the bundle on disk is not the update")
    backups = os.path.join(folder, "data", "Zelvor Labs Vessa", "backup")
    check(os.path.isdir(backups) and os.listdir(backups), "the update kept no backup of the old version")

    # Removing: the second product is not installed, which is a note, not a failure.
    code, out, err = run(args, folder, ["remover", "zelvor-gate", "halo-verb", "zelvor-rack"])
    check(code == 0 and "Zelvor Gate: removido\n" in out and "Halo Verb: não está instalado\n" in out
          and "Zelvor Rack: removido\n" in out, "remover gave %d %r %r" % (code, out, err))
    check(not os.path.exists(bundle), "the bundle is still there")
    check(run_json(args, folder, ["lista", "--instalados"])["produtos"] == [], "something is still listed as installed")

    # An update of something not installed fails with the job-failure code, and says why.
    document = run_json(args, folder, ["atualizar", "zelvor-gate"], code=6)
    check("vessa instalar zelvor-gate" in document["resultados"][0]["erro"], "atualizar answered %r" % document)

    # The log has a line per job, as the window's jobs do.
    jobs = [line for line in log_lines(folder) if line.startswith(("instalar ", "remover "))]
    check(jobs == ["instalar zelvor-gate: ok", "instalar zelvor-rack: ok", "instalar zelvor-gate: ok",
                   "remover zelvor-gate: ok", "remover zelvor-rack: ok"], "the log's job lines: %r" % jobs)

    # None of this ever asks for a display: with one on offer, nothing connects to it.
    trap = TrapDisplay()
    for arguments in (["lista"], ["instalar", "halo-verb"], ["remover", "halo-verb"], ["sair"]):
        code, out, err = run(args, folder, arguments, display=trap.address)
        check(code == 0, "%r with a display on offer gave %d %r %r" % (arguments, code, out, err))
    check(not trap.was_contacted(), "a command connected to the X display")

    # Signed out, the stored session is gone for the next command too.
    code, out, err = run(args, folder, ["instalar", "halo-verb"])
    check(code == 3, "instalar after sair gave %d %r %r" % (code, out, err))


def case_terminal_progress(args, folder, service):
    sign_in(args, folder, service)
    # A download of a few seconds, so the progress line (drawn every 100 ms) is drawn more than once
    # however busy the machine; a slower client only draws it more often.
    service.fault("/files/zelvor-gate/", "trickle", bytes=100000, millis=250)

    master, slave = pty.openpty()
    process = subprocess.Popen([args.vessa, "instalar", "zelvor-gate"], cwd=os.path.join(folder, "home"),
                               env=command_environment(folder), stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.PIPE)
    os.close(slave)
    received = b""
    deadline = time.monotonic() + CLIENT_TIMEOUT_S

    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:     # the other end has gone
                break
            if not chunk:
                break
            received += chunk
        elif process.poll() is not None:
            break

    os.close(master)
    code = process.wait(timeout=30)
    text = received.decode("utf-8", "replace").replace("\r\n", "\n")
    check(code == 0, "the install on a terminal gave %d %r %r" % (code, text, clean_err(process.stderr.read())))

    # Redrawn in place: carriage return, the line, erase to its end; bytes, rate and time left in it.
    drawn = re.findall(r"\r([^\r\n\x1b]+)\x1b\[K", text)
    check(len(drawn) >= 2, "the progress line was drawn %d times: %r" % (len(drawn), text))
    check(all(line.startswith("Zelvor Gate: ") for line in drawn), "progress lines: %r" % drawn)
    check(any(re.search(r"Baixando [\d,]+ [KM]B de [\d,]+ MB  \([\d,]+ MB/s\)  \d+%, faltam \d+ (s|min)", line)
              for line in drawn), "no line shows bytes, rate and time left: %r" % drawn)
    # Cleared before the last line, which is a line of its own.
    check(text.endswith("\r\x1b[KZelvor Gate: instalado, versão 1.2.0\n"), "the output ends with %r" % text[-120:])

    # Ctrl+C in the middle of a download: the command says it did not finish, and fails.
    service.fault("/files/halo-verb/", "trickle", bytes=20000, millis=200)
    process = subprocess.Popen([args.vessa, "instalar", "halo-verb"], cwd=os.path.join(folder, "home"),
                               env=command_environment(folder), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    for line in process.stdout:
        if line.startswith("Halo Verb: Baixando ".encode()):
            break
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    check(process.returncode == 6 and clean_err(err).endswith("vessa: interrompido\n"),
          "an interrupted install gave %d %r %r" % (process.returncode, out, clean_err(err)))
    check(not os.path.exists(os.path.join(folder, "home", ".vst3", "HaloVerb.vst3")), "the interrupted install left a bundle")


def case_wrong_password(args, folder, service):
    base = ["--servidor", service.base, "entrar", DEMO_EMAIL, "--senha-stdin"]
    code, out, err = run(args, folder, base, stdin=b"errada\n")
    check(code == 3 and out == "" and err == "vessa: não foi possível entrar: E-mail ou senha incorretos.\n",
          "a wrong password gave %d %r %r" % (code, out, err))

    # For a script: the same as one JSON document on standard output.
    code, out, err = run(args, folder, base + ["--json"], stdin=b"errada\n")
    document = json.loads(out)
    check(code == 3 and document == {"comando": "entrar", "codigo": 3,
                                     "erro": "não foi possível entrar: E-mail ou senha incorretos."},
          "a wrong password with --json gave %d %r %r" % (code, out, err))

    # Nothing was stored: the next command has no session.
    code, out, err = run(args, folder, ["instalar", "zelvor-gate"])
    check(code == 3, "instalar after a failed sign-in gave %d %r %r" % (code, out, err))

    # Without --senha-stdin the password is read from the terminal only; a pipe is not one.
    code, out, err = run(args, folder, ["entrar", DEMO_EMAIL], stdin=(DEMO_PASSWORD + "\n").encode())
    check(code == 2 and out == "" and "--senha-stdin" in err, "entrar without a terminal gave %d %r %r" % (code, out, err))

    # An empty line is no password.
    code, out, err = run(args, folder, base, stdin=b"\n")
    check(code == 2 and out == "", "an empty password gave %d %r %r" % (code, out, err))

    # A line past 4 KiB is no password either, and reading stops there: an endless input
    # (zeros, or a pipe that never ends its line) does not keep the command reading.
    with open("/dev/zero", "rb") as zeros:
        result = subprocess.run([args.vessa] + base, cwd=os.path.join(folder, "home"), env=command_environment(folder),
                                stdin=zeros, capture_output=True, timeout=60)
    check(result.returncode == 2 and result.stdout == b"", "a password of endless zeros gave %d %r %r"
          % (result.returncode, result.stdout, clean_err(result.stderr)))

    process = subprocess.Popen([args.vessa] + base, cwd=os.path.join(folder, "home"), env=command_environment(folder),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        process.stdin.write(b"x" * 8192)
        process.stdin.flush()
        # The pipe stays open: the command must end on its own.
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("a line past 4 KiB on an open pipe kept the command reading for 60 s")
        out, err = process.stdout.read(), process.stderr.read()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()
    check(process.returncode == 2 and out == b"", "a line past 4 KiB on an open pipe gave %d %r %r"
          % (process.returncode, out, clean_err(err)))


def case_handover(args, folder, service):
    if not os.environ.get("DISPLAY"):
        raise Skipped("no X display for the window")

    sign_in(args, folder, service)
    socket_path = os.path.join(folder, "runtime", "zelvor-labs-vessa", "commands.sock")
    window = subprocess.Popen([args.vessa], cwd=os.path.join(folder, "home"), env=client_environment(folder),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    try:
        wait_for_socket(window, socket_path, "the window")

        # A request nested 65,000 deep is no request: the window answers with the usage code and stays up.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
            peer.settimeout(30)
            peer.connect(socket_path)
            peer.sendall(b"[" * 65000 + b"\n")
            answer = b""
            while True:
                chunk = peer.recv(65536)
                if not chunk:
                    break
                answer += chunk
        codes = [strict_json(line, ["deep request"]).get("codigo") for line in answer.decode().splitlines()]
        check(codes[-1:] == [2], "the deep request was answered %r" % answer)
        check(window.poll() is None, "the window ended with code %s on a deep request" % window.poll())

        # Commands without a display: the window's queue does the work and they print its answer.
        code, out, err = run(args, folder, ["instalar", "zelvor-gate"])
        check(code == 0 and out.splitlines()[-1] == "Zelvor Gate: instalado, versão 1.2.0",
              "instalar through the window gave %d %r %r" % (code, out, err))
        listed = states(args, folder, "--instalados")
        check(listed == {"zelvor-gate": ("instalado", "1.2.0")}, "the window's list: %r" % listed)

        code, out, err = run(args, folder, ["instalar", "nao-existe"])
        check(code == 5 and out == "" and "nao-existe" in err, "a wrong slug through the window gave %d %r %r" % (code, out, err))

        # The window keeps its own server; a command for another one is refused, not switched to.
        code, out, err = run(args, folder, ["--servidor", "http://127.0.0.1:1", "lista"])
        check(code == 2 and out == "" and "outro servidor" in err, "another server gave %d %r %r" % (code, out, err))

        code, out, err = run(args, folder, ["remover", "zelvor-gate"])
        check(code == 0 and out.splitlines()[-1] == "Zelvor Gate: removido", "remover gave %d %r %r" % (code, out, err))
        check(not os.path.exists(os.path.join(folder, "home", ".vst3", "ZelvorGate.vst3")), "the bundle is still there")

        # Each ran in the window: its log names them, and the window is still up.
        handed = [line for line in log_lines(folder) if line.startswith("comando da linha de comando na janela: ")]
        check(len(handed) == 5, "the window ran %d commands: %r" % (len(handed), handed))
        check(window.poll() is None, "the window ended with code %s" % window.poll())

        # Signing out through the window ends its session as well.
        code, out, err = run(args, folder, ["sair"])
        check((code, out) == (0, "Sessão encerrada.\n"), "sair gave %d %r %r" % (code, out, err))
        code, out, err = run(args, folder, ["instalar", "zelvor-gate"])
        check(code == 3, "instalar after sair through the window gave %d %r %r" % (code, out, err))
    finally:
        end_program(window)

    # With the window gone, a command runs in its own process again.
    code, out, err = run(args, folder, ["lista", "--instalados"])
    check(code == 0, "lista after the window gave %d %r %r" % (code, out, err))


# Controls of every kind a name, a version or a message may carry from the store or a bundle.
HOSTILE = "\x01\x07\x08\x0b\x0c\x1b[2J\x7f\u0085\u202e\u2066\u200b\ufeff"


def case_json_controls(args, folder, service):
    # The store names the products with controls in them, and a bundle on disk gives its version so.
    catalog_path = os.path.join(service.data, "catalog.json")
    with open(catalog_path, encoding="utf-8") as f:
        catalog = json.load(f)
    for product in catalog["products"]:
        if product["slug"] in ("zelvor-gate", "halo-verb", "zelvor-rack"):
            product["name"] += HOSTILE
    with open(catalog_path, "w", encoding="utf-8") as f:
        json.dump(catalog, f)

    resources = os.path.join(folder, "home", ".vst3", "HaloVerb.vst3", "Contents", "Resources")
    os.makedirs(resources)
    with open(os.path.join(resources, "moduleinfo.json"), "w", encoding="utf-8") as f:
        json.dump({"Name": "HaloVerb", "Version": "1.0" + HOSTILE,
                   "Classes": [{"CID": "0" * 32, "Category": "Audio Module Class", "Name": "HaloVerb",
                                "Vendor": "Zelvor Labs", "Version": "1.0" + HOSTILE}]}, f)

    # Messages: the store's refusal of a sign-in and of a download.
    service.fault("/api/auth/login", "status", status=401, detail="Recusado." + HOSTILE, count=1)
    code, out, err = run(args, folder, ["--servidor", service.base, "entrar", DEMO_EMAIL, "--senha-stdin", "--json"],
                         stdin=(DEMO_PASSWORD + "\n").encode())
    document = strict_json(out, ["entrar"])
    check(code == 3 and "Recusado." in document.get("erro", ""), "entrar refused gave %d %r %r" % (code, out, err))
    sign_in(args, folder, service)

    listed = run_json(args, folder, ["lista"])["produtos"]
    names = {p["slug"]: p["nome"] for p in listed}
    check(names["zelvor-gate"] == "Zelvor Gate" + HOSTILE, "the name came back as %r" % names["zelvor-gate"])
    versions = {p["slug"]: p["versao_instalada"] for p in run_json(args, folder, ["lista", "--instalados"])["produtos"]}
    check(versions.get("halo-verb", "").startswith("1.0\\u0001"), "the installed versions: %r" % versions)
    run_json(args, folder, ["lista", "--atualizacoes"])

    service.fault("/api/download/zelvor-gate", "status", status=403, detail="Proibido." + HOSTILE)
    results = run_json(args, folder, ["instalar", "zelvor-gate", "zelvor-rack"], code=6)["resultados"]
    check(any("Proibido." in r.get("erro", "") for r in results), "instalar answered %r" % results)
    run_json(args, folder, ["atualizar", "zelvor-rack"])
    run_json(args, folder, ["atualizar", "--todos"])
    run_json(args, folder, ["remover", "zelvor-rack", "halo-verb", "zelvor-gate"])

    # A bundle put there by hand is not Vessa's: removed from the VST3 folder, it is kept, and said so.
    backups = os.path.join(folder, "data", "Zelvor Labs Vessa", "backup", "zelvor-comp")
    comp = os.path.join(folder, "home", ".vst3", "ZelvorComp.vst3", "Contents")
    os.makedirs(comp)
    results = run_json(args, folder, ["remover", "zelvor-comp"])["resultados"]
    kept = results[0].get("guardado_em", "")
    check(results[0]["ok"] and kept.startswith(os.path.join(backups, "ZelvorComp.vst3.preservado-"))
          and os.path.isdir(os.path.join(kept, "Contents")), "remover answered %r" % results)

    os.makedirs(comp)
    code, out, err = run(args, folder, ["remover", "zelvor-comp"])
    kept = re.fullmatch(r"Zelvor Comp: removido; não foi instalado pelo Vessa; foi guardado em (.+) em vez de apagado",
                        (out.splitlines() or [""])[-1])
    check(code == 0 and kept is not None and os.path.isdir(os.path.join(kept.group(1), "Contents")),
          "remover of a bundle Vessa did not install gave %d %r %r" % (code, out, err))

    run_json(args, folder, ["instalar", "nao-existe" + HOSTILE], code=5)
    run_json(args, folder, ["sair"])

    # On the terminal side the same texts are written out, never passed to the terminal as they are.
    code, out, err = run(args, folder, ["lista"])
    check(code == 0 and "Zelvor Gate\\x01\\x07\\x08\\x0b\\x0c\\x1b[2J\\x7f\\u0085\\u202e\\u2066\\u200b\\ufeff" in out
          and not any(c in out for c in HOSTILE.replace("[2J", "")), "lista printed %r" % out)
    check(not any(c in line for line in log_lines(folder) for c in HOSTILE.replace("[2J", "")),
          "the log holds a control as it is: %r" % log_lines(folder))


CASES = {"install-update-remove": case_install_update_remove, "terminal-progress": case_terminal_progress,
         "wrong-password": case_wrong_password, "handover": case_handover, "json-controls": case_json_controls}


def start_service(args, folder):
    return Service(args.service, folder, generator=args.demo_data, demo_password=DEMO_PASSWORD, test_controls=True)


def main():
    # The commands run without a display; only the hand-over case needs one, for its window.
    return run_cases(CASES, start_service, extra_arguments=("--demo-data",), needs_display=False)


if __name__ == "__main__":
    sys.exit(main())
