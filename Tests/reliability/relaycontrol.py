"""Control channels through the relay beside another device's requests, for
relay_uplink.py: no device's channels, and no open that nobody
establishes, may keep another device's requests from being served.

- control held: device A holds 64 control channels (each established at
  once); device B's GETs must all be answered 200, and A keeps only its few
  (the rest are closed at their establish frame).
- bare opens: 64 opens more than their pool holds, none established (no
  session needed); B's GETs must all be answered 200, and the opens past
  the pool's size are closed at once. Then, while loops send bare opens without pause, A's
  control channels, each established right behind its open, are all kept.
- control churn: A opens control channels --churn-width at a time, closing
  each 10 ms after its establish frame, for --loop-seconds; B asks GET
  /active four times a second: every one answered 200, the slowest within
  a second on a quiet machine (a deadline of 15 s by default).

- control return: --return-devices devices each open control channels
  from 4 loops, closing each 10 ms after its establish frame, for
  --return-seconds; the hub's threads, descriptors and resident memory,
  read before, during and after, must come back near where they were
  within a few seconds of the end (each channel's local connection to the
  hub's own listener ends whole, whatever step it was in); another device
  asks /active four times a second meanwhile, every one answered 200.

Each reports B's times, the machine's load and the hub's CPU, and the
bytes the relay had not yet got out toward the hub at the peak.
"""

import collections
import fcntl
import os
import queue
import termios
import threading
import time

from relaypressure import HubWatch, started, timed_get

HELD = 64
CHURN_CLOSE_AFTER = 0.01
# A device's control channels kept (RelayUplink::maxControlChannelsPerDevice)
# and the opens waiting for their establish frame (maxPendingOpens).
CONTROL_PER_DEVICE = 4
PENDING_OPENS = 1024
# How long a hub may take to answer a burst of opens before the ones it
# closed are counted.
HANDLED_DEADLINE = 60.0
# Control return: how many loops each device runs, how long the hub has to
# come back once they end (a deadline: it first works through the opens and
# closes the relay still holds for it, 19 s for 8 devices at load 35), and
# how near it must come: a thread or two, a few descriptors (each channel
# that leaked kept a thread and three), and memory the allocator keeps.
RETURN_LOOPS = 4
RETURN_DEADLINE = 60.0
RETURN_THREADS = 2
RETURN_DESCRIPTORS = 12
RETURN_KIB = 16 * 1024


class Watch(HubWatch):
    """HubWatch, with the machine's load and the relay's unsent bytes."""

    def __init__(self, hub, uplink):
        super().__init__(hub)
        self.uplink = uplink
        self.peak_load = 0.0
        self.peak_unsent = 0

    def sample(self):
        super().sample()
        self.peak_load = max(self.peak_load, os.getloadavg()[0])
        try:
            unsent = fcntl.ioctl(self.uplink.sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0")
            self.peak_unsent = max(self.peak_unsent, int.from_bytes(unsent, "little"))
        except OSError:
            pass

    def figures(self):
        cpu = self.cpu_percent
        return {"peak load": round(self.peak_load, 1),
                "hub CPU % per second (mean, max)": [round(sum(cpu) / len(cpu)) if cpu else None,
                                                      max(cpu, default=None)],
                "relay's unsent bytes toward the hub at the peak": self.peak_unsent}


def closed_channels(channels, seen):
    """How many of `channels` (stream id, queue) the hub has closed, keeping
    what was read in `seen`."""
    for stream_id, waiting in channels:
        while True:
            try:
                frame = waiting.get_nowait()
            except queue.Empty:
                break
            if frame is not None and frame.get("t") == "close":
                seen.add(stream_id)
    return len(seen)


def gets_beside(other, setup, watch, count, every):
    """`count` GETs of /active by `other`, one each `every` seconds, the
    watch sampled meanwhile: [(seconds, status)]."""
    gets = []
    for _ in range(count):
        asked = time.monotonic()
        try:
            gets.append(timed_get(other, setup.uplink, "/active", 60))
        except OSError:  # the hub dropped the link
            gets.append((round(time.monotonic() - asked, 3), "link gone"))
        while time.monotonic() < asked + every:
            watch.sample()
            time.sleep(0.02)
    return gets


def summary(gets):
    times = sorted(seconds for seconds, _ in gets)
    return {"statuses": dict(collections.Counter(str(status).split(":")[0] for _, status in gets)),
            "p50 seconds": times[len(times) // 2] if times else None,
            "slowest seconds": times[-1] if times else None}


def held_channels(setup, problems, figures, device, label, count, establish, expected_closed, closed_as):
    """`count` control channels opened by one device (established or not)
    while another device asks GET /active 20 times: every GET must be
    answered 200, and exactly `expected_closed` of the channels closed by
    the hub at once."""
    other = device("device-near")
    watch = Watch(setup.hub, setup.uplink)
    channels = [setup.device.open_control(setup.uplink, establish=establish) for _ in range(count)]
    # Every open handled (however long a loaded hub takes), then a second
    # in which no kept channel may close: they live far longer.
    seen = set()
    deadline = time.monotonic() + HANDLED_DEADLINE
    while closed_channels(channels, seen) < expected_closed and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(1)
    closed = closed_channels(channels, seen)
    gets = gets_beside(other, setup, watch, 20, 0.1)
    figures[f"{label}: another device's GETs"] = summary(gets)
    figures[f"{label}: {closed_as}"] = closed
    figures[f"{label}: watch"] = watch.figures()
    problems.expect(all(status == 200 for _, status in gets), f"{label}: another device's GETs came {summary(gets)}")
    problems.expect(closed == expected_closed, f"{label}: {closed} {closed_as}, not {expected_closed}")
    for stream_id, _ in channels:
        setup.device.close_control(setup.uplink, stream_id)


def check_control_held(setup, problems, figures, device):
    held_channels(setup, problems, figures, device, f"{HELD} control channels held by one device",
                  HELD, True, HELD - CONTROL_PER_DEVICE, "channels closed at their establish frame")


def check_bare_opens(setup, problems, figures, device):
    opens = PENDING_OPENS + HELD
    held_channels(setup, problems, figures, device, f"{opens} bare opens",
                  opens, False, HELD, "opens that gave way at once")
    establish_beside_flood(setup, problems, figures)


def establish_beside_flood(setup, problems, figures, honest=20, flooders=4):
    """The honest case beside the attack: while `flooders` loops send bare
    opens without pause, a device opens `honest` control channels one by
    one, each establish frame right behind its open as a device's relay
    sends it. Each must be kept (not closed within a second)."""
    stop = threading.Event()
    flooded = [0]

    def flood():
        try:
            while not stop.is_set():
                stream_id, _ = setup.device.open_control(setup.uplink, establish=False)
                setup.uplink.forget_stream(stream_id)
                flooded[0] += 1
        except OSError:  # the hub dropped the link: the channels say so
            pass

    cpu_before, began = setup.hub.cpu_seconds(), time.monotonic()
    loops = [started(flood) for _ in range(flooders)]
    kept = 0
    try:
        for _ in range(honest):
            stream_id, waiting = setup.device.open_control(setup.uplink)
            time.sleep(1)
            if closed_channels([(stream_id, waiting)], set()) == 0:
                kept += 1
            setup.device.close_control(setup.uplink, stream_id)
    finally:
        stop.set()
        for thread in loops:
            thread.join(30)
    cpu = 100 * (setup.hub.cpu_seconds() - cpu_before) / (time.monotonic() - began)
    label = f"control channels established beside {flooders} loops of bare opens"
    figures[f"{label}: kept"] = f"{kept} of {honest}"
    figures[f"{label}: hub CPU %"] = round(cpu)
    figures[f"{label}: bare opens sent"] = flooded[0]
    problems.expect(kept == honest, f"{label}: {kept} of {honest} kept")


def check_control_churn(setup, args, bounds, problems, figures, device):
    other = device("device-near")
    watch = Watch(setup.hub, setup.uplink)
    stop = threading.Event()
    opened = [0]

    def churn():
        try:
            while not stop.is_set():
                stream_id, _ = setup.device.open_control(setup.uplink)
                time.sleep(CHURN_CLOSE_AFTER)
                setup.device.close_control(setup.uplink, stream_id)
                opened[0] += 1
        except OSError:  # the hub dropped the link: the GETs say so
            pass

    loops = [started(churn) for _ in range(args.churn_width)]
    gets = gets_beside(other, setup, watch, int(args.loop_seconds * 4), 0.25)
    stop.set()
    for thread in loops:
        thread.join(30)
    label = f"control churn {args.churn_width} at a time, each closed after 10 ms"
    figures[f"{label}: channels opened"] = opened[0]
    figures[f"{label}: another device's GETs"] = summary(gets)
    figures[f"{label}: watch"] = watch.figures()
    bound = bounds.pick(1.0, 15.0)
    problems.expect(gets and all(status == 200 and seconds <= bound for seconds, status in gets),
                    f"{label}: another device's GETs came {summary(gets)} (bound {bound} s)")
    down = setup.hub.wait_change(False, 0.1)
    problems.expect(down is None, f"{label}: the link went down")


def hub_resources(hub):
    """(threads, descriptors, resident KiB) of the hub process."""
    return (len(os.listdir(f"/proc/{hub.pid}/task")), len(os.listdir(f"/proc/{hub.pid}/fd")), hub.rss_kib())


def check_control_return(setup, args, problems, figures, device):
    devices = [setup.device] + [device(f"device-return-{n}") for n in range(1, args.return_devices)]
    before = hub_resources(setup.hub)
    stop = threading.Event()
    opened = [0]

    def churn(churning):
        try:
            while not stop.is_set():
                stream_id, _ = churning.open_control(setup.uplink)
                time.sleep(CHURN_CLOSE_AFTER)
                churning.close_control(setup.uplink, stream_id)
                opened[0] += 1
        except OSError:  # the hub dropped the link: checked below
            pass

    peak = [before]

    def sample():
        while not stop.is_set():
            peak[0] = tuple(max(a, b) for a, b in zip(peak[0], hub_resources(setup.hub)))
            time.sleep(0.1)

    other = device("device-return-near")
    watch = Watch(setup.hub, setup.uplink)
    loops = [started(churn, churning) for churning in devices for _ in range(RETURN_LOOPS)] + [started(sample)]
    gets = gets_beside(other, setup, watch, int(args.return_seconds * 4), 0.25)
    stop.set()
    for thread in loops:
        thread.join(30)
    ended = time.monotonic()

    def near(now):
        return (now[0] <= before[0] + RETURN_THREADS and now[1] <= before[1] + RETURN_DESCRIPTORS
                and (args.no_memory_bounds or now[2] <= before[2] + RETURN_KIB))

    after = hub_resources(setup.hub)
    while not near(after) and time.monotonic() < ended + RETURN_DEADLINE:
        time.sleep(0.1)
        after = hub_resources(setup.hub)
    label = f"control return, {len(devices)} device(s) x {RETURN_LOOPS} loops for {args.return_seconds:g} s"
    names = ("threads", "descriptors", "resident KiB")
    figures[f"{label}: channels opened"] = opened[0]
    figures[f"{label}: another device's GETs"] = summary(gets)
    for name, was, most, now in zip(names, before, peak[0], after):
        figures[f"{label}: hub {name} before, peak, after"] = [was, most, now]
    figures[f"{label}: seconds to come back"] = round(time.monotonic() - ended, 2)
    figures[f"{label}: peak load"] = round(os.getloadavg()[0], 1)
    problems.expect(opened[0] > 0, f"{label}: no channel was opened")
    problems.expect(gets and all(status == 200 for _, status in gets),
                    f"{label}: another device's GETs came {summary(gets)}")
    problems.expect(near(after), f"{label}: the hub did not come back within {RETURN_DEADLINE:g} s: "
                    f"{dict(zip(names, after))}, before {dict(zip(names, before))}")
    problems.expect(setup.hub.wait_change(False, 0.1) is None, f"{label}: the link went down")
