#!/usr/bin/python3
"""Hostile HTTP clients against `lumacord serve`, for measuring (not run by ctest).

Starts `lumacord --sim P5313 serve` on a free loopback port, then for each
scenario opens the hostile connections and, while they are at it, asks
/api/status once a second and reads the server's resident memory:

  slow      connections that each send one header line every two seconds
            and never end their request head;
  endless   connections that send header lines as fast as the server takes
            them, a bounded number of bytes each.

Each scenario ends with Ctrl-C (SIGINT) sent to the server while its hostile
clients are still connected, and reports how long the server took to end.
Only the loopback address is used; every loop is bounded in count and time.

    tests/serve/hostile_clients.py build/normal/tools/lumacord/lumacord [--seconds 20] [--liveview]
"""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def start_server(program, folder, liveview):
    server = subprocess.Popen(
        [program, "--sim", "P5313", "serve", "--listen", "127.0.0.1:0", "--download", folder]
        + ([] if liveview else ["--no-liveview"]),
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + 60
    for line in server.stdout:
        found = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
        if found:
            threading.Thread(target=lambda: server.stdout.read(), daemon=True).start()
            return server, int(found.group(1))
        if time.monotonic() > deadline:
            break
    server.kill()
    raise SystemExit("the server did not start")


def status_latency(port, timeout=30.0):
    """Seconds until /api/status answered, and its HTTP status (0: none)."""
    began = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
            sock.settimeout(timeout)
            sock.sendall(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            first = sock.recv(64)
            code = int(first[9:12]) if first.startswith(b"HTTP/1.") else 0
            return time.monotonic() - began, code
    except (OSError, ValueError):
        return time.monotonic() - began, 0


class Hostile:
    def __init__(self, port, stop):
        self.port = port
        self.stop = stop
        self.refused = 0     # connections the server answered or closed
        self.sent = 0        # bytes sent, all connections
        self.lock = threading.Lock()

    def count(self, sent=0, refused=0):
        with self.lock:
            self.sent += sent
            self.refused += refused

    def slow(self, index):
        """One header line every two seconds, never the end of the head."""
        while not self.stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                sock.sendall(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n".encode())
                line = 0
                while not self.stop.wait(2.0):
                    sock.sendall(f"X-Slow-{index}-{line}: still here\r\n".encode())
                    line += 1
            except OSError:
                self.count(refused=1)
                self.stop.wait(0.2)
            finally:
                try:
                    sock.close()
                except (OSError, UnboundLocalError):
                    pass

    def endless(self, index, limit):
        """Header lines as fast as the server reads them, up to `limit` bytes."""
        line = 0
        while not self.stop.is_set() and self.sent < limit:
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                sock.sendall(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n".encode())
                chunk = b"".join(f"X-Endless-{index}-{line + i}: {'a' * 60}\r\n".encode() for i in range(64))
                while not self.stop.is_set() and self.sent < limit:
                    sock.sendall(chunk)
                    line += 64
                    self.count(sent=len(chunk))
            except OSError:
                self.count(refused=1)
                self.stop.wait(0.05)
            finally:
                try:
                    sock.close()
                except (OSError, UnboundLocalError):
                    pass


def run(program, scenario, clients, seconds, limit, liveview):
    folder = tempfile.mkdtemp(prefix="lumacord-hostile-")
    server, port = start_server(program, folder, liveview)
    try:
        time.sleep(1)
        before = rss_kib(server.pid)
        stop = threading.Event()
        hostile = Hostile(port, stop)
        if scenario == "slow":
            work = [threading.Thread(target=hostile.slow, args=(i,), daemon=True) for i in range(clients)]
        else:
            work = [threading.Thread(target=hostile.endless, args=(i, limit), daemon=True) for i in range(clients)]
        for thread in work:
            thread.start()
        latencies, peak = [], before
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            latency, code = status_latency(port)
            latencies.append((latency, code))
            peak = max(peak, rss_kib(server.pid))
            time.sleep(max(0.0, 1.0 - latency))
        # Ctrl-C while the hostile clients are still at it.
        began = time.monotonic()
        server.send_signal(signal.SIGINT)
        try:
            exit_code = server.wait(timeout=120)
        except subprocess.TimeoutExpired:
            server.kill()
            exit_code = "killed after 120 s"
        stopped = time.monotonic() - began
        stop.set()
        answered = [l for l, c in latencies if c == 200]
        print(f"{scenario}: {clients} clients, {seconds} s, live view {'on' if liveview else 'off'}")
        print(f"  /api/status: {len(answered)} of {len(latencies)} answered 200; "
              f"slowest {max(l for l, _ in latencies):.3f} s; codes {sorted(set(c for _, c in latencies))}")
        print(f"  resident memory: {before} KiB before, {peak} KiB at most")
        print(f"  hostile connections refused or closed by the server: {hostile.refused}; bytes sent {hostile.sent}")
        print(f"  SIGINT to exit: {stopped:.3f} s (exit {exit_code})")
    finally:
        if server.poll() is None:
            server.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="the built lumacord program")
    parser.add_argument("--seconds", type=int, default=20, help="how long each scenario lasts (default 20)")
    parser.add_argument("--slow-clients", type=int, default=60)
    parser.add_argument("--endless-clients", type=int, default=8)
    parser.add_argument("--endless-bytes", type=int, default=2 << 30,
                        help="bytes the endless clients send in all, at most (default 2 GiB)")
    parser.add_argument("--only", choices=["slow", "endless"])
    parser.add_argument("--liveview", action="store_true", help="serve with live view on (Ctrl-C then stops it)")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        raise SystemExit(f"not a program: {args.program}")
    if args.only in (None, "slow"):
        run(args.program, "slow", args.slow_clients, args.seconds, 0, args.liveview)
    if args.only in (None, "endless"):
        run(args.program, "endless", args.endless_clients, args.seconds, args.endless_bytes, args.liveview)


if __name__ == "__main__":
    sys.exit(main())
