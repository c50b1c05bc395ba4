#!/usr/bin/env python3
"""Draws the package's icons (a 9-pin serial connector on a coloured tile)
as .ico files with 16x16, 32x32 and 48x48 images, the sizes Explorer and
Programs and Features show. The drawing has three colours and hard edges, so
a 16-colour palette with a transparency mask holds it exactly, at a fifth of
the bytes of 32-bit colour, and every Windows from 2000 on draws it; the
package and setup.exe both carry these icons, and setup.exe has a size
budget."""
import argparse
import struct

COLOURS = {
    # tile, connector body, pins
    "ravilink": ((0x1F, 0x5F, 0xAF), (0xE8, 0xEC, 0xF2), (0x20, 0x28, 0x38)),
    "zenta": ((0x2E, 0x8B, 0x57), (0xF2, 0xF2, 0xE8), (0x30, 0x30, 0x20)),
    "zenta-setup": ((0xC0, 0x6A, 0x1C), (0xF2, 0xF2, 0xE8), (0x30, 0x30, 0x20)),
}


def pixel(x, y, size, colours):
    """Colour (r, g, b, a) at (x, y), y from the top, on a size x size tile."""
    tile, body, pin = colours
    u, v = (x + 0.5) / size, (y + 0.5) / size
    corner = 0.18
    cx = min(max(u, corner), 1 - corner)
    cy = min(max(v, corner), 1 - corner)
    if (u - cx) ** 2 + (v - cy) ** 2 > corner ** 2:
        return (0, 0, 0, 0)
    # connector: a trapezoid, wider at the top
    top, bottom = 0.32, 0.70
    if top <= v <= bottom:
        inset = 0.16 + (v - top) / (bottom - top) * 0.10
        if inset <= u <= 1 - inset:
            rows = ((0.43, 5), (0.59, 4))
            for row_v, count in rows:
                if abs(v - row_v) < 0.036:
                    span = 0.50 if count == 5 else 0.38
                    for i in range(count):
                        pu = 0.5 - span / 2 + i * span / (count - 1)
                        if abs(u - pu) < 0.034:
                            return pin + (255,)
            return body + (255,)
    return tile + (255,)


SIZES = (16, 32, 48)


def mask_rows(size, colours):
    """The AND mask, bottom row first: 1 where the tile is transparent."""
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if pixel(x, y, size, colours)[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return bytes(mask)


def palette_image(size, colours):
    """4 bits a pixel: the three colours of the drawing in a 16-entry palette."""
    palette = [(0, 0, 0)] + list(colours) + [(0, 0, 0)] * (15 - len(colours))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    stride = ((size * 4 + 31) // 32) * 4
    xor = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            r, g, b, a = pixel(x, y, size, colours)
            index = palette.index((r, g, b)) if a else 0
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += row
    return header + table + bytes(xor) + mask_rows(size, colours)


def icon(colours):
    images = [palette_image(size, colours) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("style", choices=sorted(COLOURS))
    parser.add_argument("output")
    args = parser.parse_args()
    with open(args.output, "wb") as f:
        f.write(icon(COLOURS[args.style]))


if __name__ == "__main__":
    main()
