"""The same three hops in plain Python with urllib: a peer to measure against."""
import sys
import urllib.parse
import urllib.request

from hops import MARKERS, between


def main():
    address = sys.argv[1]
    host = urllib.parse.urlsplit(address).netloc
    link = address
    for hop, (start, end) in enumerate(MARKERS):
        with urllib.request.urlopen(link, timeout=60) as response:
            page = response.read().decode('gbk', 'replace')
        found = between(page, start, end)
        if not found:
            sys.exit(1)
        link = found if hop == 2 else 'http://' + host + found
    print(link)


main()
