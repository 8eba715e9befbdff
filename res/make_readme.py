#!/usr/bin/env python3
"""Turns the UTF-8 readme source into the file that ships beside the exe:
UTF-16LE with a byte-order mark and CRLF line ends, which Notepad on every
Windows version shows correctly.

    make_readme.py SOURCE.txt OUT.txt
"""
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
lines = text.replace("\r\n", "\n").split("\n")
with open(sys.argv[2], "wb") as f:
    f.write("\ufeff".encode("utf-16-le") + "\r\n".join(lines).encode("utf-16-le"))
