#!/usr/bin/env python3
"""TLS stand-in for the web service, for end-to-end tests.

service_standin.py --routes ROUTES.json --log REQUESTS.jsonl --port-file PORT
                   [--replies-log REPLIES.jsonl] [--cert PEM --key PEM] [--plain]
                   [--port N] [--stderr-file F]

ROUTES.json is a list of routes; the first that matches a request answers:
  {"method": "GET",                 optional; "*" or absent = any method
   "path": "/ping",                 exact, or a prefix when it ends in "*";
                                    compared with the query when it has a "?"
   "status": 200,                   default 200
   "headers": {"Content-Type": "application/json"},
   "body": "text"  or  "body_file": "file",   (relative to ROUTES.json)
   "delay_ms": 0,                   wait before the status line
   "stall_ms": 0,                   wait after the head, before the body
   "trickle_ms": 0,                 send the body in ten pieces over this time
   "pad": 0,                        blanks sent after the body, counted in its
                                    Content-Length: an answer of any size that
                                    is still the same JSON value, made as it
                                    is sent (never held in memory)
   "drop": false,                   true: no answer at all, the connection is
                                    closed once the request is read (after
                                    "delay_ms")
   "set_cookie": "a=b" or ["a=b", "c=d"],
   "if_header": {"cookie": "session=1"}}   optional; matches only when each
                                    named request header contains that text
A request no route matches gets 404 "no route". The file is read again when
it changes, so a test can change the answers while the client runs.

Each request is logged as one JSON line: method, path (with query), headers
(names in lower case; repeated ones joined by ", "), body (as UTF-8 text,
invalid bytes replaced). With --replies-log, each answer is logged as one
JSON line once sent or broken off (the client went away): path, sent (body
bytes written), complete. The port is written to --port-file once listening.
The certificate defaults to YARVO_TEST_CERT / YARVO_TEST_KEY (see in-netns).
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

from daemon_support import add_daemon_arguments, settle_daemon, write_atomically


class Routes:
    """The routes file, read again whenever it changes on disk."""

    def __init__(self, path):
        self.path = path
        self.folder = os.path.dirname(os.path.abspath(path))
        self.lock = threading.Lock()
        self.stamp = None
        self.routes = []

    def current(self):
        with self.lock:
            info = os.stat(self.path)
            stamp = (info.st_ino, info.st_mtime_ns, info.st_size)
            if stamp != self.stamp:
                with open(self.path, encoding="utf-8") as file:
                    routes = json.load(file)
                if not isinstance(routes, list):
                    raise ValueError("the routes file must hold a list")
                self.routes, self.stamp = routes, stamp
            return self.routes

    def match(self, method, target, headers):
        path = target.split("?", 1)[0]
        for route in self.current():
            wanted_method = route.get("method", "*")
            if wanted_method not in ("*", method):
                continue
            wanted_headers = route.get("if_header", {})
            if any(text not in headers.get(name.lower(), "") for name, text in wanted_headers.items()):
                continue
            pattern = route.get("path", "*")
            subject = target if "?" in pattern else path
            if pattern.endswith("*"):
                if subject.startswith(pattern[:-1]):
                    return route
            elif subject == pattern:
                return route
        return None


class RequestLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8")

    def write(self, record):
        line = json.dumps(record, ensure_ascii=False, sort_keys=True) + "\n"
        with self.lock:
            self.file.write(line)
            self.file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "yarvo-standin"

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self):
        body = self.read_body()
        headers = {}
        for name, value in self.headers.items():
            name = name.lower()
            headers[name] = headers[name] + ", " + value if name in headers else value
        self.server.request_log.write(
            {
                "method": self.command,
                "path": self.path,
                "headers": headers,
                "body": body.decode("utf-8", "replace"),
            }
        )
        try:
            route = self.server.routes.match(self.command, self.path, headers)
        except (OSError, ValueError) as error:
            self.send_text(500, "bad routes file: %s" % error)
            return
        if route is None:
            self.send_text(404, "no route")
            return
        time.sleep(route.get("delay_ms", 0) / 1000)
        if route.get("drop"):
            self.close_connection = True
            if self.server.reply_log is not None:
                self.server.reply_log.write({"path": self.path, "sent": 0, "complete": False})
            return
        if "body_file" in route:
            with open(os.path.join(self.server.routes.folder, route["body_file"]), "rb") as file:
                payload = file.read()
        else:
            payload = route.get("body", "").encode("utf-8")
        pad = int(route.get("pad", 0))
        self.send_response(route.get("status", 200))
        cookies = route.get("set_cookie", [])
        for cookie in [cookies] if isinstance(cookies, str) else cookies:
            self.send_header("Set-Cookie", cookie)
        extra = route.get("headers", {})
        for name, value in extra.items():
            self.send_header(name, value)
        if not any(name.lower() == "content-type" for name in extra):
            self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(payload) + pad))
        self.end_headers()
        self.send_body(payload, pad, route)

    def send_text(self, status, text):
        payload = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.send_body(payload)

    def send_body(self, payload, pad=0, route=None):
        """The body after the head (none for HEAD), paced as the route says,
        then the answer in the replies log."""
        route = route or {}
        if self.command == "HEAD":
            payload, pad = b"", 0
        total = len(payload) + pad
        sent = 0
        try:
            if route.get("stall_ms"):
                self.wfile.flush()
                time.sleep(route["stall_ms"] / 1000)
            if route.get("trickle_ms"):
                step = max(1, -(-len(payload) // 10))
                for start in range(0, len(payload), step):
                    time.sleep(route["trickle_ms"] / 10000)
                    self.wfile.write(payload[start : start + step])
                    self.wfile.flush()
                    sent += len(payload[start : start + step])
            else:
                self.wfile.write(payload)
                sent += len(payload)
            blanks = b" " * 65536
            while sent < total:
                piece = blanks[: total - sent]
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.flush()
        except (OSError, ssl.SSLError):
            self.close_connection = True  # the client went away mid-answer
        if self.server.reply_log is not None:
            self.server.reply_log.write({"path": self.path, "sent": sent, "complete": sent == total})

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = answer

    def log_message(self, format, *args):
        sys.stderr.write("standin: %s\n" % (format % args))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, tls, routes, request_log, reply_log):
        self.tls = tls
        self.routes = routes
        self.request_log = request_log
        self.reply_log = reply_log
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The handshake happens on the connection's own thread, so that a
        # slow or broken client holds up nobody else.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                sys.stderr.write("standin: handshake with %s failed: %s\n" % (client_address, error))
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, ssl.SSLError, socket.timeout)):
            return  # clients that hang up are a normal part of the tests
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--replies-log")
    parser.add_argument("--cert", default=os.environ.get("YARVO_TEST_CERT"))
    parser.add_argument("--key", default=os.environ.get("YARVO_TEST_KEY"))
    parser.add_argument("--plain", action="store_true", help="HTTP without TLS")
    parser.add_argument("--port", type=int, default=0)
    add_daemon_arguments(parser)
    args = parser.parse_args()
    settle_daemon(args)

    tls = None
    if not args.plain:
        if not args.cert or not args.key:
            parser.error("no certificate: give --cert/--key or run inside in-netns")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
        tls.set_alpn_protocols(["http/1.1"])

    routes = Routes(args.routes)
    routes.current()  # a broken file fails here, loudly, not at the first request
    replies = RequestLog(args.replies_log) if args.replies_log else None
    server = Server(("127.0.0.1", args.port), tls, routes, RequestLog(args.log), replies)
    write_atomically(args.port_file, "%d\n" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
