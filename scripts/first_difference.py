"""Names the first difference between two builds of a release file, looking
inside the archives: a zip's members, a Debian package's ar members and the
tar archives in them, down to the member and header field that differ.

usage: /usr/bin/python3 first_difference.py FILE-A FILE-B
When they differ, prints the first difference, then the first one inside
each later top-level member that differs too, and exits 1; prints nothing
and exits 0 when the bytes are the same.
"""

import gzip
import io
import lzma
import struct
import sys
import tarfile
import zipfile

# The header fields compared before a member's content; sizes and checksums
# follow from the content, which is compared next.
ZIP_FIELDS = ("date_time", "create_system", "create_version", "extract_version", "flag_bits",
              "compress_type", "external_attr", "internal_attr", "extra", "comment")
TAR_FIELDS = ("type", "mode", "uid", "gid", "uname", "gname", "mtime", "linkname", "pax_headers")
AR_MAGIC = b"!<arch>\n"


def first_byte(a, b):
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b))


def pe_sections(data):
    """(name, start, end) of a PE file's sections in the file, and the file
    offset of its header checksum."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    count, symbols, symbol_count, optional_size = struct.unpack_from("<2xH4xIIH", data, header + 4)
    strings = symbols + 18 * symbol_count
    table = header + 24 + optional_size
    sections = []
    for index in range(count):
        raw_name, size, start = struct.unpack_from("<8s8xII", data, table + 40 * index)
        name = raw_name.rstrip(b"\0").decode(errors="replace")
        if name.startswith("/") and name[1:].isdigit():  # a long name, in the string table
            at = strings + int(name[1:])
            name = data[at:data.find(b"\0", at)].decode(errors="replace")
        sections.append((name, start, start + size))
    return sections, header + 24 + 64


def elf_sections(data):
    """(name, start, end) of a 64-bit little-endian ELF file's sections."""
    table, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<I4xQ8xQQ", data, table + entry_size * i) for i in range(count)]
    names_at = headers[names_index][2]
    sections = []
    for name, kind, start, size in headers:
        if kind != 8:  # SHT_NOBITS takes no room in the file
            label = data[names_at + name:data.find(b"\0", names_at + name)].decode(errors="replace")
            sections.append((label, start, start + size))
    return sections


def content_difference(name, a, b):
    """Where two files first differ; in a program, also the section there."""
    where = first_byte(a, b)
    note = ""
    try:
        if a[:2] == b[:2] == b"MZ":
            sections, checksum = pe_sections(a)
            if a[checksum:checksum + 4] != b[checksum:checksum + 4]:
                # The checksum follows from everything else: look past it.
                note = ", and the PE checksum"
                where = first_byte(a[:checksum] + a[checksum + 4:], b[:checksum] + b[checksum + 4:])
                where += 4 if where >= checksum else 0
        elif a[:4] == b[:4] == b"\x7fELF" and a[4] == 2:
            sections = elf_sections(a)
        else:
            sections = []
        inside = [section for section, start, end in sections if start <= where < end]
        if inside:
            note = f", in section {inside[0]}" + note
    except (struct.error, IndexError, ValueError):
        pass
    return f"{name}: content differs from byte {where}{note} (sizes {len(a)} and {len(b)})"


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return [(info.filename, {f: getattr(info, f) for f in ZIP_FIELDS}, archive.read(info))
                for info in archive.infolist()]


def ar_members(data):
    members, offset = [], len(AR_MAGIC)
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        fields = {"mtime": header[16:28].strip(), "uid": header[28:34].strip(),
                  "gid": header[34:40].strip(), "mode": header[40:48].strip()}
        members.append((name, fields, data[offset + 60:offset + 60 + size]))
        offset += 60 + size + size % 2
    return members


def tar_members(data):
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as archive:
        result = []
        for info in archive.getmembers():
            content = archive.extractfile(info).read() if info.isfile() else b""
            result.append((info.name, {f: getattr(info, f) for f in TAR_FIELDS}, content))
        return result


def unpacked(name, data):
    """(kind, members or inner data) for the formats looked into; None else."""
    if data.startswith(AR_MAGIC):
        return "ar", ar_members(data)
    if data.startswith(b"PK\3\4"):
        return "zip", zip_members(data)
    for suffix, opener in ((".gz", gzip.decompress), (".xz", lzma.decompress)):
        if name.endswith(suffix):
            return "compressed", opener(data)
    if name.endswith(".tar"):
        return "tar", tar_members(data)
    return None


def difference(name, a, b):
    """A description of the first difference between a and b, named name."""
    if a == b:
        return None
    try:
        kind_a, inner_a = unpacked(name, a) or (None, None)
        kind_b, inner_b = unpacked(name, b) or (None, None)
    except (OSError, EOFError, ValueError, zipfile.BadZipFile, tarfile.TarError, lzma.LZMAError):
        kind_a = None
    if kind_a is None or kind_a != kind_b:
        return content_difference(name, a, b)
    if kind_a == "compressed":
        inner = name.rsplit(".", 1)[0]
        found = difference(inner, inner_a, inner_b)
        return found or f"{name}: the compressed stream differs (its header, such as a time) " \
                        f"from byte {first_byte(a, b)}, the content is the same"
    for index, (member_a, member_b) in enumerate(zip(inner_a, inner_b)):
        if member_a[0] != member_b[0]:
            return f"{name}: member #{index + 1} is {member_a[0]} in one and {member_b[0]} in the other"
        for field, value in member_a[1].items():
            if member_b[1].get(field) != value:
                return f"{name}/{member_a[0]}: {field} {value!r} against {member_b[1].get(field)!r}"
        found = difference(f"{name}/{member_a[0]}", member_a[2], member_b[2])
        if found:
            return found
    if len(inner_a) != len(inner_b):
        longer = inner_a if len(inner_a) > len(inner_b) else inner_b
        return f"{name}: {len(inner_a)} members against {len(inner_b)}; first extra: {longer[min(len(inner_a), len(inner_b))][0]}"
    return f"{name}: every member is the same, the archive's own bytes differ from byte {first_byte(a, b)}"


def top_differences(name, a, b):
    """The first difference, then the first inside each later top-level
    member that differs too: a package's md5sums differ whenever a program
    does, and the program says more."""
    first = difference(name, a, b)
    if first is None:
        return []
    try:
        kind, members_a = unpacked(name, a) or (None, None)
        _, members_b = unpacked(name, b) or (None, None)
    except (OSError, EOFError, ValueError, zipfile.BadZipFile, tarfile.TarError, lzma.LZMAError):
        kind = None
    if kind not in ("ar", "zip") or [m[0] for m in members_a] != [m[0] for m in members_b]:
        return [first]
    found = [difference(f"{name}/{x[0]}", x[2], y[2]) if x[1] == y[1] else None
             for x, y in zip(members_a, members_b)]
    return [first] + [line for line in found if line and line != first]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: first_difference.py FILE-A FILE-B")
    with open(sys.argv[1], "rb") as file:
        a = file.read()
    with open(sys.argv[2], "rb") as file:
        b = file.read()
    found = top_differences(sys.argv[1].rsplit("/", 1)[-1], a, b)
    if found:
        print("\n".join(found[:1] + [f"  and {line}" for line in found[1:]]))
        sys.exit(1)


if __name__ == "__main__":
    main()
