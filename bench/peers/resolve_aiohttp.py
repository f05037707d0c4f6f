"""A catalogue resolved in Python with asyncio and aiohttp: a peer to measure
lichuan-resolve -a against. usage: resolve_aiohttp.py FILE CONCURRENCY
Prints ADDRESS<TAB>DOWNLOAD-ADDRESS (or ADDRESS<TAB><TAB>hop N) per line,
in input order."""
import asyncio
import sys
import urllib.parse

import aiohttp

from hops import MARKERS, between


async def resolve(session, address):
    host = urllib.parse.urlsplit(address).netloc
    link = address
    for hop, (start, end) in enumerate(MARKERS, 1):
        try:
            async with session.get(link) as response:
                page = (await response.read()).decode('gbk', 'replace')
        except (aiohttp.ClientError, asyncio.TimeoutError) as error:
            return f'\thop {hop}: fetch failed: {error}'
        found = between(page, start, end)
        if not found:
            return f'\thop {hop}: no link'
        link = found if hop == 3 else 'http://' + host + found
    return link


async def main():
    path, concurrency = sys.argv[1], int(sys.argv[2])
    with open(path, encoding='utf-8') as lines:
        addresses = [line.rstrip('\n') for line in lines if line.strip() and not line.startswith('#')]
    connector = aiohttp.TCPConnector(limit=concurrency, limit_per_host=concurrency)
    timeout = aiohttp.ClientTimeout(total=60)
    gate = asyncio.Semaphore(concurrency)

    async def bounded(address):
        async with gate:
            return await resolve(session, address)

    async with aiohttp.ClientSession(connector=connector, timeout=timeout, auto_decompress=True) as session:
        results = await asyncio.gather(*(bounded(a) for a in addresses))
    out = sys.stdout
    for address, result in zip(addresses, results):
        out.write(f'{address}\t{result}\n')


asyncio.run(main())
