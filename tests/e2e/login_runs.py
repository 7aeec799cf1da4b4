#!/usr/bin/env python3
"""Runs the vessa client once against a local store service and checks what it printed.

Usage: login_runs.py --vessa PATH --service PATH CASE

The service runs as a child on 127.0.0.1 with a free port and a data folder of its
own; the client gets a scratch HOME and XDG folders, so nothing real is touched.
Exit code 0 on success, 1 on failure, 77 when there is no X display to run on.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from e2e_support import (Failure, Service, Skipped, check, check_window_picture, client_environment, post_json, run_client,
                         run_cases, start_client, end_program, wait_for_socket)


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
    # Standard error also holds the X server's complaints; the run's own line is one of its lines.
    check(out == "" and "ERRO login: " + answer["detail"] in err.splitlines(), "stdout %r, stderr %r" % (out, err))


def case_screenshot_login(args, folder, service):
    code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--tela", "tela-login.png", "login"])
    check(code == 0, "exit code %d, expected 0\nstdout: %s\nstderr: %s" % (code, out, err))
    check(out == "OK tela-login.png\n", "stdout was %r" % out)

    check_window_picture(os.path.join(folder, "home", "tela-login.png"))

    # A path that names a folder: the picture is not saved, the run says so, and the folder is left alone.
    os.makedirs(os.path.join(folder, "home", "pasta"))
    code, out, err = run_client(args.vessa, folder, ["--servidor", service.base, "--tela", "pasta", "login"])
    check(code == 8 and out == "" and "pasta" in err, "a folder as the path gave exit code %d, %r, %r" % (code, out, err))
    check(os.path.isdir(os.path.join(folder, "home", "pasta")), "the folder named as the path was deleted")


def case_second_start(args, folder, service):
    socket_path = os.path.join(folder, "runtime", "zelvor-labs-vessa", "instance.sock")
    first = start_client(args.vessa, folder, ["--servidor", service.base])
    listener = None

    try:
        wait_for_socket(first, socket_path, "the first instance")

        # The test listens in the first instance's place (which keeps its lock), so it
        # sees what a second start hands over; a start that quits before handing over
        # (as the framework's own lock would make it) sends nothing.
        os.rename(socket_path, socket_path + ".first")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(socket_path)
        listener.listen(1)
        listener.settimeout(60)

        second = start_client(args.vessa, folder, ["--login", "ana@example.com", "senha secreta"])
        try:
            peer, _ = listener.accept()
        except socket.timeout:
            raise Failure("the second start handed nothing over (exit code %s)" % second.poll())

        with peer:
            peer.settimeout(30)
            received = b""
            while True:
                chunk = peer.recv(4096)
                if not chunk:
                    break
                received += chunk

        check(received.decode("utf-8") == '--login ana@example.com "senha secreta"',
              "the second start handed over %r" % received)
        check(second.wait(timeout=30) == 0, "the second start ended with code %s" % second.returncode)
        check(first.poll() is None, "the first instance ended when the second started")
    finally:
        if listener is not None:
            listener.close()
        end_program(first)


# Run as another user: plants an instance folder open to all, holds its lock, listens on its
# socket and prints what each connection sends.
PLANTED_INSTANCE = r"""
import fcntl, os, socket, sys
folder = os.path.join(sys.argv[1], "zelvor-labs-vessa")
os.makedirs(folder)
os.chmod(folder, 0o777)
lock = os.open(os.path.join(folder, "instance.lock"), os.O_RDWR | os.O_CREAT, 0o666)
fcntl.flock(lock, fcntl.LOCK_EX)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(os.path.join(folder, "instance.sock"))
os.chmod(os.path.join(folder, "instance.sock"), 0o777)
listener.listen(4)
print("ready", flush=True)
while True:
    peer, _ = listener.accept()
    peer.settimeout(5)
    received = b""
    try:
        while True:
            chunk = peer.recv(4096)
            if not chunk:
                break
            received += chunk
    except OSError:
        pass
    print("received %r" % received, flush=True)
"""


def case_planted_instance(args, folder, service):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        raise Skipped("acting as another user needs the superuser and setpriv")

    # A runtime folder every user may write to, where another user got there first: the instance
    # folder is theirs, or ours is a link to theirs. Either way it is no instance of ours.
    started = 0

    for layout in ("their folder", "a link to their folder"):
        shared = tempfile.mkdtemp(prefix="vessa-shared-runtime-")
        os.chmod(shared, 0o1777)
        planted_in = shared

        if layout == "a link to their folder":
            planted_in = tempfile.mkdtemp(prefix="vessa-other-user-")
            os.chmod(planted_in, 0o1777)
            os.symlink(os.path.join(planted_in, "zelvor-labs-vessa"), os.path.join(shared, "zelvor-labs-vessa"))

        planted = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    "/usr/bin/python3", "-c", PLANTED_INSTANCE, planted_in],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        victim = None
        try:
            check(planted.stdout.readline() == b"ready\n", "%s: the other user's listener did not start: %r"
                  % (layout, planted.stderr.read(2000) if planted.poll() is not None else b""))

            env = client_environment(folder)
            env["XDG_RUNTIME_DIR"] = shared
            victim = subprocess.Popen([args.vessa, "--servidor", service.base, "--login", "ana@example.com", "senha"],
                                      cwd=os.path.join(folder, "home"), env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            # A start that runs as the window goes on to listen for commands, and finds the folder
            # not its own for that either; one that handed over would have ended first.
            log_path = os.path.join(folder, "data", "Zelvor Labs Vessa", "vessa.log")
            deadline = time.monotonic() + 60
            while True:
                check(victim.poll() is None, "%s: the start ended with code %s instead of opening the window"
                      % (layout, victim.poll()))
                check(time.monotonic() < deadline, "%s: the window did not start within 60 s" % layout)
                if os.path.exists(log_path):
                    with open(log_path, encoding="utf-8", errors="replace") as f:
                        if sum("  comandos: a pasta " in line for line in f) > started:
                            break
                time.sleep(0.1)
        finally:
            if victim is not None:
                end_program(victim)
            planted.kill()
            heard = planted.communicate(timeout=30)[0].decode("utf-8", "replace")
            for path in {shared, planted_in}:
                shutil.rmtree(path, ignore_errors=True)

        started += 1
        check(heard == "", "%s: the other user's listener heard: %s" % (layout, heard))


CASES = {"wrong-password": case_wrong_password, "screenshot-login": case_screenshot_login,
         "second-start": case_second_start, "planted-instance": case_planted_instance}


if __name__ == "__main__":
    sys.exit(run_cases(CASES, lambda args, folder: Service(args.service, folder)))
