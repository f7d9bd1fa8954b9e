#!/usr/bin/env python3
"""Writes the program's Windows icon (.ico) from the window's own icon
pictures: 256-colour PNGs (8-bit palette, non-interlaced), 16 x 16 and
32 x 32. Each becomes an 8-bit palette image with its transparency mask, the
form every Windows version shows.

usage: make_icon.py OUT.ico IN16.png IN32.png
"""
import struct
import sys
import zlib


def read_palette_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, palette, alpha = 8, b"", [], []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 3 or interlace != 0:
                sys.exit(f"{path}: needs an 8-bit palette PNG without interlacing")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = list(body)
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(width), width + 1
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            left = line[x - 1] if x else 0
            up, corner = prev[x], prev[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + pred) & 255
        rows.append(bytes(line))
        prev = line
    alpha += [255] * (len(palette) - len(alpha))
    return width, height, palette, alpha, rows


def icon_image(width, height, palette, alpha, rows):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + b"\0" * 4 * (256 - len(palette))
    pixels, mask = b"", b""
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):  # bottom row first
        pixels += bytes(row) + b"\0" * ((4 - width % 4) % 4)
        bits = bytearray(mask_stride)
        for x, index in enumerate(row):
            if alpha[index] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colours + pixels + mask


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    images = [read_palette_png(p) for p in sys.argv[2:]]
    blobs = [icon_image(*img) for img in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (width, height, *_), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 8, len(blob), offset)
        offset += len(blob)
    open(sys.argv[1], "wb").write(out + b"".join(blobs))


main()
