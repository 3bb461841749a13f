#!/usr/bin/env python3
"""Many addresses against dovel-hub-fixture's handshake places: each of K
loopback addresses (127.2.x.y stands for another host) keeps one connection
that sends a whole ClientHello and then nothing, and opens it again as soon
as the hub closes it. Meanwhile an honest device from an address of its own
shakes hands every half second, answering the server's flight at once or,
as a slow device does, ANSWER seconds after it came; each of its handshakes
must complete within the limit (5 s by default), every time.

The hub serves 1,024 handshakes at once; beyond them, hellos wait for a
place in turn. Once every place is taken and others wait, a held place
gives way when its peer has been quiet for 2.5 s since the server's flight
(a slow device answers within 2 s), so the honest wait grows by about 2.5 s
for every 1,024 addresses ahead of it, not the place's whole deadline.

  held_places.py --fixture PATH [--addresses 4000] [--seconds 30]
                 [--honest-answer-after ANSWER] [--honest-limit 5] [--report-only]

`make held-places` runs 4,000 addresses for 30 s, with a device that answers
at once and with one that takes 2 s, then 9,000 reported only; `make test`
runs a shorter one. The hub and this script need an open file for each
address: the script raises its limit, which the hub inherits, and says what
to do when it may not.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.x.y.z.
"""

import argparse
import os
import selectors
import shutil
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import (LOOPBACK, HubProcess, Problems, client_hello, close_all, honest_tries,  # noqa: E402
                        isolated_folder, raise_descriptor_limit, report, watch_closing)

HONEST_HOST = "127.3.0.1"
HONEST_EVERY = 0.5


def address(index):
    return f"127.2.{index // 250}.{index % 250 + 1}"


class Holders:
    """One stalled hello per address, opened again whenever the hub closes it."""

    def __init__(self, port, addresses):
        self.port = port
        self.hello = client_hello()
        self.selector = selectors.DefaultSelector()
        self.reopened = 0
        self.failed = 0
        for index in range(addresses):
            self.open(index)

    def open(self, index):
        try:
            raw = socket.create_connection((LOOPBACK, self.port), timeout=10, source_address=(address(index), 0))
            raw.sendall(self.hello)
            raw.setblocking(False)
            self.selector.register(raw, selectors.EVENT_READ, index)
        except OSError:
            self.failed += 1

    def serve(self, until):
        watch_closing(self.selector, until, on_closed=self.reopen)

    def reopen(self, index):
        self.reopened += 1
        self.open(index)

    def close(self):
        close_all(self.selector)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--addresses", type=int, default=4000)
    parser.add_argument("--seconds", type=float, default=30.0, help="how long the honest device keeps trying")
    parser.add_argument("--honest-limit", type=float, default=5.0, help="seconds an honest handshake may take")
    parser.add_argument("--honest-answer-after", type=float, default=0.0,
                        help="seconds the honest device takes to answer the server's flight")
    parser.add_argument("--report-only", action="store_true", help="report the honest waits, assert nothing on them")
    arguments = parser.parse_args()
    needed = arguments.addresses + 64
    limit = raise_descriptor_limit(needed)
    if needed > limit:
        print(f"held places: {arguments.addresses} connections need {needed} open files, and only {limit} are "
              f"allowed: raise the hard limit first (`ulimit -Hn {needed}` as root, or run as root)")
        return 1
    folder = isolated_folder("dovel-held-places-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    problems = Problems()
    figures = {"addresses": arguments.addresses, "honestAnswerAfter": arguments.honest_answer_after}
    holders = None
    try:
        began = time.monotonic()
        cpu_began = hub.cpu_seconds()
        holders = Holders(hub.device_port, arguments.addresses)
        figures["openingSeconds"] = round(time.monotonic() - began, 1)
        took, errors = [], []
        until = time.monotonic() + arguments.seconds
        honest = threading.Thread(target=honest_tries, args=(hub, HONEST_HOST, until, took, errors, HONEST_EVERY,
                                                                 arguments.honest_answer_after))
        honest.start()
        holders.serve(until)
        # The last try may still be waiting for its place.
        honest.join(timeout=120)
        holders.serve(time.monotonic())
        figures.update({"honestTries": len(took), "honestFailed": len(errors),
                        "honestMaxSeconds": round(max(took, default=0), 2),
                        "honestMedianSeconds": round(statistics.median(took), 2) if took else None,
                        "reopened": holders.reopened, "couldNotConnect": holders.failed,
                        # What the held places cost the hub: a share of one core, and its peak memory.
                        "cpuShare": round((hub.cpu_seconds() - cpu_began) / (time.monotonic() - began), 2),
                        "peakMiB": hub.peak_rss_kib() // 1024})
        problems.expect(bool(took), "the honest device never got through")
        problems.expect(holders.failed == 0, f"{holders.failed} stalled connections could not connect")
        if not arguments.report_only:
            problems.extend(f"an honest handshake failed {error}" for error in errors[:5])
            slow = [seconds for seconds in took if seconds >= arguments.honest_limit]
            problems.expect(not slow, f"{len(slow)} of {len(took)} honest handshakes took "
                                      f"{arguments.honest_limit:g} s or more (the longest {max(took, default=0):.1f} s)")
        problems.expect(hub.alive(), "the hub died")
    finally:
        if holders:
            holders.close()
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("held places", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
