#!/usr/bin/env python3
"""End-to-end runs of the Windows build (vessa.exe under Wine) against the demo
store service running on Linux over loopback: install, update and remove a zip
plug-in into a Windows VST3 folder; install and remove an application through the
Windows demo installer (its uninstall key, its uninstaller); install, update and
remove the client itself through its own installer; a screenshot of the plug-in
grid; and the installed client driven by clicks and typing (xdotool) and seen on the
X server's screen (import): sign-in, a plug-in installed from its card, and
"Atualizar agora", through the setup the demo store serves.

Usage: windows_runs.py --vessa PATH.exe --service PATH --demo-data PATH --demo-installer PATH.exe
                       --demo-plugin PATH.dll --client-setup vessa-setup-VERSION.exe CASE

WINEPREFIX names the Wine prefix (tools/test.sh --windows sets it). Exit code 0 on
success, 1 on failure, 77 without an X display or without Wine.
"""

import filecmp
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

from e2e_support import CLIENT_TIMEOUT_S, Failure, Service, check, check_window_picture, expect_run, run_cases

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


def check_windows_module(bundle, name):
    """The bundle's Windows module is a DLL with the VST3 entry points whose factory names
    the class moduleinfo.json names (read by a host's steps, vessa_test_helper vst3)."""
    module = os.path.join(bundle, "Contents", "x86_64-win", os.path.basename(bundle))
    check(os.path.isfile(module), "the bundle has no Windows module %s" % module)
    exports = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", module], capture_output=True, timeout=60).stdout.decode()
    check(all(re.search(r"\]\s+%s$" % entry, exports, re.M) for entry in ("GetPluginFactory", "InitDll", "ExitDll")),
          "the Windows module does not export the VST3 entry points")
    helper = os.environ.get("VESSA_WINDOWS_TEST_HELPER")
    check(helper is not None, "VESSA_WINDOWS_TEST_HELPER names no vessa_test_helper.exe")
    code, out, _ = run_windows_program(helper, os.path.dirname(module), ["vst3", windows_path(module)])
    with open(os.path.join(bundle, "Contents", "Resources", "moduleinfo.json"), encoding="utf-8") as f:
        cid = json.load(f)["Classes"][0]["CID"]
    check(code == 0 and out == "Zelvor Labs\nAudio Module Class|%s|%s\n" % (name, cid),
          "the Windows module's factory answered %d, %r" % (code, out))


def case_install_update_remove(args, folder, service):
    vst3 = os.path.join(folder, "VST3")
    bundle = os.path.join(vst3, "ZelvorGate.vst3")

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=0 versao= nova=1.2.0",
        "depois: instalado=1 versao=1.2.0 pasta=" + windows_path(bundle),
        "OK"])
    check(version_in(bundle) == "1.2.0", "the installed bundle names another version")
    check_windows_module(bundle, "Zelvor Gate")

    subprocess.run(["/usr/bin/python3", args.demo_data, "--publish-update", service.data],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)

    expect_run(install_test(args, folder, service, "zelvor-gate", vst3), 0, [
        "antes: instalado=1 versao=1.2.0 nova=1.3.0",
        "depois: instalado=1 versao=1.3.0 pasta=" + windows_path(bundle),
        "OK"])
    check(version_in(bundle) == "1.3.0", "the update left another version")
    check_windows_module(bundle, "Zelvor Gate")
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
        check(sorted(os.listdir(program_folder)) == ["licencas", "unins000.exe", "vessa-desinstalador.exe", "vessa.exe"],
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
    # Gone when it returns, its own file too.
    check(not os.path.exists(program_folder), "the uninstaller returned before %r was gone" % program_folder)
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


SILENT_SETUP = ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"]


def client_data_folders():
    """The client's settings, state and data folders in the prefix (settings.json and the
    session are in the first)."""
    drive = os.path.join(wine_prefix(), "drive_c")
    users = glob.glob(os.path.join(drive, "users", "*", "AppData"))
    check(len(users) == 1, "the prefix has %d users' AppData folders" % len(users))
    return [os.path.join(users[0], "Roaming", CLIENT_KEY), os.path.join(users[0], "Local", CLIENT_KEY),
            os.path.join(drive, "ProgramData", CLIENT_KEY)]


def pending_removals():
    """What Windows is to remove when it next starts, as MoveFileEx recorded it."""
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    result = subprocess.run(["wine", "reg", "query", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                             "/v", "PendingFileRenameOperations"], env=env, capture_output=True, timeout=120)
    return result.stdout.decode("utf-8", "replace")


def install_client(args, folder, switches=()):
    code, _, err = run_windows_program(os.path.abspath(args.client_setup), folder, SILENT_SETUP + list(switches))
    check(code == 0, "the setup ended with %d\nstderr tail: %s" % (code, err[-2000:]))


def uninstall_client(folder, program_folder, switches=()):
    code, out, err = run_windows_program(os.path.join(program_folder, "unins000.exe"), folder,
                                         SILENT_SETUP + list(switches))
    check(code == 0, "the uninstaller ended with %d\nstderr tail: %s" % (code, err[-2000:]))


def case_client_uninstall(args, folder, service):
    """The client's uninstaller: it closes a running Vessa and returns once everything is
    gone; it keeps the user's settings and data unless asked (/REMOVERDADOS); a vessa.exe
    still held is left for the next start of Windows; and an installation moved with
    /DIR= leaves nothing at the old place."""
    drive = os.path.join(wine_prefix(), "drive_c")
    program_folder = os.path.join(drive, "Program Files", "Zelvor Labs", "Vessa")
    check(not os.path.exists(program_folder), "the client is already in the Wine prefix %s" % wine_prefix())
    forget_client_folders()
    data = client_data_folders()
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def leave_data():
        for path in data:
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, "settings.json"), "w") as f:
                f.write('{"sessao": "selada"}\n')

    # A running window is asked to quit; the uninstaller returns with the folder gone and
    # the user's folders kept.
    install_client(args, folder)
    leave_data()
    client = subprocess.Popen(["wine", os.path.join(program_folder, "vessa.exe"), "--servidor", service.base],
                              cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client_window()
        uninstall_client(folder, program_folder)
        check(client.poll() is not None, "the uninstaller returned while the client still runs")
    finally:
        if client.poll() is None:
            client.kill()
    check(not os.path.exists(os.path.dirname(program_folder)),
          "the uninstaller left %r" % (os.listdir(program_folder) if os.path.isdir(program_folder) else program_folder))
    check(uninstall_key_values(CLIENT_KEY) is None, "the uninstaller left its key")
    check(all(os.path.exists(os.path.join(path, "settings.json")) for path in data),
          "without /REMOVERDADOS the uninstaller removed the user's folders")

    # /REMOVERDADOS: the settings, the state and the data go too.
    install_client(args, folder)
    uninstall_client(folder, program_folder, ["/REMOVERDADOS"])
    check(not any(os.path.exists(path) for path in data),
          "with /REMOVERDADOS these are left: %r" % [p for p in data if os.path.exists(p)])

    # /DIR= over an installation elsewhere moves it.
    moved = os.path.join(drive, "OutraPasta", "Vessa")
    install_client(args, folder)
    install_client(args, folder, ["/DIR=C:\\OutraPasta\\Vessa"])
    check(not os.path.exists(os.path.dirname(program_folder)),
          "the move left %r" % (os.listdir(program_folder) if os.path.isdir(program_folder) else program_folder))
    check(os.path.isfile(os.path.join(moved, "vessa.exe")), "the moved installation has no vessa.exe")
    values = uninstall_key_values(CLIENT_KEY) or {}
    check(values.get("InstallLocation") == "C:\\OutraPasta\\Vessa", "after the move the key holds %r" % values)
    uninstall_client(folder, moved)
    check(not os.path.exists(moved), "the uninstaller left the moved installation")

    # A vessa.exe held by a program that is no window (a command waiting for its password)
    # is left for the next start of Windows, and the uninstaller still succeeds.
    install_client(args, folder)
    holder = subprocess.Popen(["wine", os.path.join(program_folder, "vessa.exe"), "entrar", DEMO_EMAIL, "--senha-stdin"],
                              cwd=folder, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while not wine_processes("vessa.exe") and time.monotonic() < deadline:
            time.sleep(0.1)
        check(wine_processes("vessa.exe"), "the command did not start")
        uninstall_client(folder, program_folder)
        check(os.listdir(program_folder) == ["vessa.exe"], "with vessa.exe held the folder holds %r" % os.listdir(program_folder))
        check("Program Files\\Zelvor Labs\\Vessa\\vessa.exe" in pending_removals(),
              "vessa.exe is not to be removed at the next start: %r" % pending_removals())
        check(uninstall_key_values(CLIENT_KEY) is None, "the uninstaller left its key")
    finally:
        holder.kill()
        holder.wait()
        for pid in wine_processes("vessa.exe"):
            os.kill(pid, 9)
        shutil.rmtree(os.path.dirname(program_folder), ignore_errors=True)


# Where things are in the window, from the layout code (ui/LoginView.cpp, ui/Shell.cpp,
# ui/ProductGrid.cpp) for the window's first size on a 1920x1080 screen, 1440x900:
# the sign-in card's fields and button; under the update bar, the first card's button
# and "Atualizar agora".
WINDOW_SIZE = (1440, 900)
EMAIL_FIELD = (1080, 479)
PASSWORD_FIELD = (1080, 537)
SIGN_IN_BUTTON = (1080, 596)
LOGIN_CARD = (870, 190, 1290, 710)
SIDEBAR = (0, 0, 250, 900)
FIRST_CARD = (284, 158, 643, 469)
FIRST_CARD_BUTTON = (575, 441)
UPDATE_NOW_BUTTON = (1321, 119)


def x_tool(command):
    result = subprocess.run(command, capture_output=True, timeout=60)
    check(result.returncode == 0, "%s failed: %s" % (command[0], result.stderr.decode("utf-8", "replace")))
    return result.stdout.decode("utf-8", "replace")


def client_window(deadline_s=90):
    """The client's window and the screen position of its client area, once it is mapped
    and has kept its place for a moment (Wine maps a window or two on the way)."""
    deadline = time.monotonic() + deadline_s
    seen = None
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zelvor Labs Vessa$"],
                               capture_output=True, timeout=60).stdout.decode().split()
        now = None
        if len(found) == 1:
            values = dict(line.split("=", 1) for line in x_tool(["xdotool", "getwindowgeometry", "--shell", found[0]]).split())
            now = (found[0], int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))
        if now is not None and now == seen:
            window, x, y, width, height = now
            border = (width - WINDOW_SIZE[0]) // 2
            # A window of another size is one of those Wine shows on the way.
            if 0 <= border <= 8 and 0 <= height - WINDOW_SIZE[1] - border <= 40:
                return window, (x + border, y + height - WINDOW_SIZE[1] - border)
        seen = now
        time.sleep(0.3)
    raise Failure("the client's window did not settle at %dx%d within %d s (last seen: %r)"
                  % (WINDOW_SIZE + (deadline_s, seen)))


def screen_picture(folder, name):
    """The screen as the X server holds it (not the client's own rendering)."""
    from PIL import Image
    path = os.path.join(folder, name)
    x_tool(["import", "-window", "root", path])
    return Image.open(path).convert("RGB")


def area(picture, origin, box):
    return picture.crop((origin[0] + box[0], origin[1] + box[1], origin[0] + box[2], origin[1] + box[3]))


def share_changed(one, two):
    """How much of two pictures of the same area differs, from 0 to 1."""
    from PIL import ImageChops
    difference = ImageChops.difference(one, two).convert("L").point(lambda v: 255 if v > 24 else 0)
    return difference.histogram()[255] / float(one.size[0] * one.size[1])


def wait_for_picture(folder, what, condition, deadline_s=60):
    deadline = time.monotonic() + deadline_s
    count = 0
    while True:
        count += 1
        picture = screen_picture(folder, "tela-%02d.png" % count)
        if condition(picture):
            return picture
        if time.monotonic() > deadline:
            if os.environ.get("VESSA_WINDOWS_PICTURE"):
                picture.save(os.environ["VESSA_WINDOWS_PICTURE"].replace(".png", "-falha.png"))
            raise Failure("the screen never showed %s within %d s" % (what, deadline_s))
        time.sleep(0.5)


def click(origin, point):
    x_tool(["xdotool", "mousemove", str(origin[0] + point[0]), str(origin[1] + point[1]), "click", "1"])


def forget_client_folders():
    """Removes the client's settings, data and caches from the prefix, so that the client
    starts signed out whatever an earlier run left. (Wine sets APPDATA and the like
    from the prefix for every program, so they cannot be pointed elsewhere.)"""
    drive = os.path.join(wine_prefix(), "drive_c")
    folders = glob.glob(os.path.join(drive, "users", "*", "AppData", "*", "Zelvor Labs Vessa"))
    for folder in folders + [os.path.join(drive, "ProgramData", "Zelvor Labs Vessa")]:
        shutil.rmtree(folder, ignore_errors=True)


def wine_processes(name):
    """The ids of this prefix's processes that run the named program."""
    ids = []
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
            with open("/proc/%s/environ" % pid, "rb") as f:
                prefix = [v for v in f.read().split(b"\0") if v.startswith(b"WINEPREFIX=")]
        except OSError:
            continue
        if argv and argv[0].lower().endswith(name.lower().encode()) and \
                prefix == [b"WINEPREFIX=" + wine_prefix().encode()]:
            ids.append(int(pid))
    return ids


def case_clicks(args, folder, service):
    """The client as a user drives it under Wine, seen on the X server's screen: installed
    with its setup, started, signed in by typing the demo account and pressing "Entrar",
    a plug-in installed by a click on its card, then "Atualizar agora", after which the
    setup replaces the program and the new one comes back signed in."""
    program_folder = os.path.join(wine_prefix(), "drive_c", "Program Files", "Zelvor Labs", "Vessa")
    vst3 = os.path.join(wine_prefix(), "drive_c", "Program Files", "Common Files", "VST3")
    check(not os.path.exists(program_folder), "the client is already in the Wine prefix %s" % wine_prefix())
    bundles_before = set(os.listdir(vst3)) if os.path.isdir(vst3) else set()
    forget_client_folders()
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    code, _, err = run_windows_program(os.path.abspath(args.client_setup), folder,
                                       ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"])
    check(code == 0, "the setup ended with %d\nstderr tail: %s" % (code, err[-2000:]))
    client = subprocess.Popen(["wine", os.path.join(program_folder, "vessa.exe"), "--servidor", service.base],
                              cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window, origin = client_window()
        login = wait_for_picture(folder, "the sign-in card", lambda p: area(p, origin, LOGIN_CARD).getextrema() != ((0, 0),) * 3)

        click(origin, EMAIL_FIELD)
        x_tool(["xdotool", "type", "--delay", "20", DEMO_EMAIL])
        click(origin, PASSWORD_FIELD)
        x_tool(["xdotool", "type", "--delay", "20", DEMO_PASSWORD])
        typed = wait_for_picture(folder, "the typed account", lambda p: share_changed(area(p, origin, LOGIN_CARD), area(login, origin, LOGIN_CARD)) > 0.002)
        click(origin, SIGN_IN_BUTTON)

        # The catalogue: the first card's banner and, where the sign-in card was, the grid.
        catalogue = wait_for_picture(folder, "the catalogue after \"Entrar\"",
                                     lambda p: share_changed(area(p, origin, LOGIN_CARD), area(typed, origin, LOGIN_CARD)) > 0.2
                                     and share_changed(area(p, origin, FIRST_CARD), area(typed, origin, FIRST_CARD)) > 0.2)
        if os.environ.get("VESSA_WINDOWS_PICTURE"):
            catalogue.save(os.environ["VESSA_WINDOWS_PICTURE"].replace(".png", "-catalogo.png"))

        # A click on the first card's "Instalar": its bundle arrives in the VST3 folder and
        # the card shows it installed.
        # The job's staging folder comes and goes there first; a host sees only .vst3 names.
        click(origin, FIRST_CARD_BUTTON)
        new_entries = lambda: (set(os.listdir(vst3)) if os.path.isdir(vst3) else set()) - bundles_before
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not any(e.endswith(".vst3") for e in new_entries()):
            time.sleep(0.2)
        wait_for_picture(folder, "the first card as installed",
                         lambda p: share_changed(area(p, origin, FIRST_CARD), area(catalogue, origin, FIRST_CARD)) > 0.01,
                         deadline_s=120)
        installed = new_entries()
        check(len(installed) == 1 and next(iter(installed)).endswith(".vst3"),
              "a click on the first card installed %r" % sorted(installed))

        # "Atualizar agora": this client ends, the setup replaces it and starts the new one,
        # which opens signed in (its sidebar, not the sign-in card).
        click(origin, UPDATE_NOW_BUTTON)
        try:
            client.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the client did not end after \"Atualizar agora\"")
        _, origin = client_window(deadline_s=120)
        check(wine_processes("vessa.exe"), "no new client runs after the update")
        after = wait_for_picture(folder, "the new client signed in",
                                 lambda p: share_changed(area(p, origin, SIDEBAR), area(catalogue, origin, SIDEBAR)) < 0.05,
                                 deadline_s=90)
        if os.environ.get("VESSA_WINDOWS_PICTURE"):
            after.save(os.environ["VESSA_WINDOWS_PICTURE"].replace(".png", "-atualizado.png"))
    finally:
        if client.poll() is None:
            client.kill()
        for pid in wine_processes("vessa.exe"):
            os.kill(pid, 9)
        for name in (set(os.listdir(vst3)) if os.path.isdir(vst3) else set()) - bundles_before:
            shutil.rmtree(os.path.join(vst3, name), ignore_errors=True)
        if os.path.exists(os.path.join(program_folder, "unins000.exe")):
            run_windows_program(os.path.join(program_folder, "unins000.exe"), folder,
                                ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"])
            wait_until_gone(program_folder, "the uninstaller")


def case_handover(args, folder, service):
    """A command started beside an open window runs in that window: the window's log
    names it, and the command gets the window's answer and exit code."""
    log = os.path.join(wine_prefix(), "drive_c", "ProgramData", "Zelvor Labs Vessa", "vessa.log")
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    alone, _, _ = run_windows_client(args, folder, ["--servidor", service.base, "lista"])
    before = os.path.getsize(log) if os.path.exists(log) else 0
    client = subprocess.Popen(["wine", os.path.abspath(args.vessa), "--servidor", service.base],
                              cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client_window()
        code, out, err = run_windows_client(args, folder, ["--servidor", service.base, "lista"])
        with open(log, "rb") as f:
            f.seek(before)
            logged = f.read().decode("utf-8", "replace")
        check("comando da linha de comando na janela: lista" in logged,
              "the window did not take the command; its log holds:\n%s\nstderr: %s" % (logged[-2000:], err[-2000:]))
        check(code == alone, "in the window the command ended with %d, on its own with %d" % (code, alone))
    finally:
        client.kill()
        client.wait()
        for pid in wine_processes(os.path.basename(args.vessa)):
            os.kill(pid, 9)


CASES = {
    "install-update-remove": case_install_update_remove,
    "install-remove-app": case_install_remove_app,
    "client-setup": case_client_setup,
    "screenshot-plugins": case_screenshot,
    "clicks": case_clicks,
    "client-uninstall": case_client_uninstall,
    "handover": case_handover,
}


def start_demo_service(args, folder):
    return Service(args.service, folder, generator=args.demo_data, demo_password=DEMO_PASSWORD, test_controls=True,
                   generator_arguments=["--windows-installer", args.demo_installer,
                                        "--windows-setup", args.client_setup,
                                        "--windows-plugin", args.demo_plugin])


if __name__ == "__main__":
    if shutil.which("wine") is None:
        print("no Wine: skipped")
        sys.exit(77)

    sys.exit(run_cases(CASES, start_demo_service, extra_arguments=("--demo-data", "--demo-installer", "--demo-plugin", "--client-setup")))
