#!/usr/bin/env python3
"""Draw the Morvanel icon and write it as .ico and PNG files.

The icon is a rounded dark square holding two opposing arrows: a yellow
one pointing right (send) above a green one pointing left (receive).

Writes, into OUTDIR (default: the repository's resources/ folder):
  morvanel.ico              32x32 2 colours, 32x32 16 colours, 16x16 16 colours
  icons/16x16/morvanel.png  RGBA copies of the 16-colour images
  icons/32x32/morvanel.png

Usage: make_icon.py [OUTDIR]
The output depends only on this script, so reruns are byte-identical.
"""

import pathlib
import struct
import sys
import zlib

# The standard 16-colour palette, as (red, green, blue).
PALETTE_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
PALETTE_2 = [(0, 0, 0), (255, 255, 255)]

# Colours of each area of the drawing: (16-colour, 2-colour) palette index.
BACKGROUND, SEND, RECEIVE = (4, 0), (11, 1), (10, 1)

# Shapes on a 16x16 grid; the drawing is scaled to the image size.
SEND_ARROW = [(2, 4), (9, 4), (9, 1), (13.5, 5), (9, 9), (9, 6), (2, 6)]
RECEIVE_ARROW = [(16 - x, y + 6) for x, y in SEND_ARROW]


def inside_polygon(x, y, points):
    """Even-odd rule point-in-polygon test."""
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def inside_rounded_square(x, y, low, high, radius):
    cx = min(max(x, low + radius), high - radius)
    cy = min(max(y, low + radius), high - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def draw(size):
    """Rows, top first, of (16-colour, 2-colour) indices; None is transparent."""
    scale = size / 16
    rows = []
    for row in range(size):
        line = []
        for col in range(size):
            x, y = (col + 0.5) / scale, (row + 0.5) / scale
            if not inside_rounded_square(x, y, 0, 16, 3):
                part = None
            elif inside_polygon(x, y, SEND_ARROW):
                part = SEND
            elif inside_polygon(x, y, RECEIVE_ARROW):
                part = RECEIVE
            else:
                part = BACKGROUND
            line.append(part)
        rows.append(line)
    return rows


def pack_row(values, bits):
    """Pack pixel values MSB first and pad the row to a multiple of 4 bytes."""
    number = 0
    for value in values:
        number = (number << bits) | value
    width = len(values) * bits
    padded = (width + 31) // 32 * 32
    return (number << (padded - width)).to_bytes(padded // 8, "big")


def icon_image(drawing, colours):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    palette, which = (PALETTE_2, 1) if colours == 2 else (PALETTE_16, 0)
    bits = 1 if colours == 2 else 4
    size = len(drawing)
    xor = b"".join(pack_row([0 if p is None else p[which] for p in line], bits)
                   for line in reversed(drawing))
    mask = b"".join(pack_row([1 if p is None else 0 for p in line], 1)
                    for line in reversed(drawing))
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    rgbquads = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + rgbquads + xor + mask


def ico_file(images):
    """images: list of (size, colours, bits, data)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits,
                           len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, _, data in images)


def png_file(drawing):
    size = len(drawing)
    raw = b""
    for line in drawing:
        raw += b"\0"  # filter type: none
        for part in line:
            raw += bytes(PALETTE_16[part[0]] + (255,)) if part else bytes(4)
    # A single stored (uncompressed) deflate block keeps the output identical
    # whatever zlib build is installed.
    stream = (b"\x78\x01" + b"\x01" + struct.pack("<HH", len(raw), len(raw) ^ 0xFFFF)
              + raw + struct.pack(">I", zlib.adler32(raw)))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", stream) + chunk(b"IEND", b""))


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "resources"
    outdir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    big, small = draw(32), draw(16)
    ico = ico_file([
        (32, 2, 1, icon_image(big, 2)),
        (32, 16, 4, icon_image(big, 16)),
        (16, 16, 4, icon_image(small, 16)),
    ])
    files = {
        "morvanel.ico": ico,
        "icons/16x16/morvanel.png": png_file(small),
        "icons/32x32/morvanel.png": png_file(big),
    }
    for name, data in files.items():
        path = outdir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


if __name__ == "__main__":
    main()
