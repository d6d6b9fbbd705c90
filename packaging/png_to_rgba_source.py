#!/usr/bin/env python3
"""Writes a C++ source holding one PNG's pixels as RGBA bytes, for the window icon.

The program cannot read its icon from disk (it must run from any folder, installed or unpacked),
and it links no image decoder, so the pixels of the PNG that rsvg-convert draws from the SVG are
compiled in. Reads the 8-bit RGBA, non-interlaced PNGs that rsvg-convert writes.
usage: png_to_rgba_source.py ICON.png OUT.cpp
"""
import struct
import sys
import zlib


def read_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_rgba(data):
    compressed = b""
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise SystemExit("expected an 8-bit RGBA PNG without interlacing")
        elif kind == b"IDAT":
            compressed += body
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
            line[i] = (line[i] + predictor) & 0xFF
        rows.append(line)
        previous = line
    return width, height, b"".join(rows)


def main():
    png_path, out_path = sys.argv[1], sys.argv[2]
    with open(png_path, "rb") as f:
        width, height, pixels = decode_rgba(f.read())
    if width != height:
        raise SystemExit("the icon must be square")
    lines = [", ".join(str(b) for b in pixels[i:i + 24]) for i in range(0, len(pixels), 24)]
    with open(out_path, "w") as out:
        out.write("// Generated from the program's SVG icon at build time; edit packaging/orvale2.svg instead.\n")
        out.write('#include "frontend/window_icon.h"\n\nnamespace vx4k {\n\n')
        out.write(f"const int kWindowIconSize = {width};\n")
        out.write(f"const unsigned char kWindowIconRgba[{len(pixels)}] = {{\n  ")
        out.write(",\n  ".join(lines))
        out.write("\n};\n\n}  // namespace vx4k\n")


if __name__ == "__main__":
    main()
