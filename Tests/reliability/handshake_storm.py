#!/usr/bin/env python3
"""Storms of stalled TLS handshakes against dovel-hub-fixture: thousands of
connections from many loopback addresses (127.0.0.x stands for another
host), each sending the start of a handshake and then nothing, until the hub
cuts them. Four kinds of storm, each in turn:

  start  the first 11 bytes of a ClientHello announced as 512 bytes;
  tiny   a whole first record of one byte, `16 03 01 00 01 01`;
  empty  an empty handshake record, which the hub refuses at once;
  hello  a whole ClientHello, then silence: these hold handshake places,
         for the place's own short deadline, a few per address;
  big    a ClientHello announced as 131,392 bytes over several records,
         of which some 64 KiB come: these bytes wait in the host's TCP
         memory until the hub closes the connection.

A hello that has begun to come has a short deadline of its own (3 s), so
every start, tiny and big connection must be cut within it (and its slack);
the hellos being put together share a budget of announced bytes, beyond
which the stalling addresses' own give way, so the bytes waiting in the
hub's own sockets (their receive queues, /proc/net/tcp, those not accepted
yet included) must stay under 64 MiB while the big storm lasts, whatever
else runs on the host.

Round after round, the hub's resident memory must stay under 100 MB during
every storm and come back within 20 MB of its idle size after the round,
every storm connection must be cut by the request deadline, a storm of
hellos that have begun may cost the hub at most a quarter of a core while it
waits to be cut, and an honest device from another address must complete
its handshake before the hub's deadline (within 1 s with
--quiet-machine-bounds, which `make handshake-storm` passes) every time it
tries, which it does twice a second during each storm. In a storm of
hellos that have begun, it also tries once the storm's first few hundred
connections are open, and must be served before the hub could cut the
first of them: a device held up until the storm is cut fails it.

With --urgent N, N connections then put one urgent (out-of-band) byte into
their hello: waiting on them must cost the hub next to no CPU, and each
must be ended well before the request deadline.

  handshake_storm.py --fixture PATH [--storm KIND=CONNECTIONSxADDRESSES ...]
                     [--rounds 1] [--urgent N] [--request-timeout-ms N]
                     [--memory-return-spacing-ms N]
                     [--no-memory-bounds]

Without --storm: tiny=2000x20, empty=2000x20, hello=2000x20, big=2000x20, start=8000x70.
The full check (`make handshake-storm`) runs them with the hub's own 30 s
deadline; `make test` runs shorter ones with a short deadline.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.0.x.
"""

import argparse
import os
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import (LOOPBACK, HubProcess, Problems, client_hello, exchange, hub_queued_kib,  # noqa: E402
                        isolated_folder, raise_descriptor_limit, report, wait_until, wait_until_closed)

MEMORY_LIMIT_KIB = 100 * 1024
SETTLED_LIMIT_KIB = 20 * 1024
REQUEST_TIMEOUT_DEFAULT_MS = 30_000
SLACK = 5.0  # seconds a busy machine may add to the deadline
HONEST_LIMIT = 1.0  # seconds an honest device's handshake may take during a storm
HONEST_EVERY = 0.5  # seconds between its tries
HONEST_AMID = 300  # storm connections open when it tries amid a storm
OTHER_HOST = "127.0.1.1"  # outside the storms' addresses
# A TLS record header announcing a 512-byte handshake record, the ClientHello's
# type and length, and its protocol version: 11 bytes of a hello that never
# comes whole.
HELLO_START = bytes.fromhex("16030102000100 01fc 0303".replace(" ", ""))
DEFAULT_STORMS = ["tiny=2000x20", "empty=2000x20", "hello=2000x20", "big=2000x20", "start=8000x70"]
HELLO_DEADLINE = 3.0  # seconds from a hello's first byte (the hub's default)
ASSEMBLING = ("start", "tiny", "big")  # kinds whose hello has begun and never ends
QUEUED_LIMIT_KIB = 64 * 1024  # what the hub's sockets may hold unread during the big storm
URGENT_WINDOW = 3.0  # seconds the urgent connections are watched
URGENT_CPU_SHARE = 0.25  # of one core, at most, while they wait
WAITING_CPU_SHARE = 0.25  # of one core, at most, while stalled hellos wait to be cut


def big_hello_start():
    """Four full records of a ClientHello that announces 131,392 bytes."""
    body = bytes.fromhex("01020140") + b"\x03\x03" + b"b" * (16384 - 6)
    record = bytes.fromhex("1603014000")
    return record + body + (record + b"b" * 16384) * 3


FIRST_BYTES = {
    "start": HELLO_START,
    "tiny": bytes.fromhex("160301000101"),
    "empty": bytes.fromhex("1603010000"),
    "hello": client_hello(),
    "big": big_hello_start(),
}


def parse_storm(text):
    kind, _, size = text.partition("=")
    connections, _, addresses = size.partition("x")
    if kind not in FIRST_BYTES or not connections.isdigit() or not addresses.isdigit() or int(addresses) < 1:
        raise argparse.ArgumentTypeError(f"not KIND=CONNECTIONSxADDRESSES with a kind of {sorted(FIRST_BYTES)}: {text}")
    return kind, int(connections), int(addresses)


class Storm:
    def __init__(self, hub, session, request_timeout, memory_bounds, honest_limit):
        self.hub = hub
        self.session = session
        self.request_timeout = request_timeout
        self.honest_limit = honest_limit
        self.memory_bounds = memory_bounds
        self.problems = Problems()
        self.figures = {"idleKiB": 0, "peakKiB": 0, "afterKiB": [], "opened": 0, "refused": 0, "storms": {}}
        self.next_honest = 0.0
        self.queued_peak_kib = 0

    def sample(self):
        self.figures["peakKiB"] = max(self.figures["peakKiB"], self.hub.rss_kib())
        self.queued_peak_kib = max(self.queued_peak_kib, hub_queued_kib(self.hub.device_port))

    def open_all(self, kind, connections, addresses, honest_try):
        """Connects `connections` sockets spread over `addresses` source
        addresses and sends each the first bytes of its kind; calls
        `honest_try` with the time the first opened once HONEST_AMID are open."""
        sockets = []
        first = FIRST_BYTES[kind]
        began = time.monotonic()
        for index in range(connections):
            source = f"127.0.0.{2 + index % addresses}"
            try:
                raw = socket.create_connection((LOOPBACK, self.hub.device_port), timeout=10,
                                               source_address=(source, 0))
                if kind == "big":
                    # As much as the hub's receive window takes now, none left waiting here.
                    raw.setblocking(False)
                    try:
                        raw.send(first)
                    except BlockingIOError:
                        pass
                else:
                    raw.sendall(first)
                raw.setblocking(False)
                sockets.append(raw)
            except OSError:
                self.figures["refused"] += 1
            if index % 500 == 0:
                self.sample()
            if index + 1 == HONEST_AMID:
                honest_try(began)
        self.figures["opened"] += len(sockets)
        return sockets

    def honest_handshake(self, when, figures):
        """An honest device, from an address of its own, shakes hands and is
        served; its handshake must take under the honest limit."""
        began = time.monotonic()
        try:
            connection = self.hub.device_connection(timeout=10, source=OTHER_HOST)
            took = time.monotonic() - began
            status, _ = exchange(connection, "GET", "/active", None, self.session)
        except OSError as error:
            self.problems.append(f"{when}: an honest device failed after {time.monotonic() - began:.2f} s: {error!r}")
            return
        figures["honestTries"] += 1
        figures["honestMaxSeconds"] = max(figures["honestMaxSeconds"], round(took, 3))
        self.problems.expect(took < self.honest_limit, f"{when}: an honest device's handshake took {took:.2f} s "
                                                       f"(bound {self.honest_limit:.1f})")
        self.problems.expect(status == 200, f"{when}: an honest device got {status}")

    def honest_amid(self, kind, first_opened, when, figures):
        """An honest handshake amid a storm of hellos that have begun, which
        the hub leaves to their deadline: served before the hub could cut
        the storm's first connection, so not behind the storm."""
        if kind not in ASSEMBLING:
            return
        cut_at = first_opened + min(self.request_timeout, HELLO_DEADLINE)
        self.honest_handshake(when, figures)
        late = time.monotonic() - cut_at
        self.problems.expect(late < 0, f"{when}: an honest device amid the storm was served {late:.2f} s after "
                                       "the hub could cut the storm's first connection")

    def wait_until_cut(self, sockets, since, when, figures):
        """Waits until the hub has closed every socket, or the deadline and
        its slack have passed since the last one opened; samples the hub's
        memory and tries an honest handshake meanwhile. The seconds it took."""
        def meanwhile():
            self.sample()
            if time.monotonic() >= self.next_honest:
                self.honest_handshake(when, figures)
                self.next_honest = time.monotonic() + HONEST_EVERY
        open_count = wait_until_closed(sockets, since + self.request_timeout + SLACK, meanwhile)
        self.problems.expect(open_count == 0, f"{when}: {open_count} storm connections were still open "
                                              f"{self.request_timeout + SLACK:.0f} s after the last one opened")
        return time.monotonic() - since

    def run(self, rounds, storms):
        time.sleep(1.0)
        self.figures["idleKiB"] = self.hub.rss_kib()
        for round_number in range(1, rounds + 1):
            for kind, connections, addresses in storms:
                when = f"round {round_number}, {kind} storm"
                figures = self.figures["storms"].setdefault(kind, {"honestTries": 0, "honestMaxSeconds": 0.0,
                                                                   "cutSeconds": []})
                self.queued_peak_kib = 0
                began = time.monotonic()
                sockets = self.open_all(kind, connections, addresses,
                                        lambda first: self.honest_amid(kind, first, when, figures))
                figures["openingSeconds"] = round(time.monotonic() - began, 1)
                opened = time.monotonic()
                cpu_opened = self.hub.cpu_seconds()
                self.honest_handshake(when, figures)
                self.next_honest = time.monotonic() + HONEST_EVERY
                cut = self.wait_until_cut(sockets, opened, when, figures)
                figures["cutSeconds"].append(round(cut, 1))
                # What the stalled peers cost while they waited (the honest
                # handshakes and the cut included), as a share of one core.
                share = (self.hub.cpu_seconds() - cpu_opened) / max(cut, 1.0)
                figures.setdefault("cpuShareWaiting", []).append(round(share, 3))
                if kind in ASSEMBLING:
                    self.problems.expect(share < WAITING_CPU_SHARE,
                                         f"{when}: the hub spent {share:.2f} of a core while the storm waited")
                figures.setdefault("queuedPeakKiB", []).append(self.queued_peak_kib)
                if kind in ASSEMBLING and self.request_timeout > HELLO_DEADLINE + SLACK:
                    # Cut by the hello's own deadline, counted from the last one opened.
                    self.problems.expect(cut < HELLO_DEADLINE + SLACK,
                                         f"{when}: stalled hellos were cut only after {cut:.1f} s")
                if kind == "big":
                    self.problems.expect(self.queued_peak_kib < QUEUED_LIMIT_KIB,
                                         f"{when}: the hub's sockets held {self.queued_peak_kib // 1024} MiB unread")
                if kind == "empty":
                    # Refused by the hub itself, not left to the deadline.
                    self.problems.expect(cut < min(SLACK, self.request_timeout),
                                         f"{when}: empty records were cut only after {cut:.1f} s")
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
                                 "during the storms")
        self.problems.expect(self.figures["refused"] == 0,
                             f"{self.figures['refused']} storm connections could not connect")

    def urgent_data(self, connections):
        """Connections whose hello carries one urgent byte, right after the
        record's header or within its body, and then more than the record
        announced: waiting on them must not keep the hub busy, and each must
        end well before the request deadline."""
        header = FIRST_BYTES["start"][:5]
        sockets = []
        for index in range(connections):
            before = header if index % 2 == 0 else FIRST_BYTES["start"] + b"r" * 20
            raw = socket.create_connection((LOOPBACK, self.hub.device_port), timeout=10,
                                           source_address=(f"127.0.0.{2 + index % 20}", 0))
            raw.sendall(before)
            raw.send(b"u", socket.MSG_OOB)
            raw.sendall(b"m" * 600)
            raw.setblocking(False)
            sockets.append(raw)
        cpu_before = self.hub.cpu_seconds()
        began = time.monotonic()
        open_ones = list(sockets)

        def gone(raw):
            try:
                return raw.recv(4096) == b""
            except BlockingIOError:
                return False
            except OSError:
                return True

        while time.monotonic() < began + URGENT_WINDOW:
            open_ones = [raw for raw in open_ones if not gone(raw)]
            time.sleep(0.1)
        spent = self.hub.cpu_seconds() - cpu_before
        for raw in sockets:
            raw.close()
        self.figures["urgent"] = {"connections": connections, "cpuSeconds": round(spent, 2),
                                  "windowSeconds": URGENT_WINDOW, "stillOpen": len(open_ones)}
        self.problems.expect(spent < URGENT_CPU_SHARE * URGENT_WINDOW,
                             f"{connections} connections with urgent data in their hello cost the hub "
                             f"{spent:.2f} CPU seconds in {URGENT_WINDOW:.0f} s")
        if self.request_timeout > URGENT_WINDOW + 1:
            self.problems.expect(not open_ones, f"{len(open_ones)} of {connections} connections with urgent data "
                                                f"were still open after {URGENT_WINDOW:.0f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--storm", type=parse_storm, action="append",
                        help="KIND=CONNECTIONSxADDRESSES, KIND one of start, tiny, empty, hello; repeatable")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--urgent", type=int, default=0, help="connections with urgent data in their hello")
    parser.add_argument("--request-timeout-ms", type=int, help="the hub's handshake and request deadline")
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    parser.add_argument("--quiet-machine-bounds", action="store_true",
                        help=f"an honest handshake within {HONEST_LIMIT} s, not only before the hub's deadline")
    # The hub gives memory back at most once a minute: rounds come closer.
    parser.add_argument("--memory-return-spacing-ms", type=int, default=5000,
                        help="the least time between two memory returns of the hub")
    arguments = parser.parse_args()
    storms = arguments.storm or [parse_storm(text) for text in DEFAULT_STORMS]
    limit = raise_descriptor_limit()
    most = max(connections for _, connections, _ in storms)
    if most + 64 > limit:
        print(f"handshake storm: {most} connections need more than the {limit} open files allowed")
        return 1
    options = ["--memory-return-spacing-ms", str(arguments.memory_return_spacing_ms)]
    if arguments.request_timeout_ms is not None:
        options += ["--request-timeout-ms", str(arguments.request_timeout_ms)]
    folder = isolated_folder("dovel-handshake-storm-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"), options=options)
    try:
        deadline = (arguments.request_timeout_ms or REQUEST_TIMEOUT_DEFAULT_MS) / 1000
        # Served before the hub's own deadline would cut it; HONEST_LIMIT is a quiet machine's figure.
        storm = Storm(hub, pair_device(hub, "handshake-storm-bystander"), deadline, not arguments.no_memory_bounds,
                      HONEST_LIMIT if arguments.quiet_machine_bounds else deadline)
        storm.run(arguments.rounds, storms)
        if arguments.urgent:
            storm.urgent_data(arguments.urgent)
        storm.problems.expect(hub.alive(), "the hub died during the storm")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("handshake storm", storm.problems, storm.figures)


if __name__ == "__main__":
    sys.exit(main())
