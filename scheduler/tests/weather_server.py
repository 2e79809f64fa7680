#!/usr/bin/env python3
"""A stand-in for the weather service on a free loopback port.

Usage: weather_server.py FOLDER
Prints the port on its first line. Every request's path is appended to
FOLDER/requests.log; FOLDER/mode says how to answer (read at each request):
good, fail-current, 404, 500, empty, html, truncated, oversized, silent,
trickle.
"""
import http.server
import os
import socketserver
import sys
import time

FOLDER = sys.argv[1]
GOOD_FORECAST = b'<?xml version="1.0" encoding="UTF-8"?><weatherdata><forecast>' \
                b'<time day="2026-03-03"><temperature day="280.15"/><humidity value="70"/></time>' \
                b'</forecast></weatherdata>'
GOOD_CURRENT = b'<?xml version="1.0" encoding="UTF-8"?><current><temperature value="281.15"/>' \
               b'<humidity value="60"/></current>'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        with open(os.path.join(FOLDER, "mode")) as f:
            mode = f.read().strip()
        current = "/data/2.5/weather?" in self.path
        good = GOOD_CURRENT if current else GOOD_FORECAST
        if mode == "good" or (mode == "fail-current" and not current):
            self.answer(200, good)
        elif mode in ("fail-current", "500"):
            self.answer(500, b"<html><body>Internal Server Error</body></html>")
        elif mode == "404":
            self.answer(404, b"<html><body>city not found</body></html>")
        elif mode == "empty":
            self.answer(200, b"")
        elif mode == "html":
            self.answer(200, b"<html><head><title>Error</title></head><body>Service down</body></html>")
        elif mode == "truncated":
            self.answer(200, good[: len(good) // 2], length=len(good))
            self.close_connection = True
        elif mode == "oversized":
            body = b"<weatherdata>" + b"<x/>" * (300 * 1024) + b"</weatherdata>"
            self.answer(200, body)
        elif mode == "silent":
            time.sleep(120)
        elif mode == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(1200):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
