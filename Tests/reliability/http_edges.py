#!/usr/bin/env python3
"""What peers without a credential can make dovel-hub-fixture hold, and when
it gives memory back, checked from outside:

- idle: IDLE kept-alive TLS connections, each after one request; each may
  hold under 24 KiB of the hub's memory.
- pairing bodies: CONNECTIONS connections from 2 loopback addresses each send
  a /pair head announcing a 1 MiB body and all of that body but its last
  byte; the hub's resident memory must stay under 100 MB.
- storms: STORMS times, 4,000 half-open TLS connections that the hub cuts
  at its deadline; a few seconds after each, the hub must be back within
  20 MB of its idle size.
- churn: then an honest device's requests on one kept-alive connection,
  first on a quiet hub, then while 1,100 connections from 9 addresses are
  opened and closed over and over; every request is answered, none as late
  as the hub's request deadline (and a busy machine's slack). With
  --latency-ratio, on a quiet machine, the 99.9th percentile of its latency
  during the churn must also be within twice that without it (or twice a
  floor of a few milliseconds, below which the machine's noise decides);
  the figures are printed either way.

  http_edges.py --fixture PATH [--parts idle,pair,storms,churn] [--connections 256] [--idle 1000]
                [--body-kib 1024] [--churn-seconds 10] [--latency-ratio] [--latency-floor-ms 5]
                [--storms 3] [--storm-connections 4000] [--request-timeout-ms N]
                [--memory-return-spacing-ms N] [--no-memory-bounds]

The hub gives memory back at most once per spacing (a minute unless told):
storms come closer together than that here, so the scripts shorten it.
`make http-edges` runs the sizes above and the latency ratio, and needs a
quiet machine; `make test` runs smaller ones, beside the suite's other
tests, and judges latency by the deadline alone.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.x.y.
"""

import argparse
import http.client
import math
import multiprocessing
import os
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import (LOOPBACK, HubProcess, Problems, isolated_folder, raise_descriptor_limit, report, wait_until,
                        wait_until_closed)  # noqa: E402

MEMORY_LIMIT_KIB = 100 * 1024
SETTLED_LIMIT_KIB = 20 * 1024
IDLE_CONNECTION_LIMIT_KIB = 24
IDLE_ADDRESSES = 10
SETTLE_SECONDS = 8.0  # the hub's quiet time (3 s) and room for a busy machine
REQUEST_TIMEOUT_DEFAULT_MS = 30_000
SLACK = 5.0  # seconds a busy machine may add to a deadline
HONEST_HOST = "127.0.1.1"  # outside every storm's and churn's addresses
CHURN_CONNECTIONS = 1100
CHURN_ADDRESSES = 9
CHURN_PROCESSES = 1  # all 1,100 open at once, then all closed
STORM_ADDRESSES = 40
# A TLS record header announcing a 512-byte handshake record and the start of
# a ClientHello that never comes whole.
HELLO_START = bytes.fromhex("1603010200010001fc0303")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


class Edges:
    def __init__(self, hub, session, arguments):
        self.hub = hub
        self.session = session
        self.arguments = arguments
        self.request_timeout = (arguments.request_timeout_ms or REQUEST_TIMEOUT_DEFAULT_MS) / 1000
        self.memory_bounds = not arguments.no_memory_bounds
        self.problems = Problems()
        self.figures = {}

    def honest_device_served(self, when):
        try:
            status, _ = self.hub.device("GET", "/active", token=self.session, source=HONEST_HOST)
        except OSError as error:
            self.problems.append(f"{when}: an honest device failed: {error!r}")
            return
        self.problems.expect(status == 200, f"{when}: an honest device got {status}")

    # Pairing bodies.

    def pair_bodies(self):
        body = self.arguments.body_kib * 1024
        head = (f"POST /pair HTTP/1.1\r\nHost: {LOOPBACK}\r\nContent-Type: application/json\r\n"
                f"Content-Length: {body}\r\n\r\n").encode()
        piece = b"x" * (64 * 1024)
        idle = self.hub.rss_kib()
        peak = idle
        held, cut = [], 0
        for index in range(self.arguments.connections):
            source = f"127.0.0.{2 + index % 2}"
            try:
                raw = socket.create_connection((LOOPBACK, self.hub.device_port), timeout=10,
                                               source_address=(source, 0))
                tls = self.hub.tls_context().wrap_socket(raw)
                held.append(tls)
                tls.sendall(head)
                left = body - 1
                while left > 0:
                    left -= tls.send(piece[:min(left, len(piece))])
            except OSError:
                cut += 1  # refused or answered early: the hub took no more
            if index % 16 == 0:
                peak = max(peak, self.hub.rss_kib())
        # The bodies sit in the hub (if it took them) until its deadline.
        for _ in range(10):
            peak = max(peak, self.hub.rss_kib())
            time.sleep(0.1)
        for tls in held:
            try:
                tls.close()
            except OSError:
                pass
        self.figures["pair"] = {"idleKiB": idle, "peakKiB": peak, "cutEarly": cut}
        if self.memory_bounds:
            self.problems.expect(peak < MEMORY_LIMIT_KIB, f"{self.arguments.connections} unfinished pairing bodies "
                                                          f"took the hub to {peak // 1024} MiB")
        self.honest_device_served("after the pairing bodies")

    # Idle connections.

    def idle_connections(self):
        count = self.arguments.idle
        request = f"GET /active HTTP/1.1\r\nHost: {LOOPBACK}\r\nAuthorization: Bearer {self.session}\r\n\r\n"
        before = self.hub.rss_kib()
        held = []
        try:
            for index in range(count):
                raw = socket.create_connection((LOOPBACK, self.hub.device_port), timeout=10,
                                               source_address=(f"127.0.4.{1 + index % IDLE_ADDRESSES}", 0))
                tls = self.hub.tls_context().wrap_socket(raw)
                held.append(tls)
                tls.sendall(request.encode())
                answer = b""
                while b"\r\n\r\n" not in answer:
                    piece = tls.recv(4096)
                    if not piece:
                        raise ConnectionError("the hub closed a kept-alive connection")
                    answer += piece
            time.sleep(1.0)
            each = (self.hub.rss_kib() - before) / count
        except OSError as error:
            self.problems.append(f"an idle connection failed: {error!r}")
            return
        finally:
            for tls in held:
                tls.close()
        self.figures["idle"] = {"connections": count, "eachKiB": round(each, 1)}
        if self.memory_bounds:
            self.problems.expect(each < IDLE_CONNECTION_LIMIT_KIB,
                                 f"an idle kept-alive TLS connection held {each:.1f} KiB of the hub's memory")

    # Churn.

    def latencies(self, seconds):
        """The honest device's request times on one kept-alive connection."""
        connection = http.client.HTTPSConnection(LOOPBACK, self.hub.device_port, timeout=10,
                                                 context=self.hub.tls_context(), source_address=(HONEST_HOST, 0))
        headers = {"Authorization": "Bearer " + self.session}
        times = []
        end = time.monotonic() + seconds
        try:
            while time.monotonic() < end:
                began = time.perf_counter()
                connection.request("GET", "/active", headers=headers)
                response = connection.getresponse()
                response.read()
                times.append(time.perf_counter() - began)
                if response.status != 200:
                    self.problems.append(f"the honest device got {response.status} during the churn check")
                    break
                time.sleep(0.002)
        except OSError as error:
            self.problems.append(f"the honest device's connection failed: {error!r}")
        finally:
            connection.close()
        return times

    def churn(self):
        seconds = self.arguments.churn_seconds
        quiet = self.latencies(seconds)
        stop = multiprocessing.Event()
        cycles = multiprocessing.Value("i", 0)
        share = CHURN_CONNECTIONS // CHURN_PROCESSES
        churners = [multiprocessing.Process(target=churn_connections,
                                            args=(self.hub.device_port, stop, cycles, index * share, share))
                    for index in range(CHURN_PROCESSES)]
        for churner in churners:
            churner.start()
        try:
            time.sleep(0.5)
            busy = self.latencies(seconds)
        finally:
            stop.set()
            for churner in churners:
                churner.join(timeout=30)
                if churner.is_alive():
                    churner.kill()
        if not quiet or not busy:
            self.problems.append("the honest device made no requests")
            return
        quiet_p999, busy_p999 = percentile(quiet, 0.999), percentile(busy, 0.999)
        self.figures["churn"] = {"cycles": cycles.value, "requestsQuiet": len(quiet), "requestsChurn": len(busy),
                                 "p999QuietMs": round(quiet_p999 * 1000, 2),
                                 "p999ChurnMs": round(busy_p999 * 1000, 2),
                                 "worstQuietMs": round(max(quiet) * 1000, 2),
                                 "worstChurnMs": round(max(busy) * 1000, 2)}
        self.problems.expect(cycles.value >= 2 * CHURN_PROCESSES, f"the churn ran only {cycles.value} cycles")
        # A request that waits as long as the hub's own deadline waited on the churn, however busy the machine.
        deadline = self.request_timeout + SLACK
        self.problems.expect(max(busy) < deadline, f"an honest request took {max(busy):.1f} s during the churn, "
                                                   f"against the hub's request deadline of {self.request_timeout:g} s")
        if self.arguments.latency_ratio:
            # Below the floor a latency is the machine's noise, not the hub's.
            bound = 2 * max(quiet_p999, self.arguments.latency_floor_ms / 1000)
            self.problems.expect(busy_p999 <= bound,
                                 f"the honest device's p99.9 latency was {busy_p999 * 1000:.1f} ms during the churn, "
                                 f"{quiet_p999 * 1000:.1f} ms without it")

    # Storms.

    def storm(self, number, idle):
        sockets, refused = [], 0
        for index in range(self.arguments.storm_connections):
            source = f"127.0.2.{1 + index % STORM_ADDRESSES}"
            try:
                raw = socket.create_connection((LOOPBACK, self.hub.device_port), timeout=10,
                                               source_address=(source, 0))
                raw.sendall(HELLO_START)
                raw.setblocking(False)
                sockets.append(raw)
            except OSError:
                refused += 1
        opened = time.monotonic()
        self.honest_device_served(f"storm {number}")
        open_count = wait_until_closed(sockets, opened + self.request_timeout + SLACK)
        self.problems.expect(open_count == 0, f"storm {number}: {open_count} connections outlived the deadline")
        self.problems.expect(refused == 0, f"storm {number}: {refused} connections could not connect")
        cut = time.monotonic()
        wait_until(lambda: self.hub.rss_kib() <= idle + SETTLED_LIMIT_KIB, limit=SETTLE_SECONDS, step=0.2)
        after = self.hub.rss_kib()
        return after, round(time.monotonic() - cut, 1)

    def storms(self, idle):
        results = []
        for number in range(1, self.arguments.storms + 1):
            after, seconds = self.storm(number, idle)
            results.append({"afterKiB": after, "seconds": seconds})
            if self.memory_bounds:
                self.problems.expect(after <= idle + SETTLED_LIMIT_KIB,
                                     f"{SETTLE_SECONDS:.0f} s after storm {number} the hub kept {after // 1024} MiB "
                                     f"(idle: {idle // 1024} MiB)")
        self.figures["storms"] = {"idleKiB": idle, "after": results}


def churn_connections(port, stop, cycles, first, count):
    """Opens `count` connections from CHURN_ADDRESSES addresses, then closes
    them all, until told to stop (at most 10 minutes)."""
    end = time.monotonic() + 600
    while not stop.is_set() and time.monotonic() < end:
        held = []
        for index in range(first, first + count):
            try:
                held.append(socket.create_connection((LOOPBACK, port), timeout=10,
                                                     source_address=(f"127.0.3.{1 + index % CHURN_ADDRESSES}", 0)))
            except OSError:
                pass
        time.sleep(0.05)
        for raw in held:
            raw.close()
        with cycles.get_lock():
            cycles.value += 1
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--parts", default="idle,pair,storms,churn")
    parser.add_argument("--connections", type=int, default=256, help="unfinished pairing bodies")
    parser.add_argument("--body-kib", type=int, default=1024, help="the size each pairing body announces")
    parser.add_argument("--idle", type=int, default=1000, help="idle kept-alive TLS connections")
    parser.add_argument("--churn-seconds", type=float, default=10.0, help="each latency phase's length")
    parser.add_argument("--latency-ratio", action="store_true",
                        help="on a quiet machine: the churn's p99.9 latency within twice the quiet one's")
    parser.add_argument("--latency-floor-ms", type=float, default=5.0,
                        help="with --latency-ratio: the churn's bound is twice the quiet p99.9, or twice this")
    parser.add_argument("--storms", type=int, default=3)
    parser.add_argument("--storm-connections", type=int, default=4000)
    parser.add_argument("--request-timeout-ms", type=int, help="the hub's handshake and request deadline")
    parser.add_argument("--memory-return-spacing-ms", type=int, default=5000,
                        help="the least time between two memory returns of the hub")
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    arguments = parser.parse_args()
    parts = set(arguments.parts.split(","))
    limit = raise_descriptor_limit()
    if max(arguments.storm_connections, CHURN_CONNECTIONS) + 64 > limit:
        print(f"http edges: the storms need more than the {limit} open files allowed")
        return 1
    options = ["--memory-return-spacing-ms", str(arguments.memory_return_spacing_ms)]
    if arguments.request_timeout_ms is not None:
        options += ["--request-timeout-ms", str(arguments.request_timeout_ms)]
    folder = isolated_folder("dovel-http-edges-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"), options=options)
    try:
        edges = Edges(hub, pair_device(hub, "http-edges-honest"), arguments)
        time.sleep(1.0)
        idle = hub.rss_kib()
        # Idle connections first, on a heap that has freed nothing yet.
        if "idle" in parts:
            edges.idle_connections()
        if "pair" in parts:
            edges.pair_bodies()
        if "storms" in parts:
            edges.storms(idle)
        if "churn" in parts:
            edges.churn()
        edges.problems.expect(hub.alive(), "the hub died")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("http edges", edges.problems, edges.figures)


if __name__ == "__main__":
    sys.exit(main())
