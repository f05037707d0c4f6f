#!/usr/bin/env python3
"""Serves a directory of pages on many ports of 127.0.0.1 at once, standing in
for a catalogue that names thousands of hosts.

usage: many_ports_site.py DIR PORTS

DIR holds the pages as lichuan-demo-site --write-chains writes them (files
over 1 MiB are left out). Each
of the PORTS ports (picked free by the system) serves every page, over HTTP/1.1
with kept connections. Prints the ports, one a line, then "ready"; runs until
it is stopped.
"""
import asyncio
import os
import resource
import sys


def load(directory):
    pages = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            if os.path.getsize(path) > 1 << 20:
                continue
            with open(path, "rb") as file:
                pages["/" + os.path.relpath(path, directory).replace(os.sep, "/")] = file.read()
    return pages


async def main(directory, count):
    pages = load(directory)

    async def serve(reader, writer):
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                path = head.split(b" ", 2)[1].decode("latin-1")
                body = pages.get(path)
                status = b"200 OK" if body is not None else b"404 Not Found"
                body = body if body is not None else b"not here"
                writer.write(b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html; charset=gbk\r\n"
                             b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            writer.close()

    servers = [await asyncio.start_server(serve, "127.0.0.1", 0, backlog=64) for _ in range(count)]
    for server in servers:
        print(server.sockets[0].getsockname()[1])
    print("ready", flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    asyncio.run(main(sys.argv[1], int(sys.argv[2])))
