"""Writes the point-of-sale path table FilePath.dbf (dBase III) with the rows given
as CAT=PATH arguments: python3 make-filepath-dbf.py OUT.dbf DEFAULT=/x/ APPPATH=/y/"""
import struct
import sys

out, rows = sys.argv[1], [arg.split("=", 1) for arg in sys.argv[2:]]
fields = [("CAT", 10), ("TARGETPATH", 120)]
record_length = 1 + sum(length for _, length in fields)
header_length = 32 + 32 * len(fields) + 1
data = struct.pack("<BBBBIHH20x", 0x03, 126, 12, 13, len(rows), header_length, record_length)
for name, length in fields:
    data += struct.pack("<11sc4xB15x", name.encode(), b"C", length)
data += b"\r"
for cat, path in rows:
    data += b" " + cat.encode().ljust(10) + path.encode().ljust(120)
data += b"\x1a"
with open(out, "wb") as f:
    f.write(data)
