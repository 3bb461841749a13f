"""Many large answers and a device's open-and-cancel loop through the relay,
for relay_uplink.py: other devices must stay served.

- paced: behind a relay reading a steady rate, pages at once from one
  device and another device's page a second later: every page whole, none
  refused busy; then two devices' pages at once and a third device's short
  GETs beside them.
- cancel loop: one device keeps requests for the page open and cancels each
  50 ms after asking; another asks a short GET every second and the page
  every 5 s: every one answered 200. The hub's device-port connections from
  127.0.0.1 (its replays of relayed requests) are counted and must stay
  below the listener's places for one address.
- sessionless flood: the relay sends, at each rate and as fast as it can,
  sealed requests naming no session and handshakes of a device that is not
  paired; a paired device asks ten GETs beside them, one a second: each
  answered 200 within a second on a quiet machine (by default within the
  GET's time-out), every frame of the flood answered, and the link stays up.
- hello flood: at each rate, hellos that do not authenticate (a device that
  is not paired, and a paired device's id with a wrong MAC) while that
  paired device makes ten handshakes, one a second: each answered 200
  within a second on a quiet machine, every hello answered, and the link
  stays up.
"""

import base64
import collections
import json
import os
import struct
import threading
import time

from hubprocess import LISTENING

# The device listener's connections from one address (HubServerSettings).
PLACES_PER_ADDRESS = 128
LOOPBACK_HEX = "0100007F"  # 127.0.0.1 in /proc/net/tcp
TIME_WAIT, CLOSE_WAIT = "06", "08"
CANCEL_AFTER = 0.05
# How long the sessionless flood's GETs may take before they count as lost.
GET_TIMEOUT = 60


def timed_get(device, uplink, path, limit):
    """(seconds, status) of one relayed GET; status None when it did not end."""
    asked = time.monotonic()
    try:
        answer = device.get(uplink, path, limit)
    except RuntimeError as error:  # the relay's own answer was not 200, or no fin
        return round(time.monotonic() - asked, 3), f"cut: {error}"
    return round(time.monotonic() - asked, 3), answer and answer[0]


def ask_page(setup, device, limit, outcomes, index, began):
    """Reads the page into outcomes[index] as (status, seconds since
    `began`, whole)."""
    try:
        answer = device.get(setup.uplink, setup.page, limit)
    except RuntimeError as error:
        outcomes[index] = (f"cut: {error}", round(time.monotonic() - began, 2), False)
        return
    seconds = round(time.monotonic() - began, 2)
    if answer is None:
        outcomes[index] = (None, seconds, False)
    else:
        outcomes[index] = (answer[0], seconds, answer[0] == 200 and len(answer[1]) >= setup.expected)


def started(target, *args):
    thread = threading.Thread(target=target, args=args, daemon=True)
    thread.start()
    return thread


def summary(outcomes):
    """Statuses counted, how many came whole, and the seconds to the last."""
    statuses = collections.Counter(str(outcome and outcome[0]).split(":")[0] for outcome in outcomes)
    whole = [outcome[1] for outcome in outcomes if outcome and outcome[2]]
    others = [outcome for outcome in outcomes if not (outcome and outcome[2])]
    return {"statuses": dict(statuses), "whole": len(whole), "last whole seconds": max(whole, default=None),
            "not whole (status, seconds)": others}


def wait_watching(setup, threads, deadline, watch):
    """Joins `threads` by the monotonic `deadline`, calling `watch` every
    0.2 s: the hub's peak resident memory meanwhile in MB, and the rate at
    which the relay read in MB/s."""
    peak = setup.hub.rss_kib()
    began, read = time.monotonic(), setup.uplink.bytes_read
    while any(thread.is_alive() for thread in threads) and time.monotonic() < deadline:
        peak = max(peak, setup.hub.rss_kib())
        watch()
        time.sleep(0.2)
    rate = (setup.uplink.bytes_read - read) / max(time.monotonic() - began, 0.001) / 1e6
    return round(peak / 1024, 1), round(rate, 2)


def check_paced(setup, args, bounds, problems, figures, device):
    """Pages behind a relay reading --paced-rate: for each count of
    --paced, that many from device A and one from B asked a second later;
    then two devices' pages at once and device C's short GETs beside them."""
    if not setup.relink(args.paced_rate):
        problems.expect(False, "the hub did not come back to the paced relay")
        return
    near, third = device("device-near"), device("device-third")
    # Seconds one page takes on the link: its pieces cross as base64.
    page_seconds = setup.expected * 4 / 3 / args.paced_rate
    for count in args.paced:
        label = f"paced: {count} pages and another device's page"
        limit = 3 * (count + 1) * page_seconds + 60
        began = time.monotonic()
        mine, other = [None] * count, [None]
        threads = [started(ask_page, setup, setup.device, limit, mine, n, began) for n in range(count)]
        time.sleep(1)
        threads.append(started(ask_page, setup, near, limit, other, 0, began))
        peak, rate = wait_watching(setup, threads, began + limit, lambda: None)
        figures[f"{label}: A's"] = summary(mine)
        figures[f"{label}: B's (status, seconds, whole)"] = other[0]
        figures[f"{label}: hub's peak MB, relay read MB/s"] = [peak, rate]
        everything = mine + other
        problems.expect(all(outcome and outcome[2] for outcome in everything),
                        f"{label}: A's {summary(mine)}, B's {other[0]}")
        problems.expect(not any(outcome and outcome[0] == 503 for outcome in everything),
                        f"{label}: refused busy while the link moved")

    count = max(args.paced)
    label = f"paced: two devices' {count} pages each"
    limit = 3 * 2 * count * page_seconds + 60
    began = time.monotonic()
    mine, other = [None] * count, [None] * count
    threads = [started(ask_page, setup, setup.device, limit, mine, n, began) for n in range(count)]
    threads += [started(ask_page, setup, near, limit, other, n, began) for n in range(count)]
    short = []
    next_short = [began + 1]

    def ask_short():
        if time.monotonic() >= next_short[0]:
            short.append(timed_get(third, setup.uplink, "/active", 60))
            next_short[0] = time.monotonic() + 2

    peak, rate = wait_watching(setup, threads, began + limit, ask_short)
    figures[f"{label}: A's"] = summary(mine)
    figures[f"{label}: B's"] = summary(other)
    figures[f"{label}: hub's peak MB, relay read MB/s"] = [peak, rate]
    figures[f"{label}: C's short GETs beside them (seconds, status)"] = short
    problems.expect(all(outcome and outcome[2] for outcome in mine + other),
                    f"{label}: A's {summary(mine)}, B's {summary(other)}")
    short_bound = bounds.pick(0.3, 5.0)
    problems.expect(short and all(status == 200 and seconds <= short_bound for seconds, status in short),
                    f"{label}: C's short GETs came {short} (bound {short_bound} s)")


def device_port_connections(port):
    """(held, in CLOSE-WAIT): the hub's connections on its device `port`
    from 127.0.0.1, those in TIME-WAIT (no longer the hub's) left out."""
    held = waiting = 0
    with open("/proc/net/tcp") as rows:
        next(rows, None)
        for row in rows:
            fields = row.split()
            local, remote, state = fields[1], fields[2], fields[3]
            if state in (LISTENING, TIME_WAIT) or int(local.rsplit(":", 1)[1], 16) != port:
                continue
            if remote.split(":")[0] != LOOPBACK_HEX:
                continue
            held += 1
            waiting += state == CLOSE_WAIT
    return held, waiting


class HubWatch:
    """Samples the hub's device-port connections and memory (every call) and
    CPU (every second) while a check runs."""

    def __init__(self, hub):
        self.hub = hub
        self.peak_held = self.peak_close_wait = self.peak_kib = 0
        self.cpu_percent = []
        self.last_cpu = (time.monotonic(), hub.cpu_seconds())

    def sample(self):
        held, waiting = device_port_connections(self.hub.device_port)
        self.peak_held = max(self.peak_held, held)
        self.peak_close_wait = max(self.peak_close_wait, waiting)
        self.peak_kib = max(self.peak_kib, self.hub.rss_kib())
        now = time.monotonic()
        if now - self.last_cpu[0] >= 1:
            used = self.hub.cpu_seconds()
            self.cpu_percent.append(round(100 * (used - self.last_cpu[1]) / (now - self.last_cpu[0])))
            self.last_cpu = (now, used)


def check_cancel_loop(setup, args, problems, figures, device):
    """For each width of --cancel-loop, device A keeps that many requests
    for the page open, cancelling each 50 ms after asking, for
    --loop-seconds; device B asks GET /active every second and the page
    every 5 s beside it."""
    if not setup.relink("read"):
        problems.expect(False, "the hub did not come back to the reading relay")
        return
    near = device("device-near")
    for width in args.cancel_loop:
        label = f"cancel loop of {width}"
        stop = threading.Event()
        asked = [0]

        def loop():
            while not stop.is_set():
                setup.device.ask_and_cancel(setup.uplink, setup.page, CANCEL_AFTER)
                asked[0] += 1

        loops = [started(loop) for _ in range(width)]
        watch = HubWatch(setup.hub)
        gets, pages, asking = [], [None] * len(range(0, int(args.loop_seconds), 5)), []
        began = time.monotonic()
        for second in range(int(args.loop_seconds)):
            asking.append(started(lambda: gets.append(timed_get(near, setup.uplink, "/active", 30))))
            if second % 5 == 0:
                asking.append(started(ask_page, setup, near, 120, pages, second // 5, time.monotonic()))
            while time.monotonic() < began + second + 1:
                watch.sample()
                time.sleep(0.1)
        stop.set()
        for thread in loops:
            thread.join(30)
        wait_watching(setup, asking, time.monotonic() + 120, watch.sample)
        time.sleep(3)
        after = device_port_connections(setup.hub.device_port)
        statuses = collections.Counter(str(status).split(":")[0] for _, status in gets)
        figures[f"{label}: A's asks"] = asked[0]
        figures[f"{label}: B's GETs statuses"] = dict(statuses)
        figures[f"{label}: B's GETs slowest seconds"] = max((seconds for seconds, _ in gets), default=None)
        figures[f"{label}: B's pages (status, seconds, whole)"] = pages
        figures[f"{label}: device-port connections from 127.0.0.1 at the peak (held, CLOSE-WAIT)"] = [
            watch.peak_held, watch.peak_close_wait]
        figures[f"{label}: the same 3 s after the loop"] = list(after)
        figures[f"{label}: hub's peak MB"] = round(watch.peak_kib / 1024, 1)
        figures[f"{label}: hub CPU % per second (mean, max)"] = [
            round(sum(watch.cpu_percent) / len(watch.cpu_percent)) if watch.cpu_percent else None,
            max(watch.cpu_percent, default=None)]
        problems.expect(gets and all(status == 200 for _, status in gets),
                        f"{label}: B's GETs came {dict(statuses)}")
        problems.expect(all(page and page[2] for page in pages), f"{label}: B's pages came {pages}")
        problems.expect(watch.peak_held < PLACES_PER_ADDRESS,
                        f"{label}: the hub held {watch.peak_held} device-port connections from 127.0.0.1, "
                        f"all its places for one address")
        down = setup.hub.wait_change(False, 0.1)
        problems.expect(down is None, f"{label}: the link went down")
        if down is not None and not setup.relink("read"):
            return


def hello_body(device_id, mac="00" * 32):
    """A hello of `device_id` with a fresh key and `mac`, as a "req" body."""
    hello = {"v": 1, "deviceId": device_id, "pub": base64.b64encode(os.urandom(32)).decode(), "mac": mac}
    return base64.b64encode(json.dumps(hello).encode()).decode()


def flood_loops(setup, bodies, rate, sent, stop):
    """One thread a body, sending "req" frames of it on streams of their own,
    together `rate` a second (0: as fast as each goes), in bursts every 10 ms
    on schedule."""
    burst = max(1, rate // len(bodies) // 100) if rate else 1

    def flood(path, body, first):
        stream = first
        due = time.monotonic()
        try:
            while not stop.is_set():
                for _ in range(burst):
                    setup.uplink.send_text(f'{{"t":"req","id":{stream},"path":"{path}","body":"{body}"}}')
                    stream += 1
                    sent[0] += 1
                if rate:
                    due += 0.01
                    time.sleep(max(0.0, due - time.monotonic()))
        except OSError:  # the hub dropped the link: the check says so
            pass

    return [started(flood, path, body, (n + 1) * 10**9) for n, (path, body) in enumerate(bodies)]


def cpu_figure(watch):
    return [round(sum(watch.cpu_percent) / len(watch.cpu_percent)) if watch.cpu_percent else None,
            max(watch.cpu_percent, default=None)]


def sessionless_bodies():
    """A sealed request under a session the hub never made, and the hello of
    a device that is not paired, each as a "req" frame's body."""
    header = struct.pack(">BB16sQI", 1, 0, os.urandom(16), 1, 0)
    forged = base64.b64encode(header + os.urandom(64)).decode()
    return [("/e2e", forged), ("/e2e/handshake", hello_body("not-paired"))]


def check_sessionless_flood(setup, bounds, problems, figures, device, rates, gets_count=10):
    """For each rate, frames without a session at that rate a second (0: as
    fast as the relay sends them) while another device asks ten GETs."""
    for rate in rates:
        sessionless_flood(setup, bounds, problems, figures, device, rate, gets_count)


def beside_flood(setup, bodies, rate, ask, count):
    """Floods `bodies` at `rate` while calling `ask` `count` times, one a
    second: what each call gave, with the seconds it took, the rate the
    flood reached, the hub's CPU meanwhile, and how many of the flood's
    frames were never answered."""
    stop = threading.Event()
    sent = [0]
    loops = flood_loops(setup, bodies, rate, sent, stop)
    watch = HubWatch(setup.hub)
    began = time.monotonic()
    answers = []
    for n in range(count):
        asked = time.monotonic()
        answer = ask()
        answers.append((round(time.monotonic() - asked, 3), answer))
        while time.monotonic() < began + n + 1:
            watch.sample()
            time.sleep(0.05)
    reached = sent[0] / (time.monotonic() - began)
    stop.set()
    for thread in loops:
        thread.join(30)
    # However far the hub's writer fell behind, every frame it read is
    # answered: it reads slower rather than drop an answer.
    deadline = time.monotonic() + GET_TIMEOUT
    while setup.uplink.unclaimed_ends < sent[0] and time.monotonic() < deadline and not setup.uplink.closed.is_set():
        time.sleep(0.05)
    return answers, round(reached), cpu_figure(watch), sent[0] - setup.uplink.unclaimed_ends


def sessionless_flood(setup, bounds, problems, figures, device, rate, gets_count):
    if not setup.relink("read"):
        problems.expect(False, "sessionless flood: the hub did not come back to the reading relay")
        return
    other = device("device-near")
    timed_get(other, setup.uplink, "/active", GET_TIMEOUT)  # its session is made before the flood

    def get():
        try:
            return timed_get(other, setup.uplink, "/active", GET_TIMEOUT)[1]
        except OSError:
            return "link gone"

    gets, reached, cpu, unanswered = beside_flood(setup, sessionless_bodies(), rate, get, gets_count)
    label = f"sessionless flood at {rate or 'full speed'}"
    figures[f"{label}: frames a second"] = reached
    problems.expect(unanswered == 0, f"{label}: {unanswered} of its frames were never answered")
    figures[f"{label}: another device's GETs (seconds, status)"] = gets
    figures[f"{label}: hub CPU % per second (mean, max)"] = cpu
    # Beside load the hub reads the flood slower than it comes, and a GET
    # waits behind the relay's own backlog: the deadline is the GET's time-out.
    bound = bounds.pick(1.0, GET_TIMEOUT)
    problems.expect(all(status == 200 and seconds <= bound for seconds, status in gets),
                    f"{label}: another device's GETs came {gets} (bound {bound} s)")
    problems.expect(setup.hub.wait_change(False, 0.1) is None, f"{label}: the link went down")


def check_hello_flood(setup, bounds, problems, figures, device, rates, count=10):
    """For each rate, hellos that do not authenticate at that rate a second
    while the paired device they name makes ten handshakes, one a second."""
    for rate in rates:
        if not setup.relink("read"):
            problems.expect(False, "hello flood: the hub did not come back to the reading relay")
            return
        paired = device("device-near")

        def handshake():
            try:
                paired.handshake(setup.uplink, GET_TIMEOUT)
                return 200
            except RuntimeError as refused:
                return str(refused)

        bodies = [("/e2e/handshake", hello_body("not-paired")), ("/e2e/handshake", hello_body(paired.device_id))]
        handshakes, reached, cpu, unanswered = beside_flood(setup, bodies, rate, handshake, count)
        label = f"hello flood at {rate}"
        figures[f"{label}: hellos a second"] = reached
        problems.expect(unanswered == 0, f"{label}: {unanswered} of its hellos were never answered")
        figures[f"{label}: the paired device's handshakes (seconds, status)"] = handshakes
        figures[f"{label}: hub CPU % per second (mean, max)"] = cpu
        bound = bounds.pick(1.0, GET_TIMEOUT)
        problems.expect(all(status == 200 and seconds <= bound for seconds, status in handshakes),
                        f"{label}: the paired device's handshakes came {handshakes} (bound {bound} s)")
        problems.expect(setup.hub.wait_change(False, 0.1) is None, f"{label}: the link went down")
