#!/usr/bin/env python3
"""An HTTP proxy for tests: every request, for whatever host, is answered by
ORIGIN (http://127.0.0.1:PORT) and its request line appended to LOG.
usage: forwarding_proxy.py ORIGIN LOG PORT_FILE"""
import http.client
import http.server
import sys
import urllib.parse

origin, log_path, port_file = sys.argv[1:4]
target = urllib.parse.urlsplit(origin)


class Forward(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.requestline + "\n")
        asked = urllib.parse.urlsplit(self.path)
        path = asked.path + ("?" + asked.query if asked.query else "")
        upstream = http.client.HTTPConnection(target.hostname, target.port, timeout=10)
        upstream.request("GET", path)
        answer = upstream.getresponse()
        body = answer.read()
        self.send_response(answer.status)
        for name in ("Content-Type", "Location"):
            if answer.getheader(name):
                self.send_header(name, answer.getheader(name))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Forward)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
