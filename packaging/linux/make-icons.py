#!/usr/bin/env python3
"""Scales the application icon to the hicolor theme's sizes.

make-icons.py ICON.png OUTDIR NAME SIZE...  writes OUTDIR/<SIZE>x<SIZE>/NAME.png
"""
import os
import sys

from PIL import Image


def main():
    source, out_dir, name = sys.argv[1:4]
    sizes = [int(s) for s in sys.argv[4:]]
    with Image.open(source) as icon:
        icon = icon.convert("RGBA")
        for size in sizes:
            folder = os.path.join(out_dir, "%dx%d" % (size, size))
            os.makedirs(folder, exist_ok=True)
            scaled = icon if icon.size == (size, size) else icon.resize((size, size), Image.LANCZOS)
            # No time stamps or text chunks, so the same icon gives the same bytes.
            scaled.save(os.path.join(folder, name + ".png"), optimize=True)


if __name__ == "__main__":
    main()
