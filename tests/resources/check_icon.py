#!/usr/bin/env python3
"""Checks the committed program icon: morvanel.ico and the hicolor PNGs.

Verifies the .ico directory and each image's bitmap header, that the PNGs
match the 16-colour images pixel for pixel, and that tools/make_icon.py still
produces exactly the committed files.
"""

import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True
from common import ICON_IMAGES, REPO, RESOURCES, check, parse_ico, run  # noqa: E402

GENERATED = ["morvanel.ico", "icons/16x16/morvanel.png", "icons/32x32/morvanel.png"]


def stride(width, bits):
    """Bytes in one bitmap row: rows are padded to a multiple of 4 bytes."""
    return (width * bits + 31) // 32 * 4


def unpack_row(data, bits, width):
    """Pixel values of one bitmap row, most significant bits first."""
    number = int.from_bytes(data, "big")
    shift = len(data) * 8
    return [number >> (shift - (x + 1) * bits) & ((1 << bits) - 1) for x in range(width)]


def decode_image(data, entry, index):
    """Check one icon image against its directory entry; return its pixels.

    Pixels are rows, top first, of (red, green, blue), or None if transparent.
    """
    where = f"image {index}"
    image = data[entry["offset"]:entry["offset"] + entry["length"]]
    check(len(image) == entry["length"], f"{where}: data runs past the end of the file")
    check(len(image) >= 40, f"{where}: shorter than a bitmap header")
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", image)
    used, = struct.unpack_from("<I", image, 32)
    size = entry["width"]
    check(header_size == 40, f"{where}: header size {header_size}, expected 40")
    check(width == size, f"{where}: bitmap width {width}, directory says {size}")
    check(height == 2 * entry["height"],
          f"{where}: bitmap height {height}, expected twice {entry['height']}")
    check(planes == 1, f"{where}: bitmap planes {planes}")
    check(bits == entry["bits"], f"{where}: bitmap has {bits} bpp, directory says {entry['bits']}")
    check(compression == 0, f"{where}: bitmap is compressed ({compression})")
    colours = used or 1 << bits
    check(colours == entry["colours"],
          f"{where}: palette has {colours} entries, directory says {entry['colours']}")

    xor_at = 40 + 4 * colours
    and_at = xor_at + stride(size, bits) * size
    end = and_at + stride(size, 1) * size
    check(end == len(image),
          f"{where}: header, palette and bitmaps take {end} bytes, directory says {len(image)}")

    palette = [(image[at + 2], image[at + 1], image[at]) for at in range(40, xor_at, 4)]
    rows = []
    for y in range(size):
        stored = size - 1 - y  # bitmaps are stored bottom row first
        xor_row = image[xor_at + stored * stride(size, bits):][:stride(size, bits)]
        and_row = image[and_at + stored * stride(size, 1):][:stride(size, 1)]
        row = []
        for x, (value, masked) in enumerate(zip(unpack_row(xor_row, bits, size),
                                                unpack_row(and_row, 1, size))):
            # Under a set mask bit the colour must be 0, or Windows inverts the screen.
            check(not masked or value == 0,
                  f"{where}: transparent pixel ({x}, {y}) has colour {value}, not 0")
            row.append(None if masked else palette[value])
        rows.append(row)
    return rows


def png_paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def decode_png(data, name):
    """Return (width, height, rows of RGBA tuples) of an 8-bit RGBA PNG."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{name}: not a PNG file")
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", data, at + 8 + length)
        check(crc == zlib.crc32(kind + body), f"{name}: bad CRC in {kind!r} chunk")
        chunks.append((kind, body))
        at += 12 + length
    check(chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND", f"{name}: IHDR/IEND misplaced")
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    check((depth, colour_type, interlace) == (8, 6, 0),
          f"{name}: expected 8-bit non-interlaced RGBA, got depth {depth} type {colour_type}")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    line = 4 * width
    check(len(raw) == height * (line + 1), f"{name}: pixel data has the wrong length")
    rows, previous = [], bytearray(line)
    for y in range(height):
        kind, row = raw[y * (line + 1)], bytearray(raw[y * (line + 1) + 1:(y + 1) * (line + 1)])
        check(kind <= 4, f"{name}: unknown filter {kind} on row {y}")
        for i in range(line):
            left = row[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            row[i] = (row[i] + (0, left, up, (left + up) // 2,
                                png_paeth(left, up, corner))[kind]) & 0xFF
        rows.append([tuple(row[i:i + 4]) for i in range(0, line, 4)])
        previous = row
    return width, height, rows


def check_ico(data):
    entries = parse_ico(data)
    check(len(entries) == len(ICON_IMAGES),
          f"morvanel.ico holds {len(entries)} images, expected {len(ICON_IMAGES)}")
    offset = 6 + 16 * len(entries)
    pixels = []
    for index, (entry, (size, colours, bits)) in enumerate(zip(entries, ICON_IMAGES)):
        found = (entry["width"], entry["height"], entry["colours"], entry["reserved"],
                 entry["planes"], entry["bits"])
        check(found == (size, size, colours, 0, 1, bits),
              f"directory entry {index} is (width, height, colours, reserved, planes, bits)"
              f" = {found}, expected {(size, size, colours, 0, 1, bits)}")
        check(entry["offset"] == offset,
              f"image {index} starts at {entry['offset']}, expected {offset}")
        offset += entry["length"]
        pixels.append(decode_image(data, entry, index))
    check(offset == len(data), f"images end at {offset}, file is {len(data)} bytes")

    # The two 32x32 images are the same drawing, so they must agree on transparency.
    check([[p is None for p in row] for row in pixels[0]]
          == [[p is None for p in row] for row in pixels[1]],
          "the 2-colour and 16-colour 32x32 images have different masks")
    for index, image in enumerate(pixels):
        opaque = sum(p is not None for row in image for p in row)
        check(0 < opaque < len(image) ** 2, f"image {index} is entirely opaque or transparent")
        colours = {p for row in image for p in row if p is not None}
        check(len(colours) >= 2, f"image {index} has only one colour")
    return {32: pixels[1], 16: pixels[2]}


def check_png(data, name, size, image):
    width, height, rows = decode_png(data, name)
    check((width, height) == (size, size), f"{name}: {width}x{height}, expected {size}x{size}")
    for y, (png_row, ico_row) in enumerate(zip(rows, image)):
        for x, (rgba, rgb) in enumerate(zip(png_row, ico_row)):
            expected_alpha = 0 if rgb is None else 255
            check(rgba[3] == expected_alpha,
                  f"{name}: pixel ({x}, {y}) alpha {rgba[3]}, expected {expected_alpha}")
            check(rgb is None or rgba[:3] == rgb,
                  f"{name}: pixel ({x}, {y}) is {rgba[:3]}, the icon has {rgb}")


def check_reproducible():
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([sys.executable, str(REPO / "tools" / "make_icon.py"), scratch],
                       check=True)
        for name in GENERATED:
            fresh = (pathlib.Path(scratch) / name).read_bytes()
            check(fresh == (RESOURCES / name).read_bytes(),
                  f"resources/{name} differs from what tools/make_icon.py draws;"
                  " rerun the script and commit its output")


def main():
    images = check_ico((RESOURCES / "morvanel.ico").read_bytes())
    for size in (16, 32):
        name = f"icons/{size}x{size}/morvanel.png"
        check_png((RESOURCES / name).read_bytes(), name, size, images[size])
    check_reproducible()


if __name__ == "__main__":
    run(main)
