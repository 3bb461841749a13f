#!/usr/bin/env python3
"""The relay uplink under a slow, stalled and silent relay, against
dovel-hub-fixture with a relay of our own (relaywire.py).

A paired device asks through the relay for a record page of about
--records x --record-kib KiB:
- slow: the relay reads at --rate bytes a second; the answer must come
  whole and in order, in frames of bounded size, and the link must stay up
  however long it takes;
- pause: the relay reads at --pause-rate and stops reading for --pause
  seconds (less than the write time-out) once the answer flows; the link
  must stay up and the answer come whole;
- crowd: while the page crawls at --rate, --pushes data pushes must reach
  a relayed event stream and short answers come while the page still
  crawls, within half its crossing time (on a quiet machine: pushes within
  --push-bound seconds, short answers behind a piece of the page per
  frame); a cancel of the page must let at most about one piece more cross
  (--cancel-bytes);
- bad frame: while such an answer is under way, the relay writes a frame
  that breaks the protocol; the hub must give the link up before the answer
  is over, within its close bounds (the close and the teardown, 2 s each)
  and the time the close frame waits behind the data already in the
  socket, not at the write time-out (twice that by default), report it
  down and reconnect;
- stalled: the relay reads nothing after greeting; --answers of these
  requests at once must add at most --memory-mib to the hub, the link must
  be dropped by twice the write time-out of 10 s (12 s on a quiet
  machine), and the hub must come back within a few MB (--settle-mib) of
  where it was once the link is gone;
- ping: the relay reads on but leaves the hub's ping (30 s after the link
  opens) unanswered and closes TCP 0.2 s after it; the hub must report the
  link down well before the pong time-out (about a second on a quiet
  machine) and reconnect, --pings times;
- cancel: the relay cancels a sealed event stream once its first event has
  come, as it does when the device goes away; the hub must seal no second
  head and no request id and counter twice (two plaintexts under one nonce
  would give the relay the session's key);
- side by side: for each count of --side-by-side, that many pages at once
  through the relay reading as fast as it can, with a short answer asked
  for once they flow: every page must come whole, none refused busy, at no
  less than 500 kB/s together, and the short answer within 0.3 s on a
  quiet machine;
- values: values holding U+2028, U+2029 and U+0085 raw, and one at the
  body limit, pushed while a relayed and a LAN data stream follow the
  widget: each must reach both, equal (relayvalues.py);
- paced: behind a relay reading --paced-rate, pages at once from one device
  (each count of --paced) and another device's page a second later, then
  two devices' pages with a third device's short GETs beside them: every
  page whole, none busy, the short GETs within 0.3 s on a quiet machine;
- cancel loop: one device asks for the page and cancels 50 ms later, that
  many at a time (each width of --cancel-loop), for --loop-seconds; another
  device's GETs and pages beside it must all be answered 200, and the hub
  must hold fewer device-port connections from 127.0.0.1 than its places
  for one address (relaypressure.py).
- sessionless flood: sealed requests naming no session and handshakes of a
  device that is not paired, at each of --flood-rates a second (0: as fast
  as the relay sends), beside another device's ten GETs: each answered 200
  in time, every frame of the flood answered, the link kept
  (relaypressure.py).
- hello flood: hellos that do not authenticate (a device not paired, and a
  paired device's id with a wrong MAC) at each of --hello-rates a second,
  while that paired device makes ten handshakes: each answered 200 in time,
  every hello answered, the link kept (relaypressure.py).
- control held, bare opens, control churn: another device's GETs beside
  64 control channels one device holds, beside 64 opens nobody
  establishes, and beside control channels opened --churn-width at a time
  and each closed 10 ms after its establish frame, for --loop-seconds:
  every GET answered 200, with the times, the machine's load and the hub's
  CPU (relaycontrol.py).
- control return: --return-devices devices churn control channels from 4
  loops each for --return-seconds; the hub's threads, descriptors and
  memory must come back near where they were soon after (relaycontrol.py).
- held reader: while the uplink's reader waits on the pairing lock (a
  large pairings.json rewritten over the LAN in a loop), the relay floods
  empty frames; the hub's memory must grow by at most --held-mib, the
  hellos ahead of the flood must be answered and the link kept, on a hub
  of its own (relayheld.py).

  relay_uplink.py --fixture PATH [--records 9] [--record-kib 868]
                  [--rate 250000] [--pause 8] [--pause-rate 250000]
                  [--pushes 5] [--push-bound 1.0] [--cancel-bytes N]
                  [--answers 16] [--memory-mib 180] [--settle-mib 24]
                  [--pings 2] [--side-by-side 2,3,8] [--paced 6,16]
                  [--paced-rate 2000000] [--cancel-loop 4,16]
                  [--loop-seconds 30] [--churn-width 32]
                  [--return-devices 1] [--return-seconds 30]
                  [--flood-rates 11000,0] [--hello-rates 200,2000]
                  [--held-devices 5000] [--held-hellos 200]
                  [--held-seconds 15] [--held-mib 48]
                  [--checks slow,pause,...]
                  [--no-memory-bounds]
                  [--quiet-machine-bounds]

Every time is printed. By default a bound on time is a deadline: the time-out
the check is about (the write, close or pong time-out, the back-off, the
page's own crossing time) with wide room, so that the check holds on a
machine loaded far past its cores. --quiet-machine-bounds asserts instead the
figures a quiet machine reaches (the push bound, the close bounds plus a
second and a half, the write time-out plus 2 s).

The full check (`make relay-uplink`, on a quiet machine) runs the numbers
above with the quiet machine's bounds, and a 4 MB page at 100 kB/s;
`make test` runs a smaller page at a rate that still takes longer than the
write time-out, four stalled answers and one ping, with deadlines.
Needs python3-cryptography (without it the run says so and exits 77, a
skip to ctest); all traffic goes to 127.0.0.1.
"""

import argparse
import contextlib
import base64
import json
import os
import shutil
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import Problems, isolated_folder, report  # noqa: E402
from recordpages import fill_page  # noqa: E402

# ctest reports this exit as a skip.
SKIPPED = 77
try:
    from relaywire import Relay, RelayedDevice, RelayedHub, frames_of, hub_id, new_secret, sealed_headers  # noqa: E402
    from relaycontrol import (check_bare_opens, check_control_churn, check_control_held,  # noqa: E402
                              check_control_return)
    from relaypressure import (check_cancel_loop, check_hello_flood, check_paced, check_sessionless_flood,  # noqa: E402
                               timed_get)
    from relayheld import check_held_reader  # noqa: E402
    from relayvalues import check_values  # noqa: E402
except ModuleNotFoundError as missing:
    if (missing.name or "").split(".")[0] != "cryptography":
        raise
    print("relay uplink skipped: the device's half of the relay crypto needs Python's cryptography package "
          "(python3-cryptography; scripts/setup installs it)")
    sys.exit(SKIPPED)

WRITE_TIMEOUT = 10.0
CLOSE_TIMEOUT = 2.0
PING_INTERVAL = 30.0
PONG_TIMEOUT = 30.0
MAX_BACKOFF = 30.0
# Room for a quiet machine's noise in its bounds on time.
SLACK = 1.5
# The largest sealed piece of an answer, and the frame that carries it.
PIECE = 64 * 1024
FRAME_BOUND = PIECE * 4 // 3 + 256
# What may still cross after a cancel: the piece under way and the next.
CANCEL_BYTES = 2 * FRAME_BOUND
# The least rate at which pages side by side must cross a relay that reads
# freely, whatever else the machine runs.
SIDE_BY_SIDE_RATE = 500_000
OPEN_WINDOW = 4 << 20  # a receive buffer that never fills here
CHECKS = ("slow", "pause", "crowd", "bad-frame", "stalled", "cancel-event", "ping", "alone", "burst", "hold",
          "streamed-pages", "side-by-side", "values", "paced", "cancel-loop", "sessionless-flood", "hello-flood", "control-held",
          "bare-opens", "control-churn", "control-return", "held-reader")
# How the accept header of a data stream's request may be spelt.
ACCEPT_SPELLINGS = {
    "absent": {},
    "Accept": {"Accept": "text/event-stream"},
    "parameters": {"accept": "text/event-stream; charset=utf-8"},
    "accept": {"accept": "text/event-stream"},
}
# The uplink's streams at once, and one device's share of them.
MAX_STREAMS = 64
DEVICE_SHARE = MAX_STREAMS // 4


class Bounds:
    """The bound on each time a check asserts: a quiet machine's figure, or
    by default a deadline that only a fault passes, however loaded the
    machine."""

    def __init__(self, quiet_machine):
        self.quiet_machine = quiet_machine

    def pick(self, quiet, deadline):
        return quiet if self.quiet_machine else deadline


class Setup:
    def __init__(self, fixture, folder, args, problems):
        self.secret = new_secret()
        self.relay = Relay(self.secret)
        self.hub = RelayedHub(fixture, folder, self.relay.url, self.secret)
        self.uplink = self.relay.next_uplink()
        problems.expect(self.hub.wait_change(True, 30) is not None, "the hub never reported the relay up")
        self.page = fill_page(self.hub, args.records, args.record_kib, problems)
        status, answer = self.hub.admin("POST", "/admin/publish", {"name": "Pushes", "html": "<p>pushes</p>"})
        problems.expect(status == 200, f"the pushes' widget was published with {status}")
        self.pushes = answer["id"] if status == 200 else ""
        self.device = RelayedDevice("device-far", pair_device(self.hub, "device-far"), hub_id(self.secret))
        self.device.handshake(self.uplink)
        self.expected = args.records * args.record_kib * 1024

    def reconnected(self, mode, limit):
        self.relay.next_mode = mode
        # The device's relay session outlives the link: no new handshake.
        uplink = self.relay.next_uplink(limit)
        if uplink is not None:
            self.uplink = uplink
        return uplink

    def relink(self, mode):
        """Drops the link and waits for the hub to come back to a relay in
        `mode`; False when it did not."""
        self.uplink.drop()
        self.hub.wait_change(False, 10)
        if self.reconnected(mode, 30) is None:
            return False
        return self.hub.wait_change(True, 10) is not None

    def stop(self):
        self.hub.stop()
        self.relay.close()


def check_slow(setup, args, problems, figures):
    setup.relay.next_mode = args.rate
    setup.uplink.drop()
    if setup.hub.wait_change(False, 10) is None or setup.reconnected(args.rate, 30) is None:
        problems.expect(False, "the hub did not come back to the slow relay")
        return
    setup.hub.wait_change(True, 10)
    started = time.monotonic()
    answer = setup.device.get(setup.uplink, setup.page, limit=setup.expected * 2 / args.rate + 60)
    figures["slow answer seconds"] = round(time.monotonic() - started, 1)
    figures["largest frame bytes"] = setup.uplink.largest_message
    problems.expect(answer is not None and answer[0] == 200 and len(answer[1]) >= setup.expected,
                    f"the page over a relay reading {args.rate} B/s came {answer and (answer[0], len(answer[1]))}")
    problems.expect(setup.uplink.largest_message <= FRAME_BOUND,
                    f"a frame of {setup.uplink.largest_message} bytes crossed the relay")
    problems.expect(not setup.hub.changes, f"the link changed while the answer crossed it: {setup.hub.changes}")


def check_bad_frame(setup, args, bounds, problems, figures):
    """The relay breaks the protocol while the hub's answer is under way."""
    answer = setup.device.start(setup.uplink, setup.page)
    problems.expect(answer.wait_event(lambda plain: True, 60) is not None,
                    "the answer before the bad frame never started")
    left = setup.expected - answer.received()
    sent = time.monotonic()
    setup.uplink.send_raw(b"\x83\x00")  # reserved opcode 3
    down = setup.hub.wait_change(False, WRITE_TIMEOUT + 10)
    # The close frame waits for the piece under way and for room in the
    # socket's send buffer, which the slow relay drains (up to about 1 MiB
    # here); the close handshake and the teardown after it are bounded by
    # the close time-out. The write time-out plays no part.
    quiet = 2 * CLOSE_TIMEOUT + (1 << 20) / args.rate + SLACK
    bound = bounds.pick(quiet, 2 * quiet)
    figures["bad frame to down seconds"] = down and round(down - sent, 2)
    problems.expect(down is not None and down - sent <= bound,
                    f"a bad frame during an answer took the link down after {down and down - sent} s "
                    f"(bound {bound:.1f})")
    # A hub that let the answer end first would pass a wide bound: with more
    # left than the sockets' buffers hold, the answer must have been cut.
    if left > 2 << 20:
        problems.expect(answer.received() < setup.expected,
                        "the link went down only after the whole answer had crossed it")
    problems.expect(setup.reconnected("read", 30) is not None, "the hub did not reconnect after the bad frame")
    setup.hub.wait_change(True, 10)


def check_paused(setup, args, problems, figures):
    """The relay reads at --pause-rate and stops reading for --pause
    seconds (less than the write time-out) once the answer is under way."""
    if not setup.relink(args.pause_rate):
        problems.expect(False, "the hub did not come back to the pausing relay")
        return
    started = time.monotonic()
    answer = setup.device.start(setup.uplink, setup.page)
    if answer.wait_event(lambda plain: True, 60) is None:
        problems.expect(False, "the answer over the pausing relay never started")
        return
    setup.uplink.pause(args.pause)
    answer.ended.wait(setup.expected * 2 / args.pause_rate + args.pause + 60)
    figures["paused answer seconds"] = round(time.monotonic() - started, 1)
    problems.expect(answer.opener.done and answer.received() >= setup.expected,
                    f"the page over a relay pausing {args.pause} s ended after {answer.received()} bytes "
                    f"({answer.problem or 'no fin'})")
    down = setup.hub.wait_change(False, 0.1)
    problems.expect(down is None, f"the link went down {down and round(down - started, 1)} s into the paused answer")


def check_crowd(setup, args, bounds, problems, figures):
    """While the page crawls over a relay reading --rate, data pushes reach
    a second stream and short answers come, each behind at most a piece or
    two of the page; then a cancel stops the page within about a piece."""
    if not setup.relink(args.rate):
        problems.expect(False, "the hub did not come back to the slow relay")
        return
    events = setup.device.start(setup.uplink, f"/api/data/{setup.pushes}/stream", accept="text/event-stream")
    problems.expect(events.started.wait(30), "the relayed data stream did not start")
    page = setup.device.start(setup.uplink, setup.page)
    problems.expect(page.wait_event(lambda plain: True, 60) is not None, "the page did not start")
    push_waits, short_waits = [], []
    for n in range(args.pushes):
        pushed = time.monotonic()
        status, _ = setup.hub.admin("POST", f"/admin/data/{setup.pushes}", {"push": n})
        marker = f'"push":{n}'.encode()
        came = events.wait_event(lambda plain: marker in plain.replace(b" ", b""), 30)
        push_waits.append(came and round(came - pushed, 2))
        asked = time.monotonic()
        short = setup.device.get(setup.uplink, f"/api/data/{setup.pushes}", 30)
        short_waits.append(round(time.monotonic() - asked, 2) if short and short[0] == 200 else None)
    crawled = page.received()
    cancelled = page.cancel()
    page.ended.wait(30)
    after = sum(size for when, size in page.pieces if when > cancelled)
    figures["pushes during the page, seconds"] = push_waits
    figures["short answers during the page, seconds"] = short_waits
    figures["page bytes after its cancel"] = after
    # With the page still crawling after them, each came beside it, not
    # behind what was left of it; the deadline is half the page's crossing
    # time (its pieces cross as base64).
    problems.expect(crawled < setup.expected, "the page was over before the pushes were: too fast to tell")
    deadline = setup.expected * 4 / 3 / args.rate / 2
    push_bound = bounds.pick(args.push_bound, deadline)
    problems.expect(all(wait is not None and wait <= push_bound for wait in push_waits),
                    f"pushes behind the page came after {push_waits} s (bound {push_bound:.1f})")
    # A short answer is four frames, each behind a piece of the page.
    short_bound = bounds.pick(4 * FRAME_BOUND / args.rate + SLACK, deadline)
    problems.expect(all(wait is not None and wait <= short_bound for wait in short_waits),
                    f"short answers behind the page came after {short_waits} s (bound {short_bound:.1f})")
    problems.expect(after <= args.cancel_bytes,
                    f"the page sent {after} bytes after its cancel (bound {args.cancel_bytes})")
    down = setup.hub.wait_change(False, 0.1)
    problems.expect(down is None, "the link went down while the page crawled")
    events.cancel()


def check_stalled(setup, args, bounds, memory_bounds, problems, figures):
    # The first page read warms the record store's caches; idle is after it.
    setup.uplink.drop()
    setup.hub.wait_change(False, 10)
    setup.reconnected("read", 30)
    setup.hub.wait_change(True, 10)
    answer = setup.device.get(setup.uplink, setup.page, limit=60)
    problems.expect(answer is not None and answer[0] == 200, "the page did not cross a fast relay")
    setup.uplink.drop()
    setup.hub.wait_change(False, 10)
    if setup.reconnected("stall", 30) is None:
        problems.expect(False, "the hub did not come back to the stalling relay")
        return
    setup.hub.wait_change(True, 10)
    time.sleep(1)
    idle = setup.hub.rss_kib()
    asked = time.monotonic()
    for _ in range(args.answers):
        threading.Thread(target=setup.device.get, args=(setup.uplink, setup.page, 60), daemon=True).start()
    peak = idle
    down = None
    while down is None and time.monotonic() - asked < WRITE_TIMEOUT * 3:
        peak = max(peak, setup.hub.rss_kib())
        down = setup.hub.wait_change(False, 0.05)
    figures["idle MB"] = round(idle / 1024, 1)
    figures["stalled answers added MB"] = round((peak - idle) / 1024, 1)
    figures["stall to down seconds"] = down and round(down - asked, 1)
    bound = bounds.pick(WRITE_TIMEOUT + 2, 2 * WRITE_TIMEOUT)
    problems.expect(down is not None and down - asked <= bound,
                    f"a relay that reads nothing was dropped after {down and round(down - asked, 1)} s (bound {bound})")
    problems.expect(setup.reconnected("read", 30) is not None, "the hub did not reconnect after the stall")
    setup.hub.wait_change(True, 10)
    settled = setup.hub.rss_kib()
    # The server's memory return gives the heap back within its spacing of
    # a minute after the last return.
    deadline = time.monotonic() + 70
    while time.monotonic() < deadline and settled - idle > args.settle_mib * 1024:
        time.sleep(0.5)
        settled = setup.hub.rss_kib()
    figures["after the drop, above idle MB"] = round((settled - idle) / 1024, 1)
    if memory_bounds:
        problems.expect(peak - idle <= args.memory_mib * 1024,
                        f"{args.answers} stalled answers added {(peak - idle) / 1024:.0f} MB")
        problems.expect(settled - idle <= args.settle_mib * 1024,
                        f"the hub stayed {(settled - idle) / 1024:.0f} MB above idle after the link was dropped")


def check_ping(setup, bounds, problems, figures):
    """The relay reads on, leaves the ping unanswered and closes 0.2 s after
    it: the hub must see the close, not wait for the pong time-out, and come
    back after its first back-off, not one grown toward the cap."""
    pinged = threading.Event()
    setup.relay.answer_pings = False
    setup.relay.on_ping = lambda when: pinged.set()
    setup.uplink.drop()
    setup.hub.wait_change(False, 10)
    uplink = setup.reconnected("read", 30)
    setup.hub.wait_change(True, 10)
    setup.relay.answer_pings = True
    setup.relay.on_ping = None
    if uplink is None or not pinged.wait(PING_INTERVAL + 15):
        problems.expect(False, "no ping came from the hub")
        return
    time.sleep(0.2)
    setup.relay.accepted.clear()
    closed = time.monotonic()
    uplink.drop()
    down = setup.hub.wait_change(False, 40)
    back = setup.relay.next_uplink(40)
    again = setup.relay.accepted[0][0] if back is not None and setup.relay.accepted else None
    figures.setdefault("ping in flight: down after s", []).append(down and round(down - closed, 2))
    figures.setdefault("ping in flight: reconnected after s", []).append(again and round(again - closed, 2))
    down_bound = bounds.pick(1 + SLACK, PONG_TIMEOUT / 2)
    again_bound = bounds.pick(2 + SLACK, MAX_BACKOFF / 2)
    problems.expect(down is not None and down - closed <= down_bound,
                    f"a link closed with a ping in flight was reported down after {down and down - closed} s "
                    f"(bound {down_bound})")
    problems.expect(again is not None and again - closed <= again_bound,
                    f"a link closed with a ping in flight was reconnected after {again and again - closed} s "
                    f"(bound {again_bound})")
    if back is not None:
        setup.uplink = back
    setup.hub.wait_change(True, 10)


def check_cancel_after_event(setup, problems, figures):
    """The relay cancels an event stream after its first event, as it does
    when the device goes away."""
    status, answer = setup.hub.admin("POST", "/admin/publish", {"name": "Events", "html": "<p>events</p>"})
    problems.expect(status == 200, f"the events' widget was published with {status}")
    widget = answer["id"]
    status, _ = setup.hub.admin("POST", "/admin/data/" + widget, {"temp": 22})
    problems.expect(status == 200, f"the events' data was pushed with {status}")
    stream_id, waiting, req_id = setup.device.open_events(setup.uplink, f"/api/data/{widget}/stream")
    sealed, ended = [], False
    for frame in frames_of(waiting, 30):
        if frame["t"] == "chunk":
            sealed.extend(sealed_headers(base64.b64decode(frame["body"])))
        if len(sealed) >= 2:  # the sealed head and the stored data as the first event
            break
    problems.expect(len(sealed) >= 2, "the event stream's first event never came")
    setup.uplink.send_text(json.dumps({"t": "cancel", "id": stream_id}))
    for frame in frames_of(waiting, 10):
        if frame["t"] == "chunk":
            sealed.extend(sealed_headers(base64.b64decode(frame["body"])))
        if frame["t"] == "end":
            ended = True
            break
    problems.expect(ended, "the cancelled event stream never ended")
    mine = [(kind, counter) for kind, session, req, counter in sealed if req == req_id]
    counters = [counter for _, counter in mine]
    figures["cancelled stream's sealed frames"] = len(mine)
    problems.expect(len(set(counters)) == len(counters), f"a cancelled stream sealed a counter twice: {mine}")
    problems.expect([kind for kind, _ in mine].count(1) == 1, f"a cancelled stream sealed a second head: {mine}")


# --- answers side by side ---------------------------------------------------


def check_side_by_side(setup, args, bounds, problems, figures):
    """For each count of --side-by-side, that many pages at once through
    the relay reading as fast as it can, and a short answer asked for by
    another device once they flow: each page must come whole at the link's
    speed, not at a timer's, and the short answer beside them. The asking
    device's own short request waits its turn behind its pages, and is
    only reported. A page the hub refuses busy is counted, not waited for."""
    # A relay whose window stays open: segments the hub holds back show.
    with open_window(setup.relay):
        pages_side_by_side(setup, args, bounds, problems, figures)


@contextlib.contextmanager
def open_window(relay):
    """Uplinks accepted meanwhile get a receive buffer that never fills here."""
    listener = relay.listener
    before = listener.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF) // 2  # Linux reports it doubled
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, OPEN_WINDOW)
    try:
        yield
    finally:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, before)


def pages_side_by_side(setup, args, bounds, problems, figures):
    for count in args.side_by_side:
        if not setup.relink("read"):
            problems.expect(False, "the hub did not come back to the fast relay")
            return
        other = second_device(setup)
        outcomes = [None] * count

        def fetch(index):
            started = time.monotonic()
            try:
                answer = setup.device.get(setup.uplink, setup.page, 600)
            except RuntimeError:  # cut off: counted as not whole
                answer = None
            outcomes[index] = (answer, time.monotonic() - started)

        threads = [threading.Thread(target=fetch, args=(index,), daemon=True) for index in range(count)]
        began = time.monotonic()
        for thread in threads:
            thread.start()
        time.sleep(0.2)  # the pages flow
        short_seconds, short = timed_get(other, setup.uplink, "/active", 60)
        own = timed_get(setup.device, setup.uplink, "/active", 60)
        # Loopback carries tens of MB a second, a loaded machine's Python
        # device and relay several; segments held on a timer let about
        # 32 KiB through every 200 ms.
        deadline = max(10.0, count * setup.expected / SIDE_BY_SIDE_RATE)
        for thread in threads:
            thread.join(max(0.0, began + deadline - time.monotonic()))
        whole, busy = [], 0
        for outcome in outcomes:
            answer, seconds = outcome or (None, None)
            if answer and answer[0] == 200 and len(answer[1]) >= setup.expected:
                whole.append(seconds)
            elif answer and answer[0] == 503:
                busy += 1
        label = f"{count} pages at once"
        figures[f"{label}: whole, seconds to the last"] = [len(whole), round(max(whole), 2) if whole else None]
        figures[f"{label}: refused busy"] = busy
        figures[f"{label}: another device's short answer beside them, seconds"] = short_seconds
        figures[f"{label}: their device's own short answer, seconds"] = own[0]
        # The link moves all along: no page may be refused busy.
        problems.expect(len(whole) == count,
                        f"{label}: {len(whole)} came whole and {busy} were refused busy within {deadline:.0f} s")
        short_bound = bounds.pick(0.3, 10.0)
        problems.expect(short == 200 and short_seconds <= short_bound,
                        f"{label}: another device's short answer beside them came after {short_seconds:.2f} s "
                        f"(bound {short_bound:.1f})")


def second_device(setup):
    return paired_device(setup, "device-near")


def paired_device(setup, name):
    """Another paired device, made once for each name; its relay session
    outlives the link."""
    if not hasattr(setup, "others"):
        setup.others = {}
    if name not in setup.others:
        other = RelayedDevice(name, pair_device(setup.hub, name), hub_id(setup.secret))
        # The relay's stream ids are one space for all devices on the link.
        other.next_stream = 1_000_000 * (len(setup.others) + 1)
        other.handshake(setup.uplink)
        setup.others[name] = other
    return setup.others[name]


def check_alone(setup, problems, figures):
    """One answer at a time over a relay that reads freely: short GETs and
    the page each keep their figures."""
    if not setup.relink("read"):
        problems.expect(False, "the hub did not come back to the reading relay")
        return
    waits = sorted(timed_get(setup.device, setup.uplink, "/active", 30)[0] for _ in range(200))
    figures["alone: 200 short GETs p50 ms"] = round(waits[len(waits) // 2] * 1000, 1)
    page_waits = []
    for _ in range(3):
        started = time.monotonic()
        answer = setup.device.get(setup.uplink, setup.page, 60)
        page_waits.append(round(time.monotonic() - started, 2))
        problems.expect(answer is not None and answer[0] == 200 and len(answer[1]) >= setup.expected,
                        f"the page alone came {answer and (answer[0], len(answer[1]))}")
    figures["alone: page seconds"] = page_waits


def check_burst(setup, args, problems, figures):
    """--answers requests for the page at once over a relay that reads
    freely: each waits its turn for the budget while the link moves, and
    none is refused busy; a short GET behind them comes."""
    if not setup.relink("read"):
        problems.expect(False, "the hub did not come back to the reading relay")
        return
    results = [None] * args.answers
    started = time.monotonic()

    def read(n):
        answer = setup.device.get(setup.uplink, setup.page, 120)
        results[n] = answer and (answer[0], len(answer[1]), round(time.monotonic() - started, 1))

    threads = [threading.Thread(target=read, args=(n,), daemon=True) for n in range(args.answers)]
    for thread in threads:
        thread.start()
    # From another device: the pages take the first one's share.
    short = timed_get(second_device(setup), setup.uplink, "/active", 120)
    for thread in threads:
        thread.join(180)
    statuses = [result and result[0] for result in results]
    figures[f"burst: {args.answers} pages at once, seconds to all whole"] = max(
        (result[2] for result in results if result), default=None)
    figures["burst: busy answers"] = statuses.count(503)
    figures["burst: short GET behind them, seconds"] = short[0]
    problems.expect(all(result and result[0] == 200 and result[1] >= setup.expected for result in results),
                    f"{args.answers} pages at once over a fast relay came {[r and r[:2] for r in results]}")
    problems.expect(short[1] == 200, f"the short GET behind the burst came {short[1]}")


def hold_streams(setup, device, count, headers):
    """`count` data streams of `device`, each started (head) or ended; the
    answers, and how many of them stream on."""
    path = f"/api/data/{setup.pushes}/stream"
    answers = [device.start(setup.uplink, path, headers=headers) for _ in range(count)]
    for answer in answers:
        answer.started.wait(30)
    return answers, sum(1 for answer in answers if answer.opener.status == 200 and not answer.ended.is_set())


def check_hold(setup, bounds, problems, figures):
    """Device B's short GET while device A holds 4 and then 64 data streams,
    in each spelling of the accept header: B is answered at once, and A
    holds at most its share."""
    if not setup.relink("read"):
        problems.expect(False, "the hub did not come back to the reading relay")
        return
    other = second_device(setup)
    for count in (4, MAX_STREAMS):
        for spelling, headers in ACCEPT_SPELLINGS.items():
            answers, live = hold_streams(setup, setup.device, count, headers)
            waited, status = timed_get(other, setup.uplink, "/active", 60)
            figures[f"hold: {count} streams, accept {spelling}: B's GET seconds, A's live streams"] = [waited, live]
            problems.expect(status == 200 and waited <= bounds.pick(1.0, 30.0),
                            f"B's GET beside {count} streams (accept {spelling}) came {status} after {waited} s")
            problems.expect(live == min(count, DEVICE_SHARE),
                            f"{live} of {count} streams (accept {spelling}) stream on")
            for answer in answers:
                answer.cancel()
            for answer in answers:
                answer.ended.wait(30)


def check_streamed_pages(setup, args, bounds, problems, figures):
    """64 requests for the page that ask for an event stream (the page is
    one line), behind a relay reading --rate: the hub's memory stays
    bounded, its CPU follows the bytes that cross, and another device is
    served behind a piece or two of theirs (on a quiet machine at 100 kB/s:
    within 3 s), not behind a piece of each."""
    if not setup.relink(args.rate):
        problems.expect(False, "the hub did not come back to the slow relay")
        return
    other = second_device(setup)
    time.sleep(1)
    idle = setup.hub.rss_kib()
    cpu = setup.hub.cpu_seconds()
    started = time.monotonic()
    answers = [setup.device.start(setup.uplink, setup.page, accept="text/event-stream") for _ in range(MAX_STREAMS)]
    peak = idle
    short = None
    while time.monotonic() - started < args.window:
        peak = max(peak, setup.hub.rss_kib())
        if short is None and time.monotonic() - started > 2:
            short = timed_get(other, setup.uplink, "/active", 60)
        time.sleep(0.2)
    crossed = sum(answer.received() for answer in answers)
    used = setup.hub.cpu_seconds() - cpu
    busy = sum(1 for answer in answers if answer.opener.status == 503)
    figures["streamed pages: peak above idle MB"] = round((peak - idle) / 1024, 1)
    figures["streamed pages: CPU seconds, MB crossed"] = [round(used, 1), round(crossed / 1e6, 1)]
    figures["streamed pages: busy answers"] = busy
    figures["streamed pages: B's GET seconds"] = short and short[0]
    short_bound = bounds.pick(3.0, 30.0)
    problems.expect(short is not None and short[1] == 200 and short[0] <= short_bound,
                    f"B's GET beside the streamed pages came {short} (bound {short_bound:.0f} s)")
    problems.expect(peak - idle <= args.memory_mib * 1024,
                    f"{MAX_STREAMS} streamed pages added {(peak - idle) / 1024:.0f} MB")
    for answer in answers:
        answer.cancel()


def counts(text):
    return [int(n) for n in text.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--records", type=int, default=9)
    parser.add_argument("--record-kib", type=int, default=868)
    parser.add_argument("--rate", type=int, default=250_000)
    parser.add_argument("--answers", type=int, default=16)
    # Measured: 16 stalled answers add 126 MB and leave 11 MB; bounds with
    # room for noise that still catch a second copy of the answers, or a
    # few of them kept after the drop.
    parser.add_argument("--memory-mib", type=int, default=180)
    parser.add_argument("--settle-mib", type=int, default=24)
    parser.add_argument("--pings", type=int, default=2)
    parser.add_argument("--pause", type=float, default=8.0)
    parser.add_argument("--pause-rate", type=int, default=250_000)
    parser.add_argument("--pushes", type=int, default=5)
    parser.add_argument("--push-bound", type=float, default=1.0)
    parser.add_argument("--cancel-bytes", type=int, default=CANCEL_BYTES)
    parser.add_argument("--side-by-side", type=counts, default=[2, 3, 8],
                        help="how many pages at once, each count in turn")
    parser.add_argument("--paced", type=counts, default=[6, 16],
                        help="how many pages at once behind the paced relay, each count in turn")
    parser.add_argument("--paced-rate", type=int, default=2_000_000)
    parser.add_argument("--cancel-loop", type=counts, default=[4, 16],
                        help="how many requests the cancelling device keeps open, each width in turn")
    parser.add_argument("--loop-seconds", type=float, default=30.0)
    parser.add_argument("--churn-width", type=int, default=32,
                        help="control channels the churning device opens at a time")
    parser.add_argument("--return-devices", type=int, default=1,
                        help="devices churning control channels in the control return check")
    parser.add_argument("--return-seconds", type=float, default=30.0)
    parser.add_argument("--window", type=float, default=30.0,
                        help="seconds the streamed pages are watched before they are cancelled")
    parser.add_argument("--flood-rates", type=counts, default=[11_000, 0],
                        help="frames without a session a second in the sessionless flood, each rate in turn; "
                             "0: as fast as the relay sends")
    parser.add_argument("--hello-rates", type=counts, default=[200, 2000],
                        help="hellos that do not authenticate a second in the hello flood, each rate in turn")
    # Measured: a hub whose read-ahead counted payload alone grew by 100 to
    # 120 MB in the first 11 s; one that counts each message's cost, by
    # less than 1 MB.
    parser.add_argument("--held-devices", type=int, default=5000)
    parser.add_argument("--held-hellos", type=int, default=200)
    parser.add_argument("--held-seconds", type=float, default=15.0)
    parser.add_argument("--held-mib", type=int, default=48)
    parser.add_argument("--checks", default=",".join(CHECKS))
    parser.add_argument("--no-memory-bounds", action="store_true")
    parser.add_argument("--quiet-machine-bounds", action="store_true",
                        help="assert a quiet machine's times instead of deadlines")
    args = parser.parse_args()
    chosen = args.checks.split(",")
    unknown = set(chosen) - set(CHECKS)
    if unknown:
        parser.error(f"unknown checks {sorted(unknown)}; known: {', '.join(CHECKS)}")

    folder = isolated_folder("dovel-relay-uplink-")
    problems = Problems()
    figures = {}
    setup = None
    bounds = Bounds(args.quiet_machine_bounds)
    try:
        setup = Setup(args.fixture, os.path.join(folder, "hub"), args, problems)

        def device(name):
            return paired_device(setup, name)

        if "slow" in chosen:
            check_slow(setup, args, problems, figures)
        if "pause" in chosen:
            check_paused(setup, args, problems, figures)
        if "crowd" in chosen:
            check_crowd(setup, args, bounds, problems, figures)
        if "bad-frame" in chosen:
            check_bad_frame(setup, args, bounds, problems, figures)
        if "stalled" in chosen:
            check_stalled(setup, args, bounds, not args.no_memory_bounds, problems, figures)
        if "cancel-event" in chosen:
            check_cancel_after_event(setup, problems, figures)
        if "alone" in chosen:
            check_alone(setup, problems, figures)
        if "burst" in chosen:
            check_burst(setup, args, problems, figures)
        if "hold" in chosen:
            check_hold(setup, bounds, problems, figures)
        if "streamed-pages" in chosen:
            check_streamed_pages(setup, args, bounds, problems, figures)
        if "ping" in chosen:
            for _ in range(args.pings):
                check_ping(setup, bounds, problems, figures)
        if "side-by-side" in chosen:
            check_side_by_side(setup, args, bounds, problems, figures)
        if "values" in chosen:
            if setup.relink("read"):
                check_values(setup, problems, figures)
            else:
                problems.expect(False, "the hub did not come back to the reading relay")
        if "paced" in chosen:
            check_paced(setup, args, bounds, problems, figures, lambda name: paired_device(setup, name))
        if "cancel-loop" in chosen:
            check_cancel_loop(setup, args, problems, figures, lambda name: paired_device(setup, name))
        # The checks below send small frames by the ten thousand: into the
        # relay's small loopback buffer their answers would stall the link on
        # TCP's window probes, seconds apart, for the test relay's own reasons.
        with open_window(setup.relay):
            if "sessionless-flood" in chosen:
                check_sessionless_flood(setup, bounds, problems, figures, device, args.flood_rates)
            if "hello-flood" in chosen:
                check_hello_flood(setup, bounds, problems, figures, device, args.hello_rates)
            for name, check in (("control-held", lambda: check_control_held(setup, problems, figures, device)),
                                ("bare-opens", lambda: check_bare_opens(setup, problems, figures, device)),
                                ("control-churn",
                                 lambda: check_control_churn(setup, args, bounds, problems, figures, device)),
                                ("control-return",
                                 lambda: check_control_return(setup, args, problems, figures, device))):
                if name not in chosen:
                    continue
                if setup.relink("read"):
                    check()
                else:
                    problems.expect(False, f"{name}: the hub did not come back to the reading relay")
        if "held-reader" in chosen:
            check_held_reader(args.fixture, os.path.join(folder, "held"), args, not args.no_memory_bounds, problems,
                              figures)
    finally:
        if setup is not None:
            setup.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("relay uplink", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
