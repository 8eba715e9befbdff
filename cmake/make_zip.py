#!/usr/bin/env python3
"""Packs files into a zip that depends on nothing but their names and bytes:
fixed time stamps and attributes, in the order given.

    make_zip.py OUT.zip FILE...
"""
import os
import sys
import zipfile

if len(sys.argv) < 3:
    sys.exit(__doc__)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for path in sys.argv[2:]:
        info = zipfile.ZipInfo(os.path.basename(path), date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        with open(path, "rb") as f:
            archive.writestr(info, f.read())
