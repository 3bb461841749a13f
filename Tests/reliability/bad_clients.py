#!/usr/bin/env python3
"""Bad clients against dovel-hub-fixture: slow headers, oversized headers,
half-open connections, a data stream that is never read, oversized and
deeply nested bodies, invalid UTF-8, and more connections than the hub may
open files. After each, the hub must answer with the right status, keep
serving everyone else, and keep its memory bounded.

  bad_clients.py --fixture PATH

Every loop is bounded in count and time; all traffic goes to 127.0.0.1.
"""

import argparse
import json
import os
import resource
import shutil
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, isolated_folder, report, wait_until  # noqa: E402

MIB = 1 << 20
OTHER_HOST = "127.0.0.2"


class Checks:
    def __init__(self, hub, memory_bounds=True):
        self.hub = hub
        self.memory_bounds = memory_bounds
        self.problems = []
        self.figures = {}
        self.session = pair_device(hub, "bad-clients-observer")

    def expect(self, condition, text):
        if not condition:
            self.problems.append(text)

    def healthy(self, when):
        """Both listeners still serve a well-behaved client. The device one
        comes from another address than the bad clients: the hub caps the
        connections each address may hold."""
        try:
            admin, _ = self.hub.admin("GET", "/admin/list")
            device, _ = self.hub.device("GET", "/active", token=self.session, source=OTHER_HOST)
        except OSError as error:
            self.problems.append(f"{when}: a well-behaved client failed: {error!r}")
            return False
        self.expect(admin == 200 and device == 200, f"{when}: the listeners answered {admin} and {device}")
        return admin == 200 and device == 200

    def raw_status(self, payload, tls=False, send_all=True, timeout=15.0):
        """Sends `payload` on a new connection and returns the answer's status
        (None when the hub closed without one)."""
        connection = self.hub.raw_socket(tls=tls, timeout=timeout)
        try:
            try:
                if send_all:
                    connection.sendall(payload)
                else:
                    connection.send(payload)
            except OSError:
                pass  # the hub may refuse before reading everything
            answer = b""
            while b"\r\n" not in answer:
                part = connection.recv(4096)
                if not part:
                    break
                answer += part
            if not answer:
                return None
            return int(answer.split(b" ", 2)[1])
        except (OSError, ValueError, IndexError):
            return None
        finally:
            connection.close()

    def request(self, method, path, body, token=None, headers=()):
        head = f"{method} {path} HTTP/1.1\r\nHost: {LOOPBACK}\r\nConnection: close\r\n"
        if token:
            head += f"Authorization: Bearer {token}\r\n"
        for header in headers:
            head += header + "\r\n"
        framed = any(h.lower().startswith(("content-length", "transfer-encoding")) for h in headers)
        if body is not None and not framed:
            head += f"Content-Length: {len(body)}\r\n"
        return head.encode() + b"\r\n" + (body or b"")


def slow_headers(checks, per_listener=100, ticks=20):
    """Slowloris: many heads trickled a byte at a time."""
    hub = checks.hub
    sockets = []
    for tls in (False, True):
        for _ in range(per_listener):
            connection = hub.raw_socket(tls=tls)
            connection.sendall(b"POST /admin/data/slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            sockets.append(connection)
    for tick in range(ticks):
        for connection in sockets:
            try:
                connection.send(b"a")
            except OSError:
                pass
        if tick % 5 == 0:
            checks.healthy(f"slow headers, tick {tick}")
        time.sleep(0.05)
    for connection in sockets:
        connection.close()
    checks.healthy("after slow headers")


def oversized_headers(checks):
    big = "X-Big: " + "b" * (64 * 1024)
    for tls in (False, True):
        path = "/admin/list" if not tls else "/active"
        status = checks.raw_status(checks.request("GET", path, None, headers=[big]), tls=tls)
        checks.expect(status == 400, f"a 64 KiB header on the {'device' if tls else 'admin'} listener got {status}")
    checks.healthy("after oversized headers")


def half_open(checks, per_listener=500):
    """Connections that never send a byte (no TLS handshake either), and
    connections that stop half-way through a request and shut their side."""
    hub = checks.hub
    before = hub.rss_kib()
    idle = []
    for tls_port in (False, True):
        for _ in range(per_listener):
            idle.append(socket.create_connection(
                (LOOPBACK, hub.device_port if tls_port else hub.admin_port), timeout=10))
    checks.healthy("with idle connections open")
    for _ in range(50):
        connection = hub.raw_socket()
        connection.sendall(b"POST /admin/data/half HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n{\"a\":")
        connection.shutdown(socket.SHUT_WR)
        idle.append(connection)
    checks.healthy("with half-closed requests")
    during = hub.rss_kib()
    for connection in idle:
        connection.close()
    checks.healthy("after half-open connections")
    checks.figures["halfOpenRSSGrowthKiB"] = during - before
    checks.expect(not checks.memory_bounds or during - before < 64 * 1024, f"{len(idle)} idle connections cost {during - before} KiB")


class StreamReader(threading.Thread):
    """A well-behaved data stream reader on a plain blocking TLS socket."""

    def __init__(self, hub, widget, token, expected):
        super().__init__(daemon=True)
        self.connection = hub.raw_socket(tls=True, timeout=60)
        self.connection.sendall((f"GET /api/data/{widget}/stream HTTP/1.1\r\nHost: a\r\n"
                                 f"Authorization: Bearer {token}\r\n\r\n").encode())
        self.expected = expected
        self.sequence = []
        self.error = None
        self.buffer = b""
        head = self._until(b"\r\n\r\n")
        if b" 200 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(f"stream answered {head[:40]!r}")

    def _until(self, marker):
        while marker not in self.buffer:
            part = self.connection.recv(1 << 16)
            if not part:
                raise ConnectionError("stream closed")
            self.buffer += part
        value, self.buffer = self.buffer.split(marker, 1)
        return value

    def _exactly(self, size):
        while len(self.buffer) < size:
            part = self.connection.recv(1 << 16)
            if not part:
                raise ConnectionError("stream closed")
            self.buffer += part
        value, self.buffer = self.buffer[:size], self.buffer[size:]
        return value

    def run(self):
        events = b""
        try:
            while len(self.sequence) < self.expected:
                size = int(self._until(b"\r\n").split(b";")[0], 16)
                events += self._exactly(size + 2)[:-2]
                if size == 0:
                    raise ConnectionError("stream ended")
                while b"\n\n" in events:
                    event, events = events.split(b"\n\n", 1)
                    if event.startswith(b"data: "):
                        self.sequence.append(json.loads(event[6:])["data"]["seq"])
        except (OSError, ValueError) as error:
            self.error = error
        finally:
            self.connection.close()


def stream_never_read(checks, pushes=400, size=100 * 1024):
    """A data-stream client that never reads, on a widget that gets large
    pushes; a reader of the same widget must get them all, in order, and the
    hub must not keep every envelope for the stuck one."""
    hub = checks.hub
    widget = "never-read"
    stuck = socket.socket()
    stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stuck.settimeout(10)
    stuck.connect((LOOPBACK, hub.device_port))
    stuck = hub.tls_context().wrap_socket(stuck)
    stuck.sendall((f"GET /api/data/{widget}/stream HTTP/1.1\r\nHost: a\r\n"
                   f"Authorization: Bearer {checks.session}\r\n\r\n").encode())
    stuck.recv(256)  # the head: subscribed from here on; nothing more is read
    reader = StreamReader(hub, widget, checks.session, pushes)
    reader.start()
    before = hub.rss_kib()
    padding = "p" * size
    peak = before
    for sequence in range(1, pushes + 1):
        # Data for an id without a widget: the device listener's push takes any id.
        status, _ = hub.device("POST", f"/api/data/{widget}", {"seq": sequence, "padding": padding},
                               token=hub.write_token)
        if status != 200:
            checks.problems.append(f"push {sequence} answered {status}")
            break
        if sequence % 50 == 0:
            peak = max(peak, hub.rss_kib())
    reader.join(timeout=60)
    peak = max(peak, hub.rss_kib())
    checks.expect(reader.error is None and reader.sequence == list(range(1, pushes + 1)),
                  f"the reading stream got {len(reader.sequence)} of {pushes} envelopes"
                  f" (error {reader.error!r})")
    growth = peak - before
    checks.figures["neverReadRSSGrowthKiB"] = growth
    checks.figures["neverReadPushedKiB"] = pushes * size // 1024
    checks.expect(not checks.memory_bounds or growth < 32 * 1024, f"a stream that is never read grew the hub by {growth} KiB"
                                      f" for {pushes * size // 1024} KiB pushed")
    stuck.close()
    checks.healthy("after a stream that was never read")


def oversized_bodies(checks):
    token = checks.hub.write_token
    # A widget that exists: an id that names none is refused before its body is read.
    _, published = checks.hub.admin("POST", "/admin/publish", {"name": "big", "html": "x"})
    big_path = f"/admin/data/{published['id']}"
    cases = [
        ("declared 2 MiB publish", checks.request("POST", "/admin/publish", b"",
                                                   token, ["Content-Length: 2000000"]), False, False, 413),
        ("declared 2 MiB, no token", checks.request("POST", "/admin/publish", b"",
                                                     None, ["Content-Length: 2000000"]), False, False, 401),
        ("1 MiB + 1 data push", checks.request("POST", big_path, b" " * (MIB + 1), token),
         False, True, 413),
        ("chunked 1.5 MiB", checks.request("POST", big_path, chunked(b"x" * (3 * MIB // 2)),
                                           token, ["Transfer-Encoding: chunked"]), False, True, 413),
        ("declared 2 MiB pairing", checks.request("POST", "/pair", b"", None, ["Content-Length: 2000000"]),
         True, False, 413),
    ]
    for name, payload, tls, send_all, expected in cases:
        status = checks.raw_status(payload, tls=tls, send_all=send_all)
        checks.expect(status == expected, f"{name}: answered {status}, expected {expected}")
    exact = json.dumps("x" * (MIB - 2)).encode()
    _, published = checks.hub.admin("POST", "/admin/publish", {"name": "exact", "html": "x"})
    exact_path = f"/admin/data/{published['id']}"
    status, _ = checks.hub.admin("POST", exact_path, exact)
    checks.expect(status == 200, f"a body of exactly 1 MiB answered {status}")
    status, _ = checks.hub.admin("POST", exact_path, exact + b" ")
    checks.expect(status == 413, f"a body of 1 MiB + 1 answered {status}")
    status, _ = checks.hub.admin("POST", "/admin/publish", {"name": "big", "html": "h" * 524289})
    checks.expect(status == 413, f"HTML of 524,289 bytes answered {status}")
    checks.healthy("after oversized bodies")


def chunked(body, piece=64 * 1024):
    out = b""
    for start in range(0, len(body), piece):
        part = body[start:start + piece]
        out += f"{len(part):x}\r\n".encode() + part + b"\r\n"
    return out + b"0\r\n\r\n"


def nested(depth, kind="array"):
    if kind == "array":
        return b"[" * depth + b"]" * depth
    return b'{"a":' * depth + b"1" + b"}" * depth


def deep_bodies(checks):
    hub = checks.hub
    _, published = hub.admin("POST", "/admin/publish", {"name": "deep", "html": "x"})
    data = f"/admin/data/{published['id']}"
    cases = [
        ("data push, 200 deep", "POST", data, nested(200), 200),
        ("data push, 300 deep", "POST", data, nested(300), 422),
        ("data push, 400,000 deep", "POST", data, nested(400_000), 422),
        ("data push, 100,000 deep objects", "POST", data, nested(100_000, "object"), 422),
        ("publish, 400,000 deep", "POST", "/admin/publish", nested(400_000), 400),
        ("record insert, 400,000 deep", "POST", f"/admin/store/{published['id']}/notes", nested(400_000), 422),
    ]
    for name, method, path, body, expected in cases:
        status, _ = hub.admin(method, path, body)
        checks.expect(status == expected, f"{name}: answered {status}, expected {expected}")
    # Anyone may call /pair: its body is refused for its size before it is parsed.
    status, _ = hub.device("POST", "/pair", nested(400_000))
    checks.expect(status == 413, f"pairing, 400,000 deep: answered {status}, expected 413")
    status, _ = hub.device("POST", "/pair", nested(2_000))
    checks.expect(status == 400, f"pairing, 2,000 deep: answered {status}, expected 400")
    checks.healthy("after deeply nested bodies")


def invalid_utf8(checks):
    hub = checks.hub
    _, published = hub.admin("POST", "/admin/publish", {"name": "utf", "html": "x"})
    data = f"/admin/data/{published['id']}"
    store = f"/admin/store/{published['id']}"
    cases = [
        ("data push with a lone 0xFF", "POST", data, b'{"s":"\xff"}', {422}),
        ("data push with an overlong slash", "POST", data, b'{"s":"\xc0\xaf"}', {422}),
        ("data push with a surrogate", "POST", data, b'{"s":"\xed\xa0\x80"}', {422}),
        ("publish with a bad name", "POST", "/admin/publish", b'{"name":"\xfe","html":"x"}', {400}),
        ("record insert with bad text", "POST", f"{store}/notes", b'{"s":"\x80"}', {422}),
        ("record collection %FF", "POST", f"{store}/%FF", b'{"s":1}', {400}),
        ("record widget %C0%AF", "GET", "/admin/store/%C0%AF/notes", None, {404}),
        ("data push to widget %FF", "POST", "/admin/data/%FF", b'{"s":1}', {404}),
    ]
    for name, method, path, body, expected in cases:
        status, _ = hub.admin(method, path, body)
        checks.expect(status in expected, f"{name}: answered {status}, expected {sorted(expected)}")
    status, _ = hub.device("POST", "/pair", b'{"pairingToken":"\xff","deviceId":"d","deviceName":"n"}')
    checks.expect(status == 400, f"pairing with invalid UTF-8: answered {status}, expected 400")
    status = checks.raw_status(checks.request("GET", "/admin/list", None, headers=["Authorization: Bearer \xff"
                                                                                  .encode("latin-1").decode("latin-1")]))
    checks.expect(status == 401, f"a token of invalid UTF-8: answered {status}, expected 401")
    checks.healthy("after invalid UTF-8")


def descriptor_exhaustion(fixture, folder, checks_out):
    """More connections than the hub may open files: once they close, the
    hub accepts again."""
    limit = 128

    def lowered():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    hub = HubProcess(fixture, folder, preexec=lowered)
    held = []
    try:
        for _ in range(limit * 2):
            try:
                held.append(socket.create_connection((LOOPBACK, hub.admin_port), timeout=5))
            except OSError:
                break
        cpu_before = process_cpu_seconds(hub.pid)
        time.sleep(1.0)
        cpu_held = process_cpu_seconds(hub.pid) - cpu_before
        checks_out.figures["cpuSecondsPerSecondAtDescriptorLimit"] = round(cpu_held, 2)
        checks_out.expect(cpu_held < 0.5, f"the hub spun {cpu_held:.2f} CPU seconds in one second"
                                          f" while out of file descriptors")
        for connection in held:
            connection.close()

        def serves():
            try:
                return hub.admin("GET", "/admin/list", timeout=2)[0] == 200
            except OSError:
                return False

        checks_out.expect(wait_until(serves, limit=20), "after running out of file descriptors the hub"
                                                        " no longer accepts connections")
    finally:
        hub.stop()


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    parser.add_argument("--no-descriptor-limit", action="store_true",
                        help="skip running the hub out of file descriptors")
    arguments = parser.parse_args()
    folder = isolated_folder("dovel-bad-clients-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    try:
        checks = Checks(hub, memory_bounds=not arguments.no_memory_bounds)
        baseline = hub.rss_kib()
        for check in (slow_headers, oversized_headers, half_open, oversized_bodies, deep_bodies, invalid_utf8,
                      stream_never_read):
            try:
                check(checks)
            except (OSError, RuntimeError, ssl.SSLError) as error:
                checks.problems.append(f"{check.__name__}: {error!r}")
            if not hub.alive():
                checks.problems.append(f"the hub died during {check.__name__}")
                break
        checks.figures["rssKiB"] = {"baseline": baseline, "end": hub.rss_kib() if hub.alive() else None}
        if not arguments.no_descriptor_limit:
            descriptor_exhaustion(arguments.fixture, os.path.join(folder, "hub-few-files"), checks)
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("bad clients", checks.problems, checks.figures)


if __name__ == "__main__":
    sys.exit(main())
