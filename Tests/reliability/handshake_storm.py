#!/usr/bin/env python3
"""A storm of half-open TLS handshakes against dovel-hub-fixture: thousands
of connections from many loopback addresses (127.0.0.x stands for another
host), each sending the first 11 bytes of a ClientHello and then nothing,
until the hub cuts them at its handshake deadline. Round after round, the
hub's resident memory must stay under 100 MB during the storm and come back
within 20 MB of its idle size after it, every storm connection must be cut
by the deadline, and a well-behaved device must still be served meanwhile.

  handshake_storm.py --fixture PATH [--connections 8000] [--addresses 70]
                     [--rounds 1] [--request-timeout-ms N] [--memory-return-spacing-ms N]
                     [--no-memory-bounds]

The full check (`make handshake-storm`) runs the storm with the hub's own
30 s deadline; `make test` runs a smaller one with a short deadline.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.0.x.
"""

import argparse
import os
import resource
import selectors
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, Problems, isolated_folder, report, wait_until  # noqa: E402

MEMORY_LIMIT_KIB = 100 * 1024
SETTLED_LIMIT_KIB = 20 * 1024
REQUEST_TIMEOUT_DEFAULT_MS = 30_000
SLACK = 5.0  # seconds a busy machine may add to the deadline
OTHER_HOST = "127.0.1.1"  # outside the storm's addresses
# A TLS record header announcing a 512-byte handshake record, the ClientHello's
# type and length, and its protocol version: 11 bytes of a hello that never
# comes whole.
HELLO_START = bytes.fromhex("16030102000100 01fc 0303".replace(" ", ""))


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


class Storm:
    def __init__(self, hub, session, request_timeout, memory_bounds):
        self.hub = hub
        self.session = session
        self.request_timeout = request_timeout
        self.memory_bounds = memory_bounds
        self.problems = Problems()
        self.figures = {"idleKiB": 0, "peakKiB": 0, "afterKiB": [], "opened": 0, "refused": 0}

    def sample(self):
        self.figures["peakKiB"] = max(self.figures["peakKiB"], self.hub.rss_kib())

    def open_all(self, connections, addresses):
        """Connects `connections` sockets spread over `addresses` source
        addresses and sends each the start of a hello."""
        sockets = []
        for index in range(connections):
            source = f"127.0.0.{2 + index % addresses}"
            try:
                raw = socket.create_connection((LOOPBACK, self.hub.device_port), timeout=10,
                                               source_address=(source, 0))
                raw.sendall(HELLO_START)
                raw.setblocking(False)
                sockets.append(raw)
            except OSError:
                self.figures["refused"] += 1
            if index % 500 == 0:
                self.sample()
        self.figures["opened"] += len(sockets)
        return sockets

    def wait_until_cut(self, sockets, since):
        """Waits until the hub has closed every socket, or the deadline and
        its slack have passed since the last one opened; samples the hub's
        memory meanwhile."""
        selector = selectors.DefaultSelector()
        for raw in sockets:
            selector.register(raw, selectors.EVENT_READ)
        open_count = len(sockets)
        limit = since + self.request_timeout + SLACK
        while open_count and time.monotonic() < limit:
            for key, _ in selector.select(timeout=0.2):
                try:
                    data = key.fileobj.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    open_count -= 1
            self.sample()
        self.problems.expect(open_count == 0, f"{open_count} storm connections were still open "
                                              f"{self.request_timeout + SLACK:.0f} s after the last one opened")
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        selector.close()

    def well_behaved_device_served(self, when):
        try:
            status, _ = self.hub.device("GET", "/active", token=self.session, source=OTHER_HOST)
        except OSError as error:
            self.problems.append(f"{when}: a well-behaved device failed: {error!r}")
            return
        self.problems.expect(status == 200, f"{when}: a well-behaved device got {status}")

    def run(self, rounds, connections, addresses):
        time.sleep(1.0)
        self.figures["idleKiB"] = self.hub.rss_kib()
        for round_number in range(1, rounds + 1):
            began = time.monotonic()
            sockets = self.open_all(connections, addresses)
            self.figures["openingSeconds"] = round(time.monotonic() - began, 1)
            opened = time.monotonic()
            self.well_behaved_device_served(f"round {round_number}")
            self.wait_until_cut(sockets, opened)
            # The hub gives memory back once the burst is over.
            wait_until(lambda: self.hub.rss_kib() <= self.figures["idleKiB"] + SETTLED_LIMIT_KIB, limit=5.0,
                       step=0.2)
            after = self.hub.rss_kib()
            self.figures["afterKiB"].append(after)
            if self.memory_bounds:
                self.problems.expect(after <= self.figures["idleKiB"] + SETTLED_LIMIT_KIB,
                                     f"after round {round_number} the hub kept {after // 1024} MiB "
                                     f"(idle: {self.figures['idleKiB'] // 1024} MiB)")
        if self.memory_bounds:
            self.problems.expect(self.figures["peakKiB"] < MEMORY_LIMIT_KIB,
                                 f"the hub's resident memory reached {self.figures['peakKiB'] // 1024} MiB "
                                 "during the storm")
        self.problems.expect(self.figures["refused"] == 0,
                             f"{self.figures['refused']} storm connections could not connect")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--connections", type=int, default=8000, help="storm connections per round")
    parser.add_argument("--addresses", type=int, default=70, help="loopback addresses they come from")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--request-timeout-ms", type=int, help="the hub's handshake and request deadline")
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    # The hub gives memory back at most once a minute: rounds come closer.
    parser.add_argument("--memory-return-spacing-ms", type=int, default=5000,
                        help="the least time between two memory returns of the hub")
    arguments = parser.parse_args()
    limit = raise_descriptor_limit()
    if arguments.connections + 64 > limit:
        print(f"handshake storm: {arguments.connections} connections need more than the {limit} open files allowed")
        return 1
    options = ["--memory-return-spacing-ms", str(arguments.memory_return_spacing_ms)]
    if arguments.request_timeout_ms is not None:
        options += ["--request-timeout-ms", str(arguments.request_timeout_ms)]
    folder = isolated_folder("dovel-handshake-storm-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"), options=options)
    try:
        storm = Storm(hub, pair_device(hub, "handshake-storm-bystander"),
                      (arguments.request_timeout_ms or REQUEST_TIMEOUT_DEFAULT_MS) / 1000,
                      not arguments.no_memory_bounds)
        storm.run(arguments.rounds, arguments.connections, arguments.addresses)
        storm.problems.expect(hub.alive(), "the hub died during the storm")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("handshake storm", storm.problems, storm.figures)


if __name__ == "__main__":
    sys.exit(main())
