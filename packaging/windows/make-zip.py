#!/usr/bin/python3
"""Packs files into a zip that is the same for the same files and time:

    make-zip.py OUT.zip EPOCH FOLDER NAME...

The entries are the NAMEs (paths inside FOLDER, with /) in sorted order, each
with the time EPOCH (seconds since 1970, in UTC), mode 0644 or, for .exe, 0755,
deflated, and no extra fields (which would hold the files' access times)."""

import sys
import time
import zipfile


def main():
    out, epoch, folder, names = sys.argv[1], int(sys.argv[2]), sys.argv[3], sorted(sys.argv[4:])
    # A zip's time is a DOS time, from 1980 on.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name in names:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(folder + "/" + name, "rb") as f:
                zf.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
