#!/usr/bin/env python3
"""Writes the .ico files described in icons.txt (run it after changing the pictures;
the .ico files are kept in the tree so the build needs no Python).

Each icon holds one 32-bit image with alpha and the matching 1-bit AND mask."""
import struct
import sys
from pathlib import Path


def read_pictures(text):
    colours, icons, current = {}, [], None
    for line in text.splitlines():
        if line.startswith('#'):
            continue
        words = line.split()
        if not words:
            current = None
            continue
        if words[0] == 'colour':
            value = words[3].lstrip('#')
            colours[words[1]] = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
        elif words[0] == 'icon':
            current = (words[1], int(words[2]), [])
            icons.append(current)
        elif current is not None:
            current[2].append(line)
    return colours, icons


def ico_bytes(size, rows, colours):
    if len(rows) != size or any(len(r) != size for r in rows):
        raise SystemExit(f'picture of {size} pixels has the wrong shape')
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):  # DIBs are stored bottom-up
        bits = 0
        for x, ch in enumerate(row):
            if ch == '.':
                pixels += bytes((0, 0, 0, 0))
                bits |= 1 << (size - 1 - x)
            else:
                r, g, b = colours[ch]
                pixels += bytes((b, g, r, 255))
        mask += bits.to_bytes(size // 8, 'big').ljust(mask_stride, b'\0')
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = Path(__file__).resolve().parent
    colours, icons = read_pictures((here / 'icons.txt').read_text())
    for name, size, rows in icons:
        (here / name).write_bytes(ico_bytes(size, rows, colours))
        print(f'wrote {name}', file=sys.stderr)


if __name__ == '__main__':
    main()
