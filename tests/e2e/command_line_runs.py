#!/usr/bin/env python3
"""Runs the vessa client with command lines a script or a user would type and checks
what it printed, on which stream, and its exit code.

Usage: command_line_runs.py --vessa PATH --service PATH --demo-data GENERATOR CASE
Exit code 0 on success, 1 on failure, 77 when there is no X display to run on.
"""

import fcntl
import os
import re
import subprocess
import sys

from e2e_support import CLIENT_TIMEOUT_S, Service, check, client_environment, post_json, run_cases


MAN_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "linux", "vessa.1")


def run(program, folder, arguments, display=True, extra_env=None, stdin=b""):
    env = client_environment(folder)
    env.pop("VESSA_SENHA", None)
    if not display:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    env.update(extra_env or {})
    result = subprocess.run([program] + arguments, cwd=os.path.join(folder, "home"), env=env, input=stdin,
                            capture_output=True, timeout=CLIENT_TIMEOUT_S)
    # A debug build names the JUCE version on standard error as it starts; that line is not the program's.
    err = re.sub(r"^JUCE v[0-9.]+\n", "", result.stderr.decode("utf-8", "replace"))
    return result.returncode, result.stdout.decode("utf-8", "replace"), err


#===============================================================================
def case_conventions(args, folder, service):
    # Without a display: none of these may try to open a window (that would end with code 1).
    code, out, err = run(args.vessa, folder, ["--version"], display=False)
    check(code == 0 and re.fullmatch(r"vessa [0-9]+\.[0-9]+\.[0-9]+\n", out) and err == "",
          "--version gave %d %r %r" % (code, out, err))

    code, out, err = run(args.vessa, folder, ["-h"], display=False)
    check(code == 0 and err == "", "-h gave %d, stderr %r" % (code, err))
    for text in ("--senha-stdin", "VESSA_SENHA", "--version", "2 op", "7 tela desconhecida", "8 n",
                 "--sem-admin", "no Linux n"):
        check(text in out, "--help does not mention %r:\n%s" % (text, out))

    # The manual page lists the same options and exit codes as --help.
    with open(MAN_PAGE, encoding="utf-8") as f:
        manual = f.read().replace("\\-", "-")
    options = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", "\n".join(l for l in out.splitlines() if l.startswith("  "))))
    missing = sorted(o for o in options if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(o), manual))
    check(len(options) >= 11 and not missing, "the manual page does not list %r" % missing)
    codes = re.findall(r"(?:^ |, |\n)(\d+) ", out.split("Códigos de saída:")[1])
    manual_codes = re.findall(r"^\.B (\d+)$", manual.split(".SH CÓDIGOS DE SAÍDA")[1].split(".SH")[0], re.M)
    check(codes == manual_codes and codes == [str(n) for n in range(10)],
          "exit codes in --help %r, in the manual page %r" % (codes, manual_codes))

    # Refused before any window: run without a display, as a script on a server would. Standard input
    # is read only once a window could be opened, so the empty-input case has the display.
    refused = [
        (["--bogus"], 2, "--bogus", False),
        (["--servidor", "http://x", "-h2"], 2, "-h2", False),
        (["--tela"], 2, "--tela", False),
        (["--tela", "x.png"], 2, "--tela", False),
        (["--teste-instalar", "zelvor-gate"], 2, "--teste-instalar", False),
        (["--login", "a@b"], 2, "--login", False),
        (["--tela", "x.png", "inexistente"], 7, "inexistente", False),
        (["--senha-stdin", "--tela", "x.png", "plugins"], 2, "--senha-stdin", False),
        (["--senha-stdin", "--login", "a@b", "--tela", "x.png", "plugins"], 2, "--senha-stdin", True),
    ]

    for arguments, expected, named, display in refused:
        code, out, err = run(args.vessa, folder, arguments, display=display)
        check(code == expected, "%r gave exit code %d, expected %d (stderr %r)" % (arguments, code, expected, err))
        check(out == "", "%r printed on standard output: %r" % (arguments, out))
        check(err.count("\n") == 1 and err.startswith("vessa: ") and named in err,
              "%r gave the error %r" % (arguments, err))

    check(not os.path.exists(os.path.join(folder, "home", "x.png")), "a refused run saved a picture")

    # With a display, a failed screenshot run says so on standard error, not "OK".
    code, out, err = run(args.vessa, folder, ["--servidor", service.base, "--tela", "sem/pasta.png", "login"])
    check(code == 8 and out == "" and "sem/pasta.png" in err, "an unwritable picture gave %d %r %r" % (code, out, err))

    # A window holds the instance lock but takes no command line (it hangs, say): this
    # start did nothing, and says so with its own exit code instead of quitting quietly.
    instance = os.path.join(folder, "runtime", "zelvor-labs-vessa")
    os.makedirs(instance, mode=0o700, exist_ok=True)
    with open(os.path.join(instance, "instance.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        code, out, err = run(args.vessa, folder, ["--servidor", service.base])
    check(code == 9 and out == "" and err.startswith("vessa: ") and "entregar a linha de comando" in err,
          "a start beside a window that takes nothing gave %d %r %r" % (code, out, err))


def case_password_sources(args, folder, service):
    email, password = "ana@example.com", 'pa"ss --teste-instalar x'
    status, _ = post_json(service.base + "/api/auth/register", {"name": "Ana", "email": email, "password": password})
    check(status == 200, "registering the account gave status %d" % status)

    vst3 = os.path.join(folder, "vst3")
    run_test = ["--teste-instalar", "nada-disso", vst3, "--servidor", service.base]

    # Signed in and the catalogue read: the unknown product is what ends the run.
    ways = [
        ("the command line", ["--login", email, password], {}, b""),
        ("VESSA_SENHA", ["--login", email], {"VESSA_SENHA": password}, b""),
        ("--senha-stdin", ["--login", email, "--senha-stdin"], {}, password.encode() + b"\n"),
    ]

    for what, login, env, stdin in ways:
        code, out, err = run(args.vessa, folder, login + run_test, extra_env=env, stdin=stdin)
        check((code, out) == (5, "ERRO produto inexistente\n"),
              "password through %s: exit code %d\nstdout: %s\nstderr: %s" % (what, code, out, err))

    # A password from the environment stays out of the programs the client starts: here an uninstaller
    # that a desktop entry in the user's folder names, which writes down the environment it was given.
    dump = os.path.join(folder, "environment.txt")
    uninstaller = os.path.join(folder, "remove rack")
    with open(uninstaller, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\nenv > '%s'\n" % dump)
    os.chmod(uninstaller, 0o755)
    entries = os.path.join(folder, "data", "applications")
    os.makedirs(entries, exist_ok=True)
    with open(os.path.join(entries, "zelvor-rack.desktop"), "w", encoding="utf-8") as f:
        f.write('[Desktop Entry]\nType=Application\nName=Zelvor Rack\nX-DisplayVersion=1.0\n'
                'X-UninstallString="%s"\n' % uninstaller)

    code, out, err = run(args.vessa, folder, ["--login", email, "--teste-instalar", "zelvor-rack", vst3, "--remover",
                                              "--servidor", service.base], extra_env={"VESSA_SENHA": password})
    check(code == 0 and out.startswith("antes: instalado=1 versao=1.0 "), "the removal gave %d %r %r" % (code, out, err))
    with open(dump, encoding="utf-8") as f:
        environment = f.read()
    check("VESSA_SENHA" not in environment and password not in environment,
          "the uninstaller was given the password:\n" + environment)

    # The install test keeps its lines on standard output, failures included.
    code, out, err = run(args.vessa, folder, ["--login", email, "--senha-stdin"] + run_test, stdin=b"errada\n")
    check(code == 3 and out.startswith("ERRO login: "), "a wrong password gave %d %r %r" % (code, out, err))


CASES = {"conventions": case_conventions, "password-sources": case_password_sources}


if __name__ == "__main__":
    sys.exit(run_cases(CASES, lambda args, folder: Service(args.service, folder, generator=args.demo_data,
                                                           demo_password="demo-senha"),
                       extra_arguments=("--demo-data",)))
