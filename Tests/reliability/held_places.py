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
gives way when its peer has made no step of the handshake for 2.5 s since
the server's flight (a slow device answers within 2 s), so the honest wait
grows by about 2.5 s for every 1,024 addresses ahead of it, not the place's
whole deadline.

The holders may also be of two other kinds (--holders):

  drip   after the server's flight, one byte a second that ends no message
         (a record header, then its body): bytes are no step, so a drip
         holds its place no longer than silence does;
  light  9 bytes of a hello announcing 9 bytes less than the honest one's,
         then nothing: their claims fill the hub's budget of unfinished
         hellos (16 MiB: some 9,000 of them), and the honest hello, bigger
         than each, takes the room of the oldest.

The honest hello may be large (--honest-hello large: a long list of offered
protocols, 1,859 bytes, as a post-quantum key share makes it) and come
in two writes, the first a segment's worth, SPLIT ms apart, as a resent
segment on Wi-Fi does (--honest-split-ms).

  held_places.py --fixture PATH [--addresses 4000] [--seconds 30] [--holders whole|drip|light]
                 [--honest-answer-after ANSWER] [--honest-hello small|large] [--honest-split-ms SPLIT]
                 [--honest-limit 5] [--report-only]

`make held-places` runs 4,000 addresses for 30 s, with a device that answers
at once, with one that takes 2 s and beside drips, then 9,000 reported
only, then 10,000 light ones beside a large hello, whole and split; `make
test` runs a shorter one. It measures waits, so it needs a quiet machine. The hub
and this script need an open file for each address: the script raises its
limit, which the hub inherits, and says what to do when it may not.

Standard library only; every loop is bounded in count and time; all traffic
goes to 127.x.y.z.
"""

import argparse
import os
import selectors
import shutil
import socket
import ssl
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import (LOOPBACK, HubProcess, Problems, client_hello, close_all, honest_handshake,  # noqa: E402
                        honest_tries, isolated_folder, raise_descriptor_limit, report, watch_closing)

HONEST_HOST = "127.3.0.1"
HONEST_EVERY = 0.5
SEGMENT = 1448
# What a drip sends after the server's flight, a byte a second: the header
# of a 16 KiB record, then its body.
DRIP = b"\x17\x03\x03\x40\x00" + b"d" * 16384


def address(index):
    return f"127.2.{index // 250}.{index % 250 + 1}"


def large_context():
    """A client whose hello offers a long list of protocols, which the hub
    ignores: 1,859 bytes in all, as a post-quantum key share makes it."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.set_alpn_protocols([chr(ord("a") + i) * 200 for i in range(7)] + ["h" * 178])
    return context


def large_hello_size():
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = large_context().wrap_bio(incoming, outgoing)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return len(outgoing.read())


def light_hello(announced):
    """The first 9 bytes of a hello in one record, `announced` bytes in all."""
    record = announced - 5
    return b"\x16\x03\x01" + record.to_bytes(2, "big") + b"\x01" + (record - 4).to_bytes(3, "big")


class SplitSocket:
    """A socket whose first write goes out as a segment's worth, then the
    rest `pause` seconds later, as a segment resent on Wi-Fi comes."""

    def __init__(self, raw, pause):
        self.raw = raw
        self.pause = pause
        self.first = True

    def sendall(self, data):
        if self.first and len(data) > SEGMENT:
            self.raw.sendall(data[:SEGMENT])
            time.sleep(self.pause)
            data = data[SEGMENT:]
        self.first = False
        self.raw.sendall(data)

    def recv(self, size):
        return self.raw.recv(size)


def honest_large_tries(hub, until, took, errors, answer_after, split):
    """As honest_tries, with the large hello, its first flight split `split` seconds apart when given."""
    while time.monotonic() < until:
        began = time.monotonic()
        try:
            with socket.create_connection((LOOPBACK, hub.device_port), timeout=60,
                                          source_address=(HONEST_HOST, 0)) as raw:
                raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                peer = SplitSocket(raw, split) if split is not None else raw
                honest_handshake(peer, answer_after, large_context())
                took.append(time.monotonic() - began)
        except OSError as error:
            errors.append(f"after {time.monotonic() - began:.1f} s: {error!r}")
        time.sleep(max(0.0, began + HONEST_EVERY - time.monotonic()))


class Holders:
    """One stalled hello per address, opened again whenever the hub closes
    it; a drip sends a byte a second once the server's flight came."""

    def __init__(self, port, addresses, kind, light_bytes):
        self.port = port
        self.hello = light_hello(light_bytes) if kind == "light" else client_hello()
        self.drips = kind == "drip"
        self.dripped = {}  # socket: bytes of DRIP sent, once the server's flight came
        self.dripped_at = time.monotonic()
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
        if self.drips:
            watch_closing(self.selector, until, on_closed=self.reopen, on_tick=self.drip, on_data=self.heard)
        else:
            watch_closing(self.selector, until, on_closed=self.reopen)

    def heard(self, raw):
        self.dripped.setdefault(raw, 0)

    def drip(self):
        if time.monotonic() - self.dripped_at < 1.0:
            return
        self.dripped_at = time.monotonic()
        for raw, sent in list(self.dripped.items()):
            if raw.fileno() == -1:  # the hub closed it, and it was opened anew
                del self.dripped[raw]
                continue
            try:
                raw.send(DRIP[sent:sent + 1])
                self.dripped[raw] = sent + 1
            except OSError:
                pass  # the hub closed it: the next look reopens it

    def reopen(self, index):
        self.reopened += 1
        self.open(index)

    def close(self):
        self.dripped.clear()
        close_all(self.selector)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--addresses", type=int, default=4000)
    parser.add_argument("--seconds", type=float, default=30.0, help="how long the honest device keeps trying")
    parser.add_argument("--honest-limit", type=float, default=5.0, help="seconds an honest handshake may take")
    parser.add_argument("--honest-answer-after", type=float, default=0.0,
                        help="seconds the honest device takes to answer the server's flight")
    parser.add_argument("--holders", choices=("whole", "drip", "light"), default="whole",
                        help="what each address sends: a whole hello, then nothing or a byte a second after the "
                             "server's flight; or the start of a hello a little smaller than the honest one")
    parser.add_argument("--honest-hello", choices=("small", "large"), default="small")
    parser.add_argument("--honest-split-ms", type=float,
                        help="the honest hello in two writes, the first a segment's worth, this far apart")
    parser.add_argument("--report-only", action="store_true", help="report the honest waits, assert nothing on them")
    arguments = parser.parse_args()
    large = arguments.honest_hello == "large" or arguments.honest_split_ms is not None
    honest_size = large_hello_size() if large else len(client_hello())
    needed = arguments.addresses + 64
    limit = raise_descriptor_limit(needed)
    if needed > limit:
        print(f"held places: {arguments.addresses} connections need {needed} open files, and only {limit} are "
              f"allowed: raise the hard limit first (`ulimit -Hn {needed}` as root, or run as root)")
        return 1
    folder = isolated_folder("dovel-held-places-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    problems = Problems()
    figures = {"addresses": arguments.addresses, "holders": arguments.holders, "honestHelloBytes": honest_size,
               "honestSplitMs": arguments.honest_split_ms, "honestAnswerAfter": arguments.honest_answer_after}
    holders = None
    try:
        began = time.monotonic()
        cpu_began = hub.cpu_seconds()
        holders = Holders(hub.device_port, arguments.addresses, arguments.holders, honest_size - 9)
        figures["openingSeconds"] = round(time.monotonic() - began, 1)
        took, errors = [], []
        until = time.monotonic() + arguments.seconds
        if large:
            split = arguments.honest_split_ms / 1000 if arguments.honest_split_ms is not None else None
            honest = threading.Thread(target=honest_large_tries, args=(hub, until, took, errors,
                                                                       arguments.honest_answer_after, split))
        else:
            honest = threading.Thread(target=honest_tries, args=(hub, HONEST_HOST, until, took, errors,
                                                                     HONEST_EVERY, arguments.honest_answer_after))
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
