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

with pauses of 0.2 ms to 500 ms between the writes, from right after the
connection is made. Every handshake must complete, every time.

  hello_pieces.py --fixture PATH [--tries 40] [--parallel 32]

`make hello-pieces` runs 40 tries of each shape; `make test` runs fewer.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.0.1.
"""

import argparse
import concurrent.futures
import os
import shutil
import socket
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import LOOPBACK, HubProcess, Problems, isolated_folder, report  # noqa: E402

SEGMENT = 1448
DRIP = 7
PAUSES_MS = [0.2, 1, 5, 50, 500]
DRIP_SECONDS = 1.0
HANDSHAKE_LIMIT = 20.0  # seconds a try may take before it counts as failed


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
        for start in starts:
            raw.sendall(flight[at:start])
            time.sleep(gap)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--tries", type=int, default=40, help="tries of each shape")
    parser.add_argument("--parallel", type=int, default=32, help="clients at once")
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
    try:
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
        problems.expect(hub.alive(), "the hub died")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("hello pieces", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
