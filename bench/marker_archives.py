#!/usr/bin/env python3
"""Two --write-pages archives of COUNT addresses whose pages carry PAD bytes of
listing before their links, the second after hop 2's class was renamed, for
measuring --suggest-markers on large pages. The good archive's pages are
never read (only its index is), so it holds its index alone.

usage: marker_archives.py COUNT PAD DIR   (writes DIR/good and DIR/new)"""
import os, sys
n = int(sys.argv[1]); pad = int(sys.argv[2]); os.chdir(sys.argv[3])
rows = []
i = 0
filler = ""
while len(filler) < pad:
    filler += f'<tr class="list_row">\r\n\t<td class="soft_name"><a href="/soft/{10000+i*7}.html" target="_blank" title="x">name {i}</a></td><td>{i%90}.{i%10} MB</td></tr>\r\n'
    i += 1
for d in ("good", "new"):
    os.makedirs(d, exist_ok=True)
def hop1(link): return filler + '<table>\r\n<tr>\r\n\t\t\t\t\t<td><a target="_blank" href="' + link + '"><img\tsrc="http://img.lichuan.example/static/v4/images/xunlei.gif" alt="x"/></a></td></tr></table>\r\n'
def hop2(link, cls): return filler + '<ul><li class="xzdz_1"><a href="/mirror/1">m</a></li>\r\n<li class="' + cls + '"><a href="' + link + '" id="downfile" target="_blank">fast</a></li></ul>\r\n'
with open("good/index.tsv", "w") as g, open("new/index.tsv", "w") as nw:
    h = "file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n"
    g.write(h); nw.write(h)
    for k in range(1, n + 1):
        id = str(3000 + k * 37)
        addr = f"http://site.example/down_{id}.html"
        links = [f"/soft/{id}.html", f"/dl/{id}.html", f"http://files.example/{id}.zip"]
        hopaddr = [addr, "http://site.example" + links[0], "http://site.example" + links[1]]
        for hop in (1, 2, 3):
            f = f"{k:06d}-hop{hop}.html"
            g.write(f"{f}\t{k}\t{addr}\t{hop}\t{hopaddr[hop-1]}\t200\tlink {links[hop-1]}\n")
        for hop in (1, 2):
            f = f"{k:06d}-hop{hop}.html"
            page = hop1(links[0]) if hop == 1 else hop2(links[1], "dz_fast")
            open("new/" + f, "w").write(page)
            out = f"link {links[0]}" if hop == 1 else "start marker missing"
            nw.write(f"{f}\t{k}\t{addr}\t{hop}\t{hopaddr[hop-1]}\t200\t{out}\n")
