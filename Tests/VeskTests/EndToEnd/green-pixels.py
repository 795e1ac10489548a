#!/usr/bin/env python3
# Counts the pixels of a picture made by x11-screenshot.py (8-bit RGB, no filter) that are clearly green:
# text drawn in green on a light or dark background. The window's own colours have none, so a count well above
# zero means green text is on screen.
#
#   green-pixels.py PICTURE.png
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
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
    count = 0
    for row in range(height):
        line = raw[row * stride:(row + 1) * stride]
        if line[0] != 0:
            sys.exit("a filtered row")
        for x in range(1, stride, 3):
            r, g, b = line[x], line[x + 1], line[x + 2]
            if g >= 100 and g - r >= 60 and g - b >= 60:
                count += 1
    print(count)


main()
