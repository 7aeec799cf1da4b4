"""LV2 bundles through the client's commands, checked by the reference LV2 host library's
own tools (lv2ls and lv2info from lilv-utils) and, when it is installed, Ardour's scan.

The store serves the demo data plus Debian's Dragonfly Room Reverb repacked as a product
(tools/store-service/repack-debian-lv2.py), first as Debian ships it (LV2 4.8, catalogue
3.4.8), then with lv2:microVersion raised (4.10, 3.4.10).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

from e2e_support import Failure, Service, Skipped, check, run_cases
from headless_runs import DEMO_PASSWORD, log_lines, run, run_json, sign_in

URI = "urn:dragonfly:room"
BUNDLE = "DragonflyRoomReverb.lv2"
REPACK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "store-service", "repack-debian-lv2.py")


def repack(service, *options):
    subprocess.run(["/usr/bin/python3", REPACK] + list(options) + [service.data], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)


def user_lv2(folder):
    return os.path.join(folder, "home", ".lv2")


def reference_folder(folder):
    """A folder hosts read before ~/.lv2 with the plug-in at an older version (4.0), so lilv,
    which keeps the newest version of a plug-in it finds twice, says which version it took."""
    reference = os.path.join(folder, "reference-lv2")
    if not os.path.isdir(reference):
        shutil.copytree("/usr/lib/lv2/" + BUNDLE, os.path.join(reference, BUNDLE), symlinks=True)
        data = os.path.join(reference, BUNDLE, "DragonflyRoomReverb_dsp.ttl")
        with open(data, encoding="utf-8") as f:
            text = f.read()
        with open(data, "w", encoding="utf-8") as f:
            f.write(re.sub(r"lv2:microVersion\s+\d+", "lv2:microVersion 0", text))
    return reference


def lilv(folder, program, *arguments, path=None):
    env = dict(os.environ, LV2_PATH=path if path is not None else user_lv2(folder))
    result = subprocess.run([program] + list(arguments), env=env, capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def check_host_sees(folder, version):
    """lv2ls lists the plug-in from ~/.lv2, and lv2info, with an older copy read first,
    takes the one in ~/.lv2 as the newer version."""
    code, out, err = lilv(folder, "lv2ls")
    check(code == 0 and out.split() == [URI], "lv2ls listed %r %r" % (out, err))

    bundle_uri = "file://" + os.path.join(user_lv2(folder), BUNDLE) + "/"
    code, out, err = lilv(folder, "lv2info", URI, path=reference_folder(folder) + ":" + user_lv2(folder))
    check(code == 0 and re.search(r"Bundle:\s+" + re.escape(bundle_uri) + "\n", out),
          "lv2info took another bundle: %r" % out[:600])
    check("New version %s found in <%s>" % (version, bundle_uri) in err,
          "lilv did not report version %s in ~/.lv2: %r" % (version, err))


def formats_of(args, folder):
    products = {p["slug"]: p for p in run_json(args, folder, ["lista"])["produtos"]}
    return [(f["formato"], f["versao"]) for f in products["dragonfly-room"].get("formatos", [])]


def lv2_only(folder):
    """settings.json before the first run: the formats set to LV2 only (the package has no VST3 bundle)."""
    path = os.path.join(folder, "config", "Zelvor Labs Vessa", "settings.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"pluginFormats": "lv2"}, f)


def require_tools():
    for program in ("lv2ls", "lv2info"):
        if shutil.which(program) is None:
            raise Skipped(program + " is not installed (lilv-utils, in tools/apt-packages.txt)")
    if not os.path.isdir("/usr/lib/lv2/" + BUNDLE):
        raise Skipped("dragonfly-reverb-lv2 is not installed (tools/apt-packages.txt)")


def case_debian_plugin(args, folder, service):
    require_tools()
    repack(service)
    lv2_only(folder)
    sign_in(args, folder, service)

    code, out, err = run(args, folder, ["instalar", "dragonfly-room"])
    check(code == 0, "instalar gave %d %r %r" % (code, out, err))
    check_host_sees(folder, "4.8")
    check(formats_of(args, folder) == [("LV2", "4.8")], "lista says %r" % formats_of(args, folder))
    check(not os.path.exists(os.path.join(folder, "home", ".vst3", "DragonflyRoomReverb.vst3")), "a VST3 bundle came too")

    # The second version, with the raised micro version, is an update, and after it the host takes it.
    repack(service, "--atualizar")
    states = {p["slug"]: p["situacao"] for p in run_json(args, folder, ["lista"])["produtos"]}
    check(states["dragonfly-room"] == "atualizacao", "lista says %r" % states["dragonfly-room"])
    code, out, err = run(args, folder, ["atualizar", "dragonfly-room"])
    check(code == 0, "atualizar gave %d %r %r" % (code, out, err))
    check_host_sees(folder, "4.10")
    check(formats_of(args, folder) == [("LV2", "4.10")], "lista says %r" % formats_of(args, folder))
    backup = os.path.join(folder, "data", "Zelvor Labs Vessa", "backup", "dragonfly-room@lv2", BUNDLE)
    check(os.path.isfile(os.path.join(backup, "manifest.ttl")), "no backup of 4.8 in %s" % backup)

    # The removal takes it out of the hosts' sight.
    code, out, err = run(args, folder, ["remover", "dragonfly-room"])
    check(code == 0, "remover gave %d %r %r" % (code, out, err))
    code, out, err = lilv(folder, "lv2ls")
    check(out.split() == [], "lv2ls still lists %r" % out)


def case_scan_during_install(args, folder, service):
    """A host that scans all the time never sees a staged or set-aside bundle: each scan
    finds the plug-in once, in its own bundle, or not at all."""
    require_tools()
    repack(service, "--grande", "160")
    lv2_only(folder)
    sign_in(args, folder, service)

    seen, bad, scans = set(), [], [0]
    stop = threading.Event()
    bundle_uri = "file://" + os.path.join(user_lv2(folder), BUNDLE) + "/"

    def scan():
        while not stop.is_set():
            code, out, err = lilv(folder, "lv2ls")
            scans[0] += 1
            listed = out.split()
            # lilv tries every folder of ~/.lv2 for a manifest.ttl, the staging folder too, and
            # says so on stderr when there is none; a bundle it loaded from one would be listed.
            if listed not in ([], [URI]) or "Duplicate" in err or re.search(r"(found in|version).*\.zlv", err):
                bad.append((listed, err))
            if listed:
                code, out, err = lilv(folder, "lv2info", URI)
                found = re.search(r"Bundle:\s+(\S+)", out)
                if found is not None:
                    seen.add(found.group(1))

    for step in ("instalar", "atualizar"):
        if step == "atualizar":
            repack(service, "--grande", "160", "--atualizar")
        scanner = threading.Thread(target=scan)
        scanner.start()
        try:
            code, out, err = run(args, folder, [step, "dragonfly-room"])
        finally:
            stop.set()
            scanner.join()
        stop.clear()
        check(code == 0, "%s gave %d %r %r" % (step, code, out, err))

    check(not bad, "a scan saw something else: %r" % bad[:3])
    check(seen <= {bundle_uri}, "a scan took the plug-in from %r" % seen)
    check(scans[0] >= 4, "only %d scans ran" % scans[0])
    check_host_sees(folder, "4.10")


def case_ardour(args, folder, service):
    """Ardour's own LV2 scan, when Ardour is installed (its LV2 support is lilv's)."""
    require_tools()
    ardour = next((p for p in ("ardour7", "ardour8", "ardour6", "ardour") if shutil.which(p)), None)
    lua = next((p for p in ("ardour7-lua", "ardour8-lua", "ardour6-lua") if shutil.which(p)), None)
    if ardour is None or lua is None:
        raise Skipped("Ardour is not installed")
    repack(service)
    lv2_only(folder)
    sign_in(args, folder, service)
    code, out, err = run(args, folder, ["instalar", "dragonfly-room"])
    check(code == 0, "instalar gave %d %r %r" % (code, out, err))
    script = "for p in ARDOUR.LuaAPI.list_plugins():iter() do if p.unique_id == '%s' then print('found ' .. p.path) end end\n" % URI
    env = dict(os.environ, LV2_PATH=user_lv2(folder), HOME=os.path.join(folder, "home"))
    result = subprocess.run([lua], input=script.encode(), env=env, capture_output=True, timeout=120)
    check(b"found" in result.stdout, "Ardour's scan did not find the plug-in: %r" % result.stdout[-400:])


CASES = {"debian-plugin": case_debian_plugin, "scan-during-install": case_scan_during_install, "ardour": case_ardour}


def start_service(args, folder):
    # Debian's own copy in /usr/lib/lv2 would count as installed by the system: the client sees none.
    os.environ["VESSA_LV2_SISTEMA"] = os.path.join(folder, "no-system-lv2")
    return Service(args.service, folder, generator=args.demo_data, demo_password=DEMO_PASSWORD, test_controls=True)


def main():
    return run_cases(CASES, start_service, extra_arguments=("--demo-data",), needs_display=False)


if __name__ == "__main__":
    sys.exit(main())
