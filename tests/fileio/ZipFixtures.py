#!/usr/bin/env python3
"""Writes the zip archives of the zip_unzip tests into the folder given as the only argument."""
import os
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# A folder entry and two files under it.
with zipfile.ZipFile(os.path.join(out, "folder.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("docs/"), "")
    z.writestr("docs/a.txt", "alpha\n")
    z.writestr("docs/b.bin", bytes(range(256)) * 4)

# One file, for the archive shipped in the bundle.
with zipfile.ZipFile(os.path.join(out, "shipped.zip"), "w") as z:
    z.writestr("note.txt", "from the bundle")
