#!/usr/bin/env python3
"""When dovel-hub-fixture gives a burst's memory back while connections keep
coming and going, checked from outside.

Each round opens CONNECTIONS TLS connections from ADDRESSES loopback
addresses, each sending a whole ClientHello and then nothing (so that the
hub holds TLS state for many of them), waits until the hub holds them all,
then closes them. From the storm's start
until TRICKLE seconds after the hub has let the last one go, one plain
connection is opened and closed every EVERY seconds from another address,
as devices that poll do: a connection ends more often than the hub's quiet
time (3 s), so the hub never sees a pause. Within SETTLE seconds of the
storm's end, while the trickle goes on, the hub's resident memory must be
back within 20 MB of its idle size. The storm's peak is sampled while the
hub holds it.

  memory_return.py --fixture PATH [--connections 3000] [--addresses 100] [--rounds 1]
                   [--every 2.0] [--trickle 20] [--settle 10] [--no-memory-bounds]

The hub gives memory back at most once per spacing (a minute unless told):
rounds come closer together than that, so the script shortens it.
`make memory-return` runs the sizes above for three rounds; `make test` one.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.x.y.
"""

import argparse
import os
import selectors
import shutil
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import (LOOPBACK, HubProcess, Problems, client_hello, isolated_folder, raise_descriptor_limit,
                        report, wait_until)  # noqa: E402

SETTLED_LIMIT_KIB = 20 * 1024
SPACING_MS = 5000
TRICKLE_HOST = "127.0.1.1"  # outside the storm's addresses
# Descriptors the hub may open besides its connections once it is busy (its
# loops' own, a log).
DESCRIPTOR_SLACK = 64
WARM_UP_CONNECTIONS = 32  # fewer than the hub's burst (64): no return follows


def open_descriptors(hub):
    return len(os.listdir(f"/proc/{hub.pid}/fd"))


def closed_by_hub(selector):
    """How many of the sockets in `selector` the hub has closed, without waiting."""
    closed = 0
    for key, _ in selector.select(timeout=0):
        try:
            closed += key.fileobj.recv(1, socket.MSG_PEEK) == b""
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
    return closed


class PeakSampler(threading.Thread):
    """The hub's largest resident memory, sampled until stopped."""

    def __init__(self, hub):
        super().__init__(daemon=True)
        self.hub = hub
        self.peak = 0
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.is_set():
            try:
                self.peak = max(self.peak, self.hub.rss_kib())
            except (OSError, RuntimeError):
                return
            self.stopped.wait(0.05)

    def stop(self):
        self.stopped.set()
        self.join(timeout=10)
        return self.peak


class Trickle(threading.Thread):
    """One plain connection opened and closed every `every` seconds until
    stopped (at most 10 minutes)."""

    def __init__(self, port, every):
        super().__init__(daemon=True)
        self.port, self.every = port, every
        self.stopped = threading.Event()
        self.count = 0
        self.failures = 0

    def run(self):
        end = time.monotonic() + 600
        while not self.stopped.wait(self.every) and time.monotonic() < end:
            try:
                socket.create_connection((LOOPBACK, self.port), timeout=10,
                                         source_address=(TRICKLE_HOST, 0)).close()
                self.count += 1
            except OSError:
                self.failures += 1

    def stop(self):
        self.stopped.set()
        self.join(timeout=30)


def storm(hub, arguments, number, idle_kib, idle_descriptors, problems):
    trickle = Trickle(hub.device_port, arguments.every)
    trickle.start()
    held, refused = [], 0
    hello = client_hello()
    sampler = PeakSampler(hub)
    sampler.start()
    selector = selectors.DefaultSelector()
    try:
        for index in range(arguments.connections):
            source = f"127.0.2.{1 + index % arguments.addresses}"
            try:
                raw = socket.create_connection((LOOPBACK, hub.device_port), timeout=10, source_address=(source, 0))
                raw.sendall(hello)
                raw.setblocking(False)
                selector.register(raw, selectors.EVENT_READ)
                held.append(raw)
            except OSError:
                refused += 1
        # The hub holds the storm once it has a descriptor for each connection
        # it has not closed already (held places give way while others wait).
        wait_until(lambda: open_descriptors(hub) >= idle_descriptors + len(held) - closed_by_hub(selector),
                   limit=10, step=0.1)
    finally:
        peak = sampler.stop()
        selector.close()
        for raw in held:
            raw.close()
    let_go = wait_until(lambda: open_descriptors(hub) <= idle_descriptors + DESCRIPTOR_SLACK, limit=30, step=0.05)
    ended = time.monotonic()
    settled = wait_until(lambda: hub.rss_kib() <= idle_kib + SETTLED_LIMIT_KIB, limit=arguments.settle, step=0.2)
    seconds = round(time.monotonic() - ended, 1)
    after = hub.rss_kib()
    trickled = trickle.count
    # The trickle goes on well past the settling time before it stops.
    time.sleep(max(0.0, ended + arguments.trickle - time.monotonic()))
    trickle.stop()
    problems.expect(refused == 0, f"round {number}: {refused} storm connections could not connect")
    problems.expect(let_go, f"round {number}: the hub still held the storm's connections 30 s after they closed")
    problems.expect(trickle.failures == 0, f"round {number}: {trickle.failures} trickle connections failed")
    problems.expect(trickled >= 2, f"round {number}: the trickle made only {trickled} connections")
    if arguments.memory_bounds:
        problems.expect(settled, f"round {number}: {arguments.settle:.0f} s after the storm, with connections still "
                                 f"coming and going, the hub kept {after // 1024} MiB "
                                 f"(idle: {idle_kib // 1024} MiB, peak: {peak // 1024} MiB)")
    return {"peakKiB": peak, "afterKiB": after, "seconds": seconds, "trickled": trickle.count}


def warm_up(hub):
    """A few hellos, fewer than a burst, so that the idle size is that of a hub
    that has served: its loops' heaps and the TLS library are set up."""
    hello = client_hello()
    held = [socket.create_connection((LOOPBACK, hub.device_port), timeout=10, source_address=(TRICKLE_HOST, 0))
            for _ in range(WARM_UP_CONNECTIONS)]
    for raw in held:
        raw.sendall(hello)
    time.sleep(0.5)
    for raw in held:
        raw.close()
    time.sleep(1.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--connections", type=int, default=3000)
    parser.add_argument("--addresses", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--every", type=float, default=2.0, help="seconds between two trickle connections")
    parser.add_argument("--trickle", type=float, default=20.0, help="seconds the trickle goes on after the storm")
    parser.add_argument("--settle", type=float, default=10.0, help="seconds the memory may take to go back")
    parser.add_argument("--no-memory-bounds", dest="memory_bounds", action="store_false",
                        help="report memory, assert nothing")
    arguments = parser.parse_args()
    limit = raise_descriptor_limit()
    if arguments.connections + 64 > limit:
        print(f"memory return: the storm needs more than the {limit} open files allowed")
        return 1
    folder = isolated_folder("dovel-memory-return-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"),
                     options=["--memory-return-spacing-ms", str(SPACING_MS)])
    problems = Problems()
    rounds = []
    try:
        warm_up(hub)
        idle_kib = hub.rss_kib()
        idle_descriptors = open_descriptors(hub)
        for number in range(1, arguments.rounds + 1):
            if number > 1:
                time.sleep(SPACING_MS / 1000)
            rounds.append(storm(hub, arguments, number, idle_kib, idle_descriptors, problems))
        problems.expect(hub.alive(), "the hub died")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("memory return", problems, {"idleKiB": idle_kib, "rounds": rounds})


if __name__ == "__main__":
    sys.exit(main())
