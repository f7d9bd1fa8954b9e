#!/usr/bin/env python3
"""Writes a Windows icon (.ico) from palette PNGs, one 256-colour image each.

usage: png-to-ico.py OUT.ico IN.png [IN.png ...]

The program's own icons (ui/icons) are 8-bit palette PNGs with a tRNS chunk.
Each becomes an 8-bit BMP image in the icon with a 1-bit transparency mask
(alpha below 128 is transparent), the form every Windows version and NSIS's
icon replacement take. Only the standard library is used.
"""
import struct
import sys
import zlib


def read_palette_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat = 8, b""
    width = height = None
    palette, alpha = [], b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 3 or interlace != 0:
                raise ValueError(f"{path}: needs an 8-bit, non-interlaced palette PNG")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if width is None or not palette:
        raise ValueError(f"{path}: IHDR or PLTE missing")
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(width), width + 1
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
            elif kind != 0:
                raise ValueError(f"{path}: bad filter type {kind}")
        rows.append(bytes(line))
        prev = line
    opaque = [(alpha[i] if i < len(alpha) else 255) >= 128 for i in range(len(palette))]
    return width, height, palette, opaque, rows


def bmp_image(width, height, palette, opaque, rows):
    palette = list(palette)
    # Masked pixels must be black in the colour part: Windows draws an icon
    # as (screen AND mask) XOR colour.
    if (0, 0, 0) in palette:
        black = palette.index((0, 0, 0))
    elif len(palette) < 256:
        palette.append((0, 0, 0))
        opaque.append(True)
        black = len(palette) - 1
    else:
        raise ValueError("no room for black in a full palette")
    palette += [(0, 0, 0)] * (256 - len(palette))
    xor_stride = (width + 3) & ~3
    and_stride = ((width + 31) // 32) * 4
    xor, mask = bytearray(), bytearray()
    for line in reversed(rows):  # bottom-up
        colour = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, index in enumerate(line):
            if opaque[index]:
                colour[x] = index
            else:
                colour[x] = black
                bits[x >> 3] |= 0x80 >> (x & 7)
        xor += colour
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 8, 0,
                         len(xor) + len(mask), 0, 0, 256, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + bytes(xor) + bytes(mask)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    images = []
    for path in argv[2:]:
        width, height, palette, opaque, rows = read_palette_png(path)
        if width > 256 or height > 256:
            raise ValueError(f"{path}: larger than 256 pixels")
        images.append((width, height, bmp_image(width, height, palette, opaque, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, blob in images:
        out += struct.pack("<BBBBHHII", width & 255, height & 255, 0, 0, 1, 8, len(blob), offset)
        offset += len(blob)
    out += b"".join(blob for _, _, blob in images)
    with open(argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
