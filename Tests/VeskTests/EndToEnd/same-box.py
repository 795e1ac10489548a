#!/usr/bin/python3
# Whether two pictures made by x11-screenshot.py (8-bit RGB, no filter) show the same pixels inside a box: exit
# status 0 when they do, 1 when they differ. For waiting until part of a window holds still while another part
# (a blinking caret) does not.
#
#   same-box.py FIRST.png SECOND.png LEFT TOP RIGHT BOTTOM
import struct
import sys
import zlib


def rows(path):
    data = open(path, "rb").read()
    pos, idat = 8, b""
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit("not an 8-bit RGB picture")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def main():
    left, top, right, bottom = (int(v) for v in sys.argv[3:7])
    first, second = rows(sys.argv[1]), rows(sys.argv[2])
    if first[:2] != second[:2]:
        sys.exit(1)
    width, height = first[:2]
    for y in range(top, min(bottom, height)):
        if first[2][y][3 * left:3 * min(right, width)] != second[2][y][3 * left:3 * min(right, width)]:
            sys.exit(1)


main()
