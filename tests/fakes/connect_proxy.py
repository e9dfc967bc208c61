#!/usr/bin/env python3
"""HTTP CONNECT proxy on loopback that sends the service host names to local stand-ins.

connect_proxy.py --port-file PORT [--map PATTERN=PORT]... [--map-file MAP.json]
                 [--log CONNECTS.jsonl] [--stderr-file F]

A CONNECT to a host that matches a PATTERN (any port asked for) is joined to
127.0.0.1:PORT. Patterns are host names, case-insensitive; "*.example"
matches any name below example. A host's own name wins over wildcards, and a
longer wildcard over a shorter one. MAP.json holds {"PATTERN": PORT, ...}, is
read again when it changes (so a test can add or move a stand-in while the
client runs) and overrides a --map of the same pattern. Hosts that match nothing get 403, a stand-in
that does not answer gets 502 (the client sees an unreachable service), and
anything but CONNECT gets 405. Each CONNECT is logged as a JSON line
{"host", "port", "status"}.
"""

import argparse
import json
import os
import socket
import socketserver
import sys
import threading

from daemon_support import add_daemon_arguments, settle_daemon, write_atomically


def host_matches(pattern, host):
    pattern, host = pattern.lower().rstrip("."), host.lower().rstrip(".")
    if pattern.startswith("*."):
        return host.endswith(pattern[1:]) and len(host) > len(pattern) - 1
    return host == pattern


class Mapping:
    def __init__(self, fixed, path):
        self.fixed = fixed
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.loaded = []

    def target_port(self, host):
        patterns = dict(self.fixed)
        patterns.update(self.from_file())
        matches = [(not pattern.startswith("*."), len(pattern), port)
                   for pattern, port in patterns.items() if host_matches(pattern, host)]
        return max(matches)[2] if matches else None

    def from_file(self):
        if not self.path:
            return []
        with self.lock:
            try:
                info = os.stat(self.path)
            except FileNotFoundError:
                return []
            stamp = (info.st_ino, info.st_mtime_ns, info.st_size)
            if stamp != self.stamp:
                with open(self.path, encoding="utf-8") as file:
                    self.loaded = [(pattern.lower(), int(port)) for pattern, port in json.load(file).items()]
                self.stamp = stamp
            return self.loaded


def pump(source, destination):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            destination.sendall(data)
    except OSError:
        pass
    finally:
        # Pass the end of one direction on; the other may still be talking.
        try:
            destination.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def reply(self, status, reason):
        self.request.sendall(("HTTP/1.1 %d %s\r\nContent-Length: 0\r\n\r\n" % (status, reason)).encode())

    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.request.recv(4096)
            if not data or len(head) > 65536:
                return
            head += data
        head, early = head.split(b"\r\n\r\n", 1)
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split()
        if len(parts) != 3 or parts[0] != "CONNECT":
            self.reply(405, "Method Not Allowed")
            return
        host, _, port = parts[1].rpartition(":")
        host = host.strip("[]")
        target = self.server.mapping.target_port(host)
        if target is None:
            self.log(host, port, 403)
            self.reply(403, "Forbidden")
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", target), timeout=10)
            upstream.settimeout(None)
        except OSError:
            self.log(host, port, 502)
            self.reply(502, "Bad Gateway")
            return
        self.log(host, port, 200)
        with upstream:
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if early:
                upstream.sendall(early)
            back = threading.Thread(target=pump, args=(upstream, self.request), daemon=True)
            back.start()
            pump(self.request, upstream)
            back.join()

    def log(self, host, port, status):
        record = json.dumps({"host": host, "port": int(port) if port.isdigit() else port, "status": status})
        with self.server.log_lock:
            if self.server.log_file:
                self.server.log_file.write(record + "\n")
                self.server.log_file.flush()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], OSError):
            return
        super().handle_error(request, client_address)


def parse_map(text):
    pattern, _, port = text.rpartition("=")
    if not pattern or not port.isdigit():
        raise argparse.ArgumentTypeError("expected PATTERN=PORT, got %r" % text)
    return pattern.lower(), int(port)




def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--map", type=parse_map, action="append", default=[])
    parser.add_argument("--map-file")
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    add_daemon_arguments(parser)
    args = parser.parse_args()
    settle_daemon(args)

    server = Server(("127.0.0.1", args.port), Handler)
    server.mapping = Mapping(args.map, args.map_file)
    server.log_lock = threading.Lock()
    server.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
    write_atomically(args.port_file, "%d\n" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
