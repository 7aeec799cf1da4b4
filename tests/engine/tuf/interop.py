#!/usr/bin/python3
"""The other side of the TUF interoperability test, on Python's securesystemslib.

  interop.py sign DIR     writes DIR/root.json and DIR/timestamp.json, signed by
                          securesystemslib with fresh Ed25519 keys
  interop.py verify FILE ROOT ROLE [once]
                          checks FILE's signatures with the keys ROOT lists for
                          ROLE, then (without "once") that every one-byte change
                          of FILE fails; prints "ok" and the count of changes tried.
                          "once" is for a file with more signatures than its
                          threshold, where a change to a spare one rightly passes
"""
import json
import sys

from securesystemslib import formats, keys


def signed_file(signed, signers):
    data = formats.encode_canonical(signed).encode("utf-8")
    signatures = [keys.create_signature(key, data) for key in signers]
    return json.dumps({"signatures": signatures, "signed": signed}, separators=(",", ":"), ensure_ascii=False)


def public(key):
    return keys.format_keyval_to_metadata(key["keytype"], key["scheme"], key["keyval"])


def sign(folder):
    root_key = keys.generate_ed25519_key()
    timestamp_key = keys.generate_ed25519_key()
    role = lambda key: {"keyids": [key["keyid"]], "threshold": 1}
    root = {
        "_type": "root", "spec_version": "1.0.31", "version": 1, "expires": "2099-01-01T00:00:00Z",
        "consistent_snapshot": True,
        "keys": {root_key["keyid"]: public(root_key), timestamp_key["keyid"]: public(timestamp_key)},
        "roles": {"root": role(root_key), "timestamp": role(timestamp_key),
                  "snapshot": role(timestamp_key), "targets": role(timestamp_key)},
    }
    timestamp = {
        "_type": "timestamp", "spec_version": "1.0.31", "version": 7, "expires": "2099-01-01T00:00:00Z",
        "meta": {"snapshot.json": {"version": 3, "length": 512,
                                   "hashes": {"sha256": "0" * 64}}},
        "custom-note": "Zelvor \u00e9 \"entre aspas\" \\ e\nnova linha",
    }
    with open(folder + "/root.json", "w", encoding="utf-8") as out:
        out.write(signed_file(root, [root_key]))
    with open(folder + "/timestamp.json", "w", encoding="utf-8") as out:
        out.write(signed_file(timestamp, [timestamp_key]))


def verifies(data, root, role):
    try:
        document = json.loads(data.decode("utf-8"))
        signed = formats.encode_canonical(document["signed"]).encode("utf-8")
        allowed = root["signed"]["roles"][role]["keyids"]
        good = set()
        for signature in document["signatures"]:
            keyid = signature["keyid"]
            if keyid in allowed and keyid in root["signed"]["keys"]:
                key = dict(root["signed"]["keys"][keyid], keyid=keyid)
                if keys.verify_signature(key, signature, signed):
                    good.add(keyid)
        return len(good) >= root["signed"]["roles"][role]["threshold"]
    except Exception:  # pylint: disable=broad-except
        return False


def verify(path, root_path, role, once):
    with open(path, "rb") as f:
        data = f.read()
    with open(root_path, "rb") as f:
        root = json.loads(f.read().decode("utf-8"))
    if not verifies(data, root, role):
        print("the file does not verify")
        return 1
    if once:
        print("ok 0")
        return 0
    for i in range(len(data)):
        changed = bytearray(data)
        changed[i] ^= 0x01
        if verifies(bytes(changed), root, role):
            print("a change at byte %d still verifies" % i)
            return 1
    print("ok %d" % len(data))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "sign":
        sign(sys.argv[2])
        sys.exit(0)
    sys.exit(verify(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:] == ["once"]))
