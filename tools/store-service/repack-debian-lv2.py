#!/usr/bin/python3
"""Publishes a real LV2 plug-in that Debian ships as a product of a store data folder.

    repack-debian-lv2.py DIR                  adds the product at its first version (the bundle as Debian ships it)
    repack-debian-lv2.py --atualizar DIR      publishes its second version: lv2:microVersion raised by 2
    repack-debian-lv2.py --grande MIB DIR     a data file of MIB MiB goes into the bundle too (for slow installs)

The product is Debian's Dragonfly Room Reverb (dragonfly-reverb-lv2, in tools/apt-packages.txt for the
tests): its bundle /usr/lib/lv2/DragonflyRoomReverb.lv2 is zipped at the top level of the package, as
the store's contract has an LV2 bundle ("lv2_bundle"). Debian ships no VST3 bundle of it, so the package
holds the LV2 bundle alone: a client installs it with the formats set to LV2 only. The catalogue version
is 3.<minor>.<micro> of the bundle's own lv2:minorVersion and lv2:microVersion, as the contract says.
The version is raised in the plug-in's data file by replacing the number after lv2:microVersion, the one
statement of that property the file has (checked); the rest of the bundle is copied byte for byte.
DIR must be a data folder make-demo-data.py built; the targets are signed again when it has a signed
repository.
"""

import argparse
import importlib.util
import io
import json
import os
import re
import sys
import zipfile

SOURCE = "/usr/lib/lv2/DragonflyRoomReverb.lv2"
BUNDLE = "DragonflyRoomReverb.lv2"
DATA_FILE = "DragonflyRoomReverb_dsp.ttl"
SLUG = "dragonfly-room"


def demo_data_module():
    """make-demo-data.py, for the way it writes releases and zip entries."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-demo-data.py")
    spec = importlib.util.spec_from_file_location("make_demo_data", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def versions_of(data):
    minor = re.findall(rb"lv2:minorVersion\s+(\d+)", data)
    micro = re.findall(rb"lv2:microVersion\s+(\d+)", data)
    if len(minor) != 1 or len(micro) != 1:
        sys.exit("repack-debian-lv2: %s states its version %d and %d times, not once" % (DATA_FILE, len(minor), len(micro)))
    return int(minor[0]), int(micro[0])


def package(demo, raise_micro, padding_mib):
    """The zip of the bundle and the catalogue version it is."""
    out = io.BytesIO()
    version = None
    with zipfile.ZipFile(out, "w") as zf:
        demo.zip_entry(zf, BUNDLE + "/", b"", 0o755)
        for name in sorted(os.listdir(SOURCE)):
            path = os.path.join(SOURCE, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if name == DATA_FILE:
                minor, micro = versions_of(data)
                micro += raise_micro
                data = re.sub(rb"(lv2:microVersion\s+)\d+", lambda m: m.group(1) + str(micro).encode(), data)
                version = "3.%d.%d" % (minor, micro)
            demo.zip_entry(zf, BUNDLE + "/" + name, data, 0o755 if name.endswith(".so") else 0o644)
        if padding_mib:
            # Stored as it is: random bytes do not compress, and the test wants the time it takes.
            demo.zip_entry(zf, BUNDLE + "/dados.bin", demo.pseudo_random_bytes("dragonfly:dados", padding_mib << 20), 0o644)
    if version is None:
        sys.exit("repack-debian-lv2: %s has no %s" % (SOURCE, DATA_FILE))
    return out.getvalue(), version


def main():
    parser = argparse.ArgumentParser(description="Publishes Debian's Dragonfly Room Reverb LV2 bundle as a store product.")
    parser.add_argument("data_dir", metavar="DIR")
    parser.add_argument("--atualizar", action="store_true", help="publish the second version (microVersion + 2)")
    parser.add_argument("--grande", type=int, default=0, metavar="MIB", help="add a data file of MIB MiB to the bundle")
    args = parser.parse_args()

    if not os.path.isdir(SOURCE):
        sys.exit("repack-debian-lv2: %s is missing (apt-get install dragonfly-reverb-lv2)" % SOURCE)

    data_dir = os.path.abspath(args.data_dir)
    catalogue_path = os.path.join(data_dir, "catalog.json")
    if not os.path.isfile(catalogue_path):
        sys.exit("repack-debian-lv2: " + data_dir + " has no catalog.json; build it with make-demo-data.py first")

    demo = demo_data_module()
    content, version = package(demo, 2 if args.atualizar else 0, args.grande)
    demo.publish_release(data_dir, SLUG, version, "DragonflyRoomReverb-" + version + ".zip", content,
                         "Dragonfly Room Reverb do Debian, empacotado para a loja.", "zip")

    with open(catalogue_path, encoding="utf-8") as f:
        catalogue = json.load(f)
    if not any(p.get("slug") == SLUG for p in catalogue["products"]):
        catalogue["products"].append({
            "slug": SLUG, "name": "Dragonfly Room Reverb", "kind": "plugin", "category": "Reverb",
            "tagline": "Reverb de sala, o LV2 que o Debian distribui",
            "description": "O Dragonfly Room Reverb de Michael Willis, como o pacote dragonfly-reverb-lv2 do Debian o traz.",
            "bundle": "DragonflyRoomReverb.vst3", "lv2_bundle": BUNDLE, "install_args": "", "banner": "",
        })
        demo.write_atomically(catalogue_path, demo.json_bytes(catalogue))

    demo.sign_targets(data_dir)
    print("published %s %s" % (SLUG, version))


if __name__ == "__main__":
    main()
