#!/usr/bin/env python3
"""A TLS server on loopback standing in for the service in sign-in tests.

Usage: service_fixture.py CERT KEY ROUTES_JSON LOG_JSONL

ROUTES_JSON maps a path to a list of replies, used in turn (the last one
repeats): {"status": 200, "json": {...}} or {"status": 200, "body": "text"},
optionally with
  "delay": seconds to wait before the status line,
  "stall": seconds to wait after the headers before the body,
  "trickle": seconds over which the body is sent in ten pieces,
  "pad": a number of blanks sent after the body (a large answer that is
         still one JSON value, made as it is sent).
The file is read again for every request, so a test can change it between
steps. Every request is appended to LOG_JSONL as one JSON line, and every
reply, once sent or broken off, to LOG_JSONL with ".replies" added:
{"path", "sent": body bytes the client took, "complete"}. The chosen port is
printed on the first line of standard output.
"""
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, routes_path, log_path = sys.argv[1:5]
lock = threading.Lock()
served = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        with lock:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "method": self.command,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body,
                }) + "\n")
            with open(routes_path, encoding="utf-8") as f:
                routes = json.load(f)
            replies = routes.get(self.path.split("?")[0], [{"status": 404, "body": "no route"}])
            turn = served.get(self.path, 0)
            served[self.path] = turn + 1
            reply = replies[min(turn, len(replies) - 1)]
        data = reply["body"] if "body" in reply else json.dumps(reply.get("json"))
        data = data.encode("utf-8")
        pad = int(reply.get("pad", 0))
        if reply.get("delay"):
            time.sleep(reply["delay"])
        self.send_response(reply.get("status", 200))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data) + pad))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.end_headers()
        sent = 0
        try:
            self.wfile.flush()
            if reply.get("stall"):
                time.sleep(reply["stall"])
            if reply.get("trickle"):
                step = max(1, -(-len(data) // 10))
                for start in range(0, len(data), step):
                    time.sleep(reply["trickle"] / 10)
                    self.wfile.write(data[start:start + step])
                    self.wfile.flush()
                    sent += len(data[start:start + step])
            else:
                self.wfile.write(data)
                sent += len(data)
            blanks = b" " * 65536
            while sent < len(data) + pad:
                piece = blanks[:len(data) + pad - sent]
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.flush()
        except OSError:
            pass
        with lock:
            with open(log_path + ".replies", "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "path": self.path,
                    "sent": sent,
                    "complete": sent == len(data) + pad,
                }) + "\n")

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
