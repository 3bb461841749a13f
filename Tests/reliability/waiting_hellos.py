#!/usr/bin/env python3
"""Whole big ClientHellos waiting for a handshake place, against
dovel-hub-fixture: from each of A loopback addresses (127.0.0.x stands for
another host), C connections each send a whole valid ClientHello of about
SIZE bytes and then nothing. Until the handshake reads it, a hello waits in
the hub's socket, in the host's TCP memory; once read, it stays in the
handshake's state in the hub. Both are bounded: while the storm lasts, the
hub's own sockets must hold under 64 MiB unread (their receive queues,
/proc/net/tcp, those not accepted yet included; the host's whole TCP
memory, /proc/net/sockstat, is reported beside it), the storm must add
under 64 MB to the hub's resident memory, and an honest device from
another address must complete its handshake within the limit every time
it tries, twice a second.

  waiting_hellos.py --fixture PATH [--addresses 20] [--connections 128]
                    [--hello-bytes 100000] [--seconds 10] [--honest-limit 5]
                    [--no-memory-bounds]

`make waiting-hellos` runs the sizes above; `make test` a smaller storm.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.0.x.y.
"""

import argparse
import os
import shutil
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import (LOOPBACK, HubProcess, Problems, big_client_hello, honest_tries,  # noqa: E402
                        hub_queued_kib, isolated_folder, raise_descriptor_limit, report)

HONEST_HOST = "127.0.1.1"
HONEST_EVERY = 0.5
LIMIT_KIB = 64 * 1024  # what the hub's sockets may hold unread, and what the storm may add to the hub
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def tcp_memory_kib():
    """The host's TCP memory, from /proc/net/sockstat (pages)."""
    with open("/proc/net/sockstat") as sockstat:
        for line in sockstat:
            if line.startswith("TCP:"):
                fields = line.split()
                return int(fields[fields.index("mem") + 1]) * PAGE_KIB
    return 0


def storm(port, address, connections, hello, sockets, failures):
    """Opens `connections` from `address`, each sending the whole `hello`."""
    for _ in range(connections):
        try:
            raw = socket.create_connection((LOOPBACK, port), timeout=10, source_address=(address, 0))
            sockets.append(raw)
            raw.sendall(hello)
        except OSError:
            failures.append(address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--addresses", type=int, default=20)
    parser.add_argument("--connections", type=int, default=128, help="per address")
    parser.add_argument("--hello-bytes", type=int, default=100_000)
    parser.add_argument("--seconds", type=float, default=10.0, help="how long the storm is watched")
    parser.add_argument("--honest-limit", type=float, default=5.0, help="seconds an honest handshake may take")
    parser.add_argument("--no-memory-bounds", dest="memory_bounds", action="store_false",
                        help="report memory, assert nothing")
    arguments = parser.parse_args()
    total = arguments.addresses * arguments.connections
    limit = raise_descriptor_limit()
    if total + 64 > limit:
        print(f"waiting hellos: {total} connections need more than the {limit} open files allowed")
        return 1
    folder = isolated_folder("dovel-waiting-hellos-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    problems = Problems()
    figures = {"connections": total, "helloBytes": arguments.hello_bytes}
    sockets, failures = [], []
    try:
        hello = big_client_hello(arguments.hello_bytes)
        time.sleep(0.5)
        idle_kib, tcp_before_kib = hub.rss_kib(), tcp_memory_kib()
        peaks = {"hubKiB": idle_kib, "tcpKiB": tcp_before_kib, "queuesKiB": 0}
        until = time.monotonic() + arguments.seconds
        took, errors = [], []
        honest = threading.Thread(target=honest_tries, args=(hub, HONEST_HOST, until, took, errors, HONEST_EVERY))
        honest.start()
        openers = [threading.Thread(target=storm, args=(hub.device_port, f"127.0.0.{2 + index}",
                                                        arguments.connections, hello, sockets, failures))
                   for index in range(arguments.addresses)]
        for opener in openers:
            opener.start()
        while time.monotonic() < until:
            peaks["hubKiB"] = max(peaks["hubKiB"], hub.rss_kib())
            peaks["tcpKiB"] = max(peaks["tcpKiB"], tcp_memory_kib())
            peaks["queuesKiB"] = max(peaks["queuesKiB"], hub_queued_kib(hub.device_port))
            time.sleep(0.05)
        for opener in openers:
            opener.join(timeout=60)
        honest.join(timeout=120)
        hub_added, tcp_added = peaks["hubKiB"] - idle_kib, peaks["tcpKiB"] - tcp_before_kib
        figures.update({"hubAddedKiB": hub_added, "hostTcpAddedKiB": tcp_added,
                        "hubQueuedPeakKiB": peaks["queuesKiB"], "couldNotSend": len(failures),
                        "honestTries": len(took), "honestFailed": len(errors),
                        "honestMaxSeconds": round(max(took, default=0), 2)})
        problems.expect(bool(took), "the honest device never got through")
        problems.extend(f"an honest handshake failed {error}" for error in errors[:5])
        slow = [seconds for seconds in took if seconds >= arguments.honest_limit]
        problems.expect(not slow, f"{len(slow)} of {len(took)} honest handshakes took {arguments.honest_limit:g} s "
                                  f"or more (the longest {max(took, default=0):.1f} s)")
        if arguments.memory_bounds:
            problems.expect(peaks["queuesKiB"] < LIMIT_KIB,
                            f"the hub's sockets held {peaks['queuesKiB'] // 1024} MiB unread")
            problems.expect(hub_added < LIMIT_KIB, f"the storm added {hub_added // 1024} MiB to the hub")
        problems.expect(hub.alive(), "the hub died")
    finally:
        for raw in sockets:
            raw.close()
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("waiting hellos", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
