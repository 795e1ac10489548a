#!/usr/bin/python3
# Counts the pixels of a picture made by x11-screenshot.py (8-bit RGB, no filter) that are clearly green (red
# and blue at most 80, green at least 100): the strokes of text drawn in green. The window's own colours have
# none, so a count well above zero means green text is on screen.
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
    if any(raw[row * stride] != 0 for row in range(height)):
        sys.exit("a filtered row")
    pixels = b"".join(raw[row * stride + 1:(row + 1) * stride] for row in range(height))
    # Each channel as one byte a pixel, turned into 1 where it meets its bound and 0 elsewhere; the pixels
    # meeting all three are the set bits of the three masks taken together.
    low = bytes(1 if v <= 80 else 0 for v in range(256))
    high = bytes(1 if v >= 100 else 0 for v in range(256))
    red = int.from_bytes(pixels[0::3].translate(low), "big")
    green = int.from_bytes(pixels[1::3].translate(high), "big")
    blue = int.from_bytes(pixels[2::3].translate(low), "big")
    count = (red & green & blue).bit_count()
    print(count)


main()
