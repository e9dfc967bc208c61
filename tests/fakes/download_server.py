#!/usr/bin/env python3
"""Loopback download server for the game-client tests and benchmarks.

Serves GET and HEAD of the files under --root with single-range support,
never compressed, and misbehaves on purpose by rules POSTed to /__faults:
a JSON list of objects, each matching requests by "path" (exact, or "*")
for "times" requests (1 when absent), applied to the first matching rule
that has times left:
  status        answer with this status and a short body
  head_delay    wait this many seconds before answering at all
  truncate_at   end the connection after this many body bytes
  corrupt_at    flip the resource byte at this offset
  throttle_bps  send at most this many bytes per second
  stall_after   after this many body bytes, sleep stall_seconds (default 3600)
  ignore_range  answer 200 with the whole resource even when asked for a range
A POST replaces the whole rule list; POST [] clears it; a GET of /__faults
answers the list with each rule's "times" as taken so far (a rule taken by
a request that is still being answered shows there at once). Every other
request is logged as one JSON line {method, path, range, status} to --log.
"""
import argparse
import json
import os
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

from daemon_support import add_daemon_arguments, settle_daemon, write_atomically

lock = threading.Lock()
rules = []
log_file = None
root = "."


def take_rule(path):
    with lock:
        for rule in rules:
            if rule.get("path", "*") in ("*", path) and rule.get("times", 1) > 0:
                rule["times"] = rule.get("times", 1) - 1
                return dict(rule)
    return {}


def log(method, path, range_header, status):
    if log_file is None:
        return
    line = json.dumps({"method": method, "path": path, "range": range_header, "status": status})
    with lock:
        log_file.write(line + "\n")
        log_file.flush()


def parse_range(header, size):
    """(start, end) inclusive, None for no usable range, "bad" when unsatisfiable."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    first, _, last = header[6:].strip().partition("-")
    try:
        if first == "":
            count = int(last)
            if count == 0:
                return "bad"
            return (max(0, size - count), size - 1)
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return "bad"
    return (start, min(end, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body go out in separate writes: without this the body
    # of every small answer waits for the client's delayed ACK (~40 ms).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if urlsplit(self.path).path != "/__faults":
            return self.plain(404, "no such endpoint")
        global rules
        with lock:
            rules = json.loads(body or b"[]")
        self.plain(200, "ok")

    def do_HEAD(self):
        self.serve(head=True)

    def do_GET(self):
        self.serve(head=False)

    def plain(self, status, text, extra=None):
        # These answers never carry a body; bytes sent after one would be
        # read as the next answer on the connection.
        data = b"" if status in (204, 304) else text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def serve(self, head):
        path = unquote(urlsplit(self.path).path)
        if path == "/__faults":
            with lock:
                listed = json.dumps(rules)
            return self.plain(200, listed)
        range_header = self.headers.get("Range")
        rule = take_rule(path)
        time.sleep(rule.get("head_delay", 0))
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if "status" in rule:
            log(self.command, path, range_header, rule["status"])
            return self.plain(rule["status"], "fault")
        if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            log(self.command, path, range_header, 404)
            return self.plain(404, "not found")
        size = os.path.getsize(full)
        wanted = None if rule.get("ignore_range") else parse_range(range_header, size)
        if wanted == "bad":
            log(self.command, path, range_header, 416)
            return self.plain(416, "unsatisfiable", {"Content-Range": "bytes */%d" % size})
        start, end = wanted if wanted else (0, size - 1)
        status = 206 if wanted else 200
        count = max(0, end - start + 1)
        log(self.command, path, range_header, status)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(count))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if head or count == 0:
            return
        try:
            with open(full, "rb") as source:
                self.send_body(source, start, count, rule)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True

    def send_body(self, source, start, count, rule):
        faults = any(k in rule for k in ("truncate_at", "corrupt_at", "throttle_bps", "stall_after"))
        if not faults:
            self.wfile.flush()
            self.connection.sendfile(source, start, count)
            return
        limit = min(count, rule["truncate_at"]) if "truncate_at" in rule else count
        corrupt = rule.get("corrupt_at")
        stall_after = rule.get("stall_after")
        rate = rule.get("throttle_bps")
        source.seek(start)
        sent = 0
        began = time.monotonic()
        while sent < limit:
            block = 65536 if not rate else max(1, min(65536, rate // 20))
            if stall_after is not None and sent <= stall_after < sent + block:
                block = max(0, stall_after - sent)
            if stall_after is not None and sent == stall_after:
                self.wfile.flush()
                time.sleep(rule.get("stall_seconds", 3600))
                stall_after = None
                continue
            data = bytearray(source.read(min(block, limit - sent)))
            if not data:
                break
            if corrupt is not None and start + sent <= corrupt < start + sent + len(data):
                data[corrupt - start - sent] ^= 0xFF
            self.wfile.write(data)
            sent += len(data)
            if rate:
                ahead = sent / rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)
        self.wfile.flush()
        if sent < count:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)


def main():
    global root, log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    add_daemon_arguments(parser)
    args = parser.parse_args()
    settle_daemon(args)
    root = args.root
    if args.log:
        log_file = open(args.log, "a", buffering=1)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    write_atomically(args.port_file, "%d\n" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
