"""The same three hops in plain Python with urllib: a peer to measure against."""
import sys
import urllib.parse
import urllib.request

MARKERS = [
    ('<tr>\r\n\t\t\t\t\t<td><a target="_blank" href="', '"><img\tsrc="http://'),
    ('<li class="xzdz_6"><a href="', '" id="downfile"'),
    ('delayURL("', '");\r'),
]


def between(page, start, end):
    lower = page.lower()
    p = lower.find(start.lower())
    if p < 0:
        return ''
    p += len(start)
    q = lower.find(end.lower(), p)
    return page[p:q] if q >= 0 else ''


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
