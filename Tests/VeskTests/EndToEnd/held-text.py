#!/usr/bin/python3
# Prints the text Vesk holds in each held file named (the entry on the first line, then every whole change
# appended after it, offsets counted in UTF-16 units), one text after another, each followed by a blank line.
#   held-text.py FILE...
#   held-text.py --wait TEXT FOLDER   waits (up to 20 s) until a held file below FOLDER holds TEXT; exits 0 once
#                                     one does, 1 if none did. Started before the typing, so that the check
#                                     costs no interpreter start between the last key and the answer.
import glob
import json
import sys
import time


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


def wait_for(text, folder):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        for name in glob.glob(folder + "/*/*.json"):
            try:
                if text in held(name):
                    return 0
            except (OSError, ValueError, KeyError, IndexError):
                pass
        time.sleep(0.02)
    return 1


if sys.argv[1:2] == ["--wait"]:
    sys.exit(wait_for(sys.argv[2], sys.argv[3]))
for name in sys.argv[1:]:
    try:
        sys.stdout.write(held(name) + "\n\n")
    except (OSError, ValueError, KeyError):
        pass
