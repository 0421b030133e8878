#!/usr/bin/env python3
"""Writes Zarvik.ico: the application icon, one 16x16 image with 16 colours (4 bits per pixel).

The picture is a camera on a blue field. Run it again after editing the picture below:
    python3 app/res/make_icon.py app/res/Zarvik.ico
"""
import struct
import sys

# The standard 16-colour palette of Windows, as (red, green, blue); written as (b, g, r, 0) quads.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]  # (r, g, b)

# One character per pixel, top row first: palette index in hexadecimal.
# 4 = dark blue field, C = light blue, 0 = black body, 8 = grey, 7 = silver, F = white, 9 = red lamp.
PICTURE = [
    "4444444444444444",
    "4CCCCCCCCCCCCCC4",
    "4C444444444444C4",
    "4C440000044444C4",
    "4C000000000004C4",
    "4C088700000904C4",
    "4C080000F00004C4",
    "4C00007FF70004C4",
    "4C0000F88F0004C4",
    "4C0000F88F0004C4",
    "4C00007FF70004C4",
    "4C000000000004C4",
    "4C444444444444C4",
    "4C444888884444C4",
    "4CCCCCCCCCCCCCC4",
    "4444444444444444",
]


def image_bytes():
    width = height = 16
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    xor = bytearray()
    for row in reversed(PICTURE):  # bitmaps are stored bottom row first
        for i in range(0, width, 2):
            xor.append((int(row[i], 16) << 4) | int(row[i + 1], 16))
    # AND mask: every pixel opaque; rows padded to 32 bits.
    mask = bytes(4 * height)
    return header + palette + bytes(xor) + mask


def main(path):
    image = image_bytes()
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 16, 16, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(directory + entry + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Zarvik.ico")
