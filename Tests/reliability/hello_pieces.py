#!/usr/bin/env python3
"""Honest TLS clients against dovel-hub-fixture whose ClientHello arrives in
several TCP pieces, as it does from devices whose hello is larger than one
segment (a post-quantum key share makes it some 1,800 bytes) and over Wi-Fi
links that delay or retransmit a segment.

Two hellos, one that fits a segment and one over 1,500 bytes (a long list of
offered protocols, which the hub ignores), each sent

  two    as two writes, the first a segment's worth (200 bytes of the small one);
  three  as three writes, the record's 5-byte header alone first;
  drip   7 bytes at a time, spread over about a second;

with pauses of 0.2 ms to 1 s between the writes (a segment lost on Wi-Fi
is resent after 200 ms at the least), from right after the connection is
made. Every handshake must complete, every time.

With --storm ADDRESSESxRATE, that many other hosts (127.0.0.2 on) each open
RATE connections a second beside the honest clients, each sending 9 bytes
that announce a hello of 131 KB and then nothing, until the hub cuts it: the
storm's claims on the hub's budget of unfinished hellos may push out only
its own, so every honest hello must still be served.

  hello_pieces.py --fixture PATH [--tries 40] [--parallel 32] [--storm 20x400]

`make hello-pieces` runs 40 tries of each shape, then fewer beside a storm
from one host and from 20; `make test` runs fewer.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.0.1.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import select
import shutil
import socket
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import LOOPBACK, HubProcess, Problems, isolated_folder, raise_descriptor_limit, report  # noqa: E402

SEGMENT = 1448
DRIP = 7
PAUSES_MS = [0.2, 1, 5, 50, 500, 1000]
DRIP_SECONDS = 1.0
HANDSHAKE_LIMIT = 20.0  # seconds a try may take before it counts as failed
# A record of 16 KiB whose hello announces 131,392 bytes: the hub counts 131,441.
STORM_HELLO = bytes.fromhex("160301400001020140")
STORM_HOLD = 4.0  # seconds a storm connection stays open at most; the hub cuts it at 3 s
STORM_EARLY = 2.0  # seconds: a storm connection cut sooner gave way to others, not to its deadline


def client_context(large):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if large:
        context.set_alpn_protocols([chr(ord("a") + i) * 200 for i in range(7)])
    return context


def write_starts(writes, size):
    if writes == "two":
        return [SEGMENT if size > SEGMENT else 200]
    if writes == "three":
        return [5, size // 2]
    return list(range(DRIP, size, DRIP))


def shaped_handshake(port, writes, pause, large):
    """One client whose first flight goes out as `writes` with `pause`
    seconds between writes (a drip's pause is its whole time); the size of
    its first flight, or an error text."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = client_context(large).wrap_bio(incoming, outgoing)
    began = time.monotonic()
    with socket.create_connection((LOOPBACK, port), timeout=HANDSHAKE_LIMIT) as raw:
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        flight = outgoing.read()
        starts = write_starts(writes, len(flight))
        gap = pause / len(starts) if writes == "drip" else pause
        at = 0
        # Paced against a schedule, so a busy machine's late wake-ups do not add up.
        due = time.monotonic()
        for start in starts:
            raw.sendall(flight[at:start])
            due += gap
            time.sleep(max(0.0, due - time.monotonic()))
            at = start
        raw.sendall(flight[at:])
        while time.monotonic() - began < HANDSHAKE_LIMIT:
            data = raw.recv(65536)
            if not data:
                return f"the hub closed the connection after {time.monotonic() - began:.2f} s"
            incoming.write(data)
            try:
                tls.do_handshake()
                pending = outgoing.read()
                if pending:
                    raw.sendall(pending)
                return len(flight)
            except ssl.SSLWantReadError:
                pending = outgoing.read()
                if pending:
                    raw.sendall(pending)
    return "the handshake did not finish in time"


def storm_host(port, source, rate, stop, results):
    """One storming host: `rate` connections a second from `source`, each
    sending STORM_HELLO, kept until the hub closes it or STORM_HOLD passes.
    Puts (source, opened, cut early by the hub, not connected) on `results`."""
    raise_descriptor_limit()
    held = {}  # descriptor: (socket, opened at)
    watch = select.poll()
    opened = early = failed = 0
    next_at = time.monotonic()
    while not stop.is_set():
        now = time.monotonic()
        next_at = max(next_at, now - 1.0)  # a host that fell behind does not burst to catch up
        while next_at <= now:
            next_at += 1.0 / rate
            raw = socket.socket()
            try:
                raw.bind((source, 0))
                raw.settimeout(1.0)
                raw.connect((LOOPBACK, port))
                raw.send(STORM_HELLO)
                raw.setblocking(False)
            except OSError:
                raw.close()
                failed += 1
                continue
            held[raw.fileno()] = (raw, now)
            watch.register(raw, select.POLLIN)
            opened += 1
        for descriptor, _ in watch.poll(0):
            raw, at = held.pop(descriptor)
            watch.unregister(descriptor)
            raw.close()
            early += 1 if time.monotonic() - at < STORM_EARLY else 0
        for descriptor, (raw, at) in list(held.items()):
            if now - at > STORM_HOLD:
                del held[descriptor]
                watch.unregister(descriptor)
                raw.close()
        time.sleep(max(0.0, min(0.01, next_at - time.monotonic())))
    for raw, _ in held.values():
        raw.close()
    results.put((source, opened, early, failed))


class ClaimStorm:
    """`addresses` hosts storming at once, each in a process of its own."""

    def __init__(self, port, addresses, rate):
        self.stop = multiprocessing.Event()
        self.results = multiprocessing.Queue()
        self.hosts = [multiprocessing.Process(target=storm_host,
                                              args=(port, f"127.0.0.{2 + index}", rate, self.stop, self.results))
                      for index in range(addresses)]
        self.began = time.monotonic()
        for host in self.hosts:
            host.start()

    def end(self):
        """Stops every host; what they did, for the figures."""
        self.stop.set()
        seconds = time.monotonic() - self.began
        reports = [self.results.get(timeout=30) for _ in self.hosts]
        for host in self.hosts:
            host.join(timeout=10)
        return {"addresses": len(reports), "seconds": round(seconds, 1),
                "opened": sum(report[1] for report in reports),
                "cutEarly": sum(report[2] for report in reports),
                "notConnected": sum(report[3] for report in reports)}


def parse_storm(text):
    addresses, _, rate = text.partition("x")
    if not addresses.isdigit() or not rate.isdigit() or not 1 <= int(addresses) <= 200 or int(rate) < 1:
        raise argparse.ArgumentTypeError(f"not ADDRESSESxRATE (at most 200 addresses): {text}")
    return int(addresses), int(rate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--tries", type=int, default=40, help="tries of each shape")
    parser.add_argument("--parallel", type=int, default=32, help="clients at once")
    parser.add_argument("--storm", type=parse_storm, help="ADDRESSESxRATE: hosts storming beside, connections a second each")
    arguments = parser.parse_args()
    shapes = []
    for large in (False, True):
        for pause in PAUSES_MS:
            shapes += [("two", pause / 1000, large), ("three", pause / 1000, large)]
        shapes.append(("drip", DRIP_SECONDS, large))
    folder = isolated_folder("dovel-hello-pieces-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    problems = Problems()
    figures = {"tries": 0, "failed": 0, "sizes": {}}
    storm = None
    try:
        if arguments.storm:
            storm = ClaimStorm(hub.device_port, *arguments.storm)
            time.sleep(1.0)  # the storm's claims fill the hub's budget first
        with concurrent.futures.ThreadPoolExecutor(arguments.parallel) as pool:
            futures = {pool.submit(shaped_handshake, hub.device_port, *shape): shape
                       for _ in range(arguments.tries) for shape in shapes}
            for future in concurrent.futures.as_completed(futures):
                writes, pause, large = futures[future]
                figures["tries"] += 1
                try:
                    outcome = future.result()
                except OSError as error:
                    outcome = repr(error)
                if isinstance(outcome, int):
                    figures["sizes"]["large" if large else "small"] = outcome
                else:
                    figures["failed"] += 1
                    problems.append(f"{writes} writes, pause {pause * 1000:g} ms, "
                                    f"{'large' if large else 'small'} hello: {outcome}")
        sizes = figures["sizes"]
        problems.expect(sizes.get("small", 0) < SEGMENT, f"the small hello has {sizes.get('small')} bytes")
        problems.expect(sizes.get("large", 0) > 1500, f"the large hello has {sizes.get('large')} bytes")
        if storm:
            figures["storm"] = storm.end()
            storm = None
            problems.expect(figures["storm"]["cutEarly"] > 0, "the hub cut no storm connection before its deadline: "
                                                              "the storm did not press it")
        problems.expect(hub.alive(), "the hub died")
    finally:
        if storm:
            storm.end()
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("hello pieces", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
