"""What the Python peers share: the markers of the three hops, and cutting
the text between two of them, ignoring ASCII case as the program does."""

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
