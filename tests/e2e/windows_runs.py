#!/usr/bin/env python3
"""End-to-end runs of the Windows build (vessa.exe under Wine) against the demo
store service running on Linux over loopback: install, update and remove a zip
plug-in into a Windows VST3 folder; install and remove an application through the
Windows demo installer (its uninstall key, its uninstaller); install, update and
remove the client itself through its own installer; and a screenshot of the plug-in
grid.

Usage: windows_runs.py --vessa PATH.exe --service PATH --demo-data PATH --demo-installer PATH.exe
                       --client-setup vessa-setup-VERSION.exe CASE

WINEPREFIX names the Wine prefix (tools/test.sh --windows sets it). Exit code 0 on
success, 1 on failure, 77 without an X display or without Wine.
"""

import filecmp
import os
import re
import shutil
import subprocess
import sys
import time

from e2e_support import CLIENT_TIMEOUT_S, Service, check, check_window_picture, expect_run, run_cases

DEMO_EMAIL = "demo@zelvorlabs.test"
DEMO_PASSWORD = "senha-demo-e2e-1"


def windows_path(path):
    """The path as the Windows program sees it: Wine maps / to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_windows_program(program, folder, arguments):
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    result = subprocess.run(["wine", program] + arguments, cwd=folder, env=env,
                            capture_output=True, timeout=CLIENT_TIMEOUT_S)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        result.stderr.decode("utf-8", "replace")


def run_windows_client(args, folder, arguments):
    return run_windows_program(os.path.abspath(args.vessa), folder, arguments)


def install_test(args, folder, service, slug, vst3, remove=False):
    arguments = ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD,
                 "--teste-instalar", slug, windows_path(vst3)]
    return run_windows_client(args, folder, arguments + (["--remover"] if remove else []))


def version_in(bundle):
    with open(os.path.join(bundle, "Contents", "Resources", "moduleinfo.json"), encoding="utf-8") as f:
        return f.read().split('"Version": "')[1].split('"')[0]


def case_install_update_remove(args, folder, service):
    vst3 = os.path.join(folder, "VST3")
    bundle = os.path.join(vst3, "ZelvorGate.vst3")

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=0 versao= nova=1.2.0",
        "depois: instalado=1 versao=1.2.0 pasta=" + windows_path(bundle),
        "OK"])
    check(version_in(bundle) == "1.2.0", "the installed bundle names another version")

    subprocess.run(["/usr/bin/python3", args.demo_data, "--publish-update", service.data],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=1 versao=1.2.0 nova=1.3.0",
        "depois: instalado=1 versao=1.3.0 pasta=" + windows_path(bundle),
        "OK"])
    check(version_in(bundle) == "1.3.0", "the update left another version")
    check(sorted(os.listdir(vst3)) == ["ZelvorGate.vst3"], "the VST3 folder holds %r" % sorted(os.listdir(vst3)))

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3, remove=True), 0, [
        "antes: instalado=1 versao=1.3.0 nova=1.3.0",
        "depois: instalado=0 versao= pasta=",
        "OK"])
    check(os.listdir(vst3) == [], "after the removal the VST3 folder holds %r" % os.listdir(vst3))


def wine_prefix():
    # tools/build-windows.sh and tools/test.sh use the tree's own prefix, never ~/.wine.
    return os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "windows", "wine")


def uninstall_key_values(name):
    """The values of an uninstall key in the machine's 64-bit view, as reg.exe lists them; None without the key."""
    key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    result = subprocess.run(["wine", "reg", "query", key, "/reg:64"], env=env, capture_output=True, timeout=120)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        fields = line.strip().split("    ")
        if len(fields) == 3:
            values[fields[0]] = fields[2]
    return values


def wait_until_gone(path, what):
    """An uninstaller of Inno's kind removes its own file from a copy of itself after it has ended."""
    deadline = time.monotonic() + 30
    while os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    if os.path.exists(path):
        check(False, "%s left %r" % (what, sorted(os.listdir(path)) if os.path.isdir(path) else path))


def case_install_remove_app(args, folder, service):
    vst3 = os.path.join(folder, "VST3")
    app_folder = os.path.join(wine_prefix(), "drive_c", "Program Files", "Zelvor Rack")
    location = "C:\\Program Files\\Zelvor Rack"
    check(not os.path.exists(app_folder) and uninstall_key_values("Zelvor Rack_is1") is None,
          "Zelvor Rack is already in the Wine prefix %s, left by an earlier run" % wine_prefix())

    expect_run(install_test(args, folder, service, "zelvor-rack", vst3), 0, [
        "antes: instalado=0 versao= nova=2.1.0",
        "depois: instalado=1 versao=2.1.0 pasta=" + location + "\\",
        "OK"])

    # What the client found, as Windows' own tool reads it.
    values = uninstall_key_values("Zelvor Rack_is1")
    check(values is not None, "the installer wrote no uninstall key")
    uninstaller = '"' + location + '\\unins000.exe"'
    check(values.get("DisplayName") == "Zelvor Rack 2.1.0" and values.get("DisplayVersion") == "2.1.0"
          and values.get("UninstallString") == uninstaller
          and values.get("QuietUninstallString") == uninstaller + " /SILENT", "the uninstall key holds %r" % values)
    check(sorted(os.listdir(app_folder)) == ["Zelvor Rack.exe", "unins000.exe"],
          "the program folder holds %r" % sorted(os.listdir(app_folder)))

    expect_run(install_test(args, folder, service, "zelvor-rack", vst3, remove=True), 0, [
        "antes: instalado=1 versao=2.1.0 nova=2.1.0",
        "depois: instalado=0 versao= pasta=",
        "OK"])
    check(uninstall_key_values("Zelvor Rack_is1") is None, "the uninstaller left its key")

    wait_until_gone(app_folder, "the uninstaller")


CLIENT_KEY = "Zelvor Labs Vessa"
# The switches the store's products get, and then those of the self-update: the client's
# installer takes either set without a window, the second time over the first copy.
CLIENT_SETUP_RUNS = (
    ("the products' switches", ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-"]),
    ("the self-update's switches", ["/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"]),
)


def case_client_setup(args, folder, service):
    version = re.fullmatch(r"vessa-setup-(.+)\.exe", os.path.basename(args.client_setup)).group(1)
    program_folder = os.path.join(wine_prefix(), "drive_c", "Program Files", "Zelvor Labs", "Vessa")
    location = "C:\\Program Files\\Zelvor Labs\\Vessa"
    shortcut = os.path.join(wine_prefix(), "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            CLIENT_KEY + ".lnk")
    check(not os.path.exists(program_folder) and uninstall_key_values(CLIENT_KEY) is None,
          "the client is already in the Wine prefix %s, left by an earlier run" % wine_prefix())
    staged = os.path.join(os.path.dirname(os.path.abspath(args.client_setup)), "vessa-windows")

    for label, switches in CLIENT_SETUP_RUNS:
        code, out, err = run_windows_program(os.path.abspath(args.client_setup), folder, switches)
        check(code == 0, "with %s the installer ended with %d\nstderr tail: %s" % (label, code, err[-2000:]))
        check(sorted(os.listdir(program_folder)) == ["licencas", "unins000.exe", "vessa.exe"],
              "with %s the program folder holds %r" % (label, sorted(os.listdir(program_folder))))
        check(filecmp.cmp(os.path.join(program_folder, "vessa.exe"), os.path.join(staged, "vessa.exe"), shallow=False),
              "with %s the installed vessa.exe is not the one built" % label)
        check(sorted(os.listdir(os.path.join(program_folder, "licencas"))) == sorted(os.listdir(os.path.join(staged, "licencas"))),
              "with %s the licences differ from the zip's" % label)
        check(os.path.exists(shortcut), "with %s there is no Start menu entry" % label)

    # The installed copy runs.
    code, out, _ = run_windows_program(os.path.join(program_folder, "vessa.exe"), folder, ["--version"])
    check(code == 0 and out == "vessa %s\n" % version, "the installed client answered %d, %r" % (code, out))

    # The key as the client's detection and removal read it.
    values = uninstall_key_values(CLIENT_KEY)
    check(values is not None, "the installer wrote no uninstall key")
    uninstaller = '"' + location + '\\unins000.exe"'
    check(values.get("DisplayName") == CLIENT_KEY and values.get("DisplayVersion") == version
          and values.get("UninstallString") == uninstaller and values.get("InstallLocation") == location
          and values.get("QuietUninstallString") == uninstaller + " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
          "the uninstall key holds %r" % values)

    # Removed as the client removes an application: its UninstallString with the silent switches.
    code, _, err = run_windows_program(os.path.join(program_folder, "unins000.exe"), folder,
                                       ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"])
    check(code == 0, "the uninstaller ended with %d\nstderr tail: %s" % (code, err[-2000:]))
    wait_until_gone(program_folder, "the uninstaller")
    check(not os.path.exists(os.path.dirname(program_folder)), "the uninstaller left the Zelvor Labs folder")
    check(uninstall_key_values(CLIENT_KEY) is None, "the uninstaller left its key")
    check(not os.path.exists(shortcut), "the uninstaller left the Start menu entry")


def case_screenshot(args, folder, service):
    name = "tela-plugins.png"
    code, out, err = run_windows_client(args, folder, ["--servidor", service.base, "--login", DEMO_EMAIL, DEMO_PASSWORD,
                                                       "--tela", name, "plugins"])
    check(code == 0 and out == "OK %s\n" % name, "exit code %d, stdout %r\nstderr tail: %s" % (code, out, err[-2000:]))
    picture = os.path.join(folder, name)
    check_window_picture(picture)

    if os.environ.get("VESSA_WINDOWS_PICTURE"):
        shutil.copyfile(picture, os.environ["VESSA_WINDOWS_PICTURE"])


CASES = {
    "install-update-remove": case_install_update_remove,
    "install-remove-app": case_install_remove_app,
    "client-setup": case_client_setup,
    "screenshot-plugins": case_screenshot,
}


def start_demo_service(args, folder):
    return Service(args.service, folder, generator=args.demo_data, demo_password=DEMO_PASSWORD, test_controls=True,
                   generator_arguments=["--windows-installer", args.demo_installer])


if __name__ == "__main__":
    if shutil.which("wine") is None:
        print("no Wine: skipped")
        sys.exit(77)

    sys.exit(run_cases(CASES, start_demo_service, extra_arguments=("--demo-data", "--demo-installer", "--client-setup")))
