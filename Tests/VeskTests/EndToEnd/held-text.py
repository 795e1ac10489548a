#!/usr/bin/env python3
# Prints the text Vesk holds in each held file named (the entry on the first line, then every whole change
# appended after it, offsets counted in UTF-16 units), one text after another, each followed by a blank line.
import json
import sys


def held(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    entry = json.loads(lines[0])
    units = entry["text"].encode("utf-16-le")
    for line in lines[1:]:
        try:
            change = json.loads(line)
            at, cut, put = int(change["at"]), int(change["cut"]), change["put"]
        except (ValueError, KeyError, TypeError):
            break
        units = units[: 2 * at] + put.encode("utf-16-le") + units[2 * (at + cut):]
    return units.decode("utf-16-le")


for name in sys.argv[1:]:
    try:
        sys.stdout.write(held(name) + "\n\n")
    except (OSError, ValueError, KeyError):
        pass
