#!/usr/bin/python3
# Finds the wiki links drawn in a picture made by x11-screenshot.py (8-bit RGB, no filter) inside a box: the
# runs of rows holding pixels of the link colour (blue well above red and green), one line of text each. Prints
# the middle of each, "x y", top to bottom, in the picture's coordinates.
#
#   link-rows.py PICTURE.png LEFT TOP RIGHT BOTTOM
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    left, top, right, bottom = (int(v) for v in sys.argv[2:6])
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
    right, bottom = min(right, width), min(bottom, height)
    lines, current = [], None
    for y in range(top, bottom):
        row = raw[y * stride + 1:(y + 1) * stride]
        xs = [x for x in range(left, right)
              if row[3 * x + 2] >= 140 and row[3 * x + 2] - max(row[3 * x], row[3 * x + 1]) >= 70]
        if xs:
            if current and y - current[3] <= 2:
                current = [min(current[0], xs[0]), current[1], max(current[2], xs[-1]), y]
            else:
                current = [xs[0], y, xs[-1], y]
                lines.append(current)
            lines[-1] = current
        elif current and y - current[3] > 2:
            current = None
    for x0, y0, x1, y1 in lines:
        if y1 - y0 >= 4:  # a line of text, not a stray pixel or an underline alone
            print((x0 + x1) // 2, (y0 + y1) // 2)


main()
