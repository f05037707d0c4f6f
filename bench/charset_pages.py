"""Writes the pages bench/run.sh measures peak memory on: one large page per
kind of character set, each declaring its charset the way a site would (a
<meta> tag, or a byte-order mark for UTF-16), as large as the program takes
once converted. Usage: charset_pages.py DIR. Prints one line per page:
NAME BYTES."""
import os
import random
import sys

MIB = 1 << 20
CAP = 32 * MIB  # the most a response, and a converted page, may hold

random.seed(20261212)


def cjk(count):
    return "".join(chr(0x4E00 + random.randrange(0x5000)) for _ in range(count))


def random_bytes(count, low, high):
    return bytes(random.randrange(low, high + 1) for _ in range(count))


def repeat(block, size):
    """`block` repeated to `size` bytes: random enough for the decoder, cheap to make."""
    return (block * (size // len(block) + 1))[:size]


def meta(label):
    return f'<html><head><meta charset="{label}"></head><body>\n'.encode("ascii")


def pages():
    head = meta("utf-8")
    yield "tiny", meta("utf-8") + b"<p>a page of a few bytes</p>"
    yield "ascii", head + repeat(b"<li><a href=/soft/1.html>abc</a></li>\n", CAP - len(head) - 1024)
    yield "utf8_chinese", head + repeat(cjk(100_000).encode("utf-8"), CAP - len(head) - 1024)
    yield "utf8_emoji", head + repeat("".join(chr(0x1F300 + random.randrange(256)) for _ in range(100_000)).encode(), CAP - len(head) - 1024)
    yield "utf8_invalid", head + repeat(random_bytes(300_000, 0x80, 0xFF), CAP - len(head) - 1024)
    head = meta("gbk")
    gbk = cjk(100_000).encode("gbk", errors="ignore")
    yield "gbk", head + repeat(gbk, CAP - len(head) - 1024)
    # Single-byte charsets double: each of these accented letters becomes a
    # two-byte character in GBK.
    head = meta("windows-1252")
    accents = bytes(random.choice(b"\xe0\xe1\xe8\xe9\xea\xec\xed\xf2\xf3\xf9\xfa\xfc") for _ in range(300_000))
    yield "windows1252_doubling", head + repeat(accents, CAP // 2 - len(head) - 1024)
    bom = b"\xff\xfe"
    yield "utf16le_chinese", bom + repeat(cjk(100_000).encode("utf-16-le"), CAP - 1024)
    head = meta("big5")
    yield "big5", head + repeat(cjk(100_000).encode("big5", errors="ignore"), CAP - len(head) - 1024)
    head = meta("shift_jis")
    yield "shift_jis_random", head + repeat(random_bytes(300_000, 1, 255), CAP - len(head) - 1024)


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for name, body in pages():
        with open(os.path.join(directory, name + ".html"), "wb") as f:
            f.write(body)
        print(name, len(body))


main()
