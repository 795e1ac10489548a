#!/usr/bin/python3
# Looks for a progress bar in a rectangle of a picture made by x11-screenshot.py (8-bit RGB, no filter) and
# prints two numbers: the longest horizontal run of pixels that differ from the rectangle's top-left pixel
# (its background), which the frame of a bar makes as long as the bar while text never comes near; and how
# many pixels have the palette's highlight colour (#308cc6, give or take 40 on each channel), the bar's fill.
#
#   progress-bar.py PICTURE.png X Y WIDTH HEIGHT
import struct
import sys
import zlib


def main():
    left, top, width, height = (int(v) for v in sys.argv[2:6])
    data = open(sys.argv[1], "rb").read()
    pos, idat = 8, b""
    columns = rows = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            columns, rows, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit("not an 8-bit RGB picture")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = columns * 3 + 1

    def pixel(x, y):
        if raw[y * stride] != 0:
            sys.exit("a filtered row")
        return raw[y * stride + 1 + x * 3:y * stride + 4 + x * 3]

    background = pixel(left, top)
    highlight = bytes.fromhex("308cc6")
    longest = filled = 0
    for y in range(max(0, top), min(rows, top + height)):
        run = 0
        for x in range(max(0, left), min(columns, left + width)):
            colour = pixel(x, y)
            if max(abs(colour[c] - background[c]) for c in range(3)) > 30:
                run += 1
                longest = max(longest, run)
            else:
                run = 0
            if all(abs(colour[c] - highlight[c]) <= 40 for c in range(3)):
                filled += 1
    print(longest, filled)


main()
