"""Finishes a stripped Windows executable so that an Authenticode signature
can later be added and removed again without changing a byte of it: the file
is padded with zeros to a multiple of 8 bytes, as a signer pads before it
appends the signature (the remover keeps the padding), and the PE header's
checksum is set to that of the padded file, which is what the remover
writes.

usage: python3 finish_pe.py FILE
"""

import struct
import sys

PE_SIGNATURE = b"PE\0\0"
# From the start of the optional header; the same for PE32 and PE32+.
CHECKSUM_OFFSET = 64
# Offsets of the certificate table's directory entry, which must be empty.
SECURITY_DIRECTORY = {0x10B: 128, 0x20B: 144}


def pe_checksum(data, checksum_at):
    """The PE image checksum: the file's 16-bit little-endian words summed
    with end-around carry, the checksum field counted as zero, plus the
    file's length."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for (word,) in struct.iter_unpack("<H", padded[checksum_at:checksum_at + 4]):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: finish_pe.py FILE")
    path = sys.argv[1]
    with open(path, "rb") as file:
        data = bytearray(file.read())
    header = struct.unpack_from("<I", data, 0x3C)[0] if len(data) >= 0x40 else 0
    if data[:2] != b"MZ" or data[header:header + 4] != PE_SIGNATURE:
        sys.exit(f"finish_pe: {path} is not a PE file")
    optional = header + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in SECURITY_DIRECTORY:
        sys.exit(f"finish_pe: {path}: unknown optional header magic {magic:#x}")
    if struct.unpack_from("<II", data, optional + SECURITY_DIRECTORY[magic]) != (0, 0):
        sys.exit(f"finish_pe: {path} is signed already")
    data += b"\0" * (-len(data) % 8)
    checksum_at = optional + CHECKSUM_OFFSET
    struct.pack_into("<I", data, checksum_at, pe_checksum(bytes(data), checksum_at))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
