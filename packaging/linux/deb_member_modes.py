"""Gives the members of a Debian package's ar archive (debian-binary,
control.tar.*, data.tar.*) mode 100644, as dpkg-deb writes them. CPack
takes their modes from the files it wrote, which follow the builder's umask;
the times and owners of the members it already writes fixed.

usage: python3 deb_member_modes.py PACKAGE.deb
"""

import sys

MAGIC = b"!<arch>\n"
HEADER = 60
MODE = slice(40, 48)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: deb_member_modes.py PACKAGE.deb")
    path = sys.argv[1]
    with open(path, "rb") as file:
        data = bytearray(file.read())
    if not data.startswith(MAGIC):
        sys.exit(f"deb_member_modes: {path} is not an ar archive")
    offset = len(MAGIC)
    while offset < len(data):
        header = data[offset:offset + HEADER]
        if len(header) != HEADER or header[58:60] != b"`\n":
            sys.exit(f"deb_member_modes: {path}: broken member header at byte {offset}")
        data[offset + MODE.start:offset + MODE.stop] = b"100644  "
        size = int(header[48:58].decode("ascii"))
        offset += HEADER + size + size % 2
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
