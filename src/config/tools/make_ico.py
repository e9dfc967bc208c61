#!/usr/bin/env python3
"""Packs PNG images into a Windows icon file (PNG-compressed entries).

Usage: make_ico.py <out.ico> <png>...
"""

import struct
import sys
from pathlib import Path


def main():
    images = [Path(p).read_bytes() for p in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for png in images:
        width, height = struct.unpack(">II", png[16:24])
        entries += struct.pack(
            "<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), offset + len(bodies)
        )
        bodies += png
    Path(sys.argv[1]).write_bytes(header + entries + bodies)


if __name__ == "__main__":
    main()
