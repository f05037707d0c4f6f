"""Writes a zip whose bytes depend only on the files put in it and on the
time given: members in the order of their names' UTF-8 bytes, each with that
time (as the zip's DOS date and time, in UTC), Unix modes 0755 for programs
and 0644 for the rest, no owner, no extra fields, deflated at level 9.

usage: python3 write_zip.py OUTPUT EPOCH NAME=FILE...

EPOCH is SOURCE_DATE_EPOCH, seconds since 1970 UTC; a zip cannot hold a
time before 1980, so an earlier one becomes 1980-01-01 00:00:00.
"""

import os
import sys
import time
import zipfile

UNIX = 3
REGULAR_FILE = 0o100000


def dos_time(epoch):
    return max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))


def main():
    if len(sys.argv) < 4 or not sys.argv[2].isdigit():
        sys.exit("usage: write_zip.py OUTPUT EPOCH NAME=FILE...")
    output, epoch = sys.argv[1], int(sys.argv[2])
    members = dict(argument.split("=", 1) for argument in sys.argv[3:])
    if len(members) != len(sys.argv) - 3:
        sys.exit("write_zip: a member name is given twice")
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(members, key=lambda name: name.encode("utf-8")):
            with open(members[name], "rb") as file:
                data = file.read()
            member = zipfile.ZipInfo(name, date_time=dos_time(epoch))
            member.create_system = UNIX
            mode = 0o755 if name.lower().endswith(".exe") else 0o644
            member.external_attr = (REGULAR_FILE | mode) << 16
            archive.writestr(member, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
