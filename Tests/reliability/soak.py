#!/usr/bin/env python3
"""Holds many data streams and control channels on dovel-hub-fixture while
data is pushed at a steady rate, then checks that every stream received
every envelope of its widget in order, that every control channel received
every widget switch in order, and that resident memory stayed flat.

  soak.py --fixture PATH [--streams N] [--channels N] [--rate PUSHES_PER_S]
          [--seconds S] [--widgets N] [--connections N]

Pacing only spreads the pushes; nothing asserts how fast anything happens.
"""

import argparse
import asyncio
import http.client
import json
import os
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import ControlChannel, DataStream, pair_device  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, isolated_folder, report  # noqa: E402


class Pusher:
    """Pushes {"seq": n} to the widgets in turn at `rate` per second, and
    switches the active widget twice a second.

    An agent answered only once its push is on disk sends over several
    connections at once, as real feeds do; each widget belongs to one
    connection, so its pushes still go out, and must arrive, in order."""

    def __init__(self, hub, feeds, switch_ids, rate, seconds, connections):
        self.hub, self.feeds, self.switch_ids = hub, feeds, switch_ids
        self.rate, self.seconds = rate, seconds
        self.connections = max(1, min(connections, len(feeds)))
        self.sent = {feed: 0 for feed in feeds}
        self.switches = []
        self.failures = []
        self.rss = []
        self.elapsed = 0.0

    def request(self, connection, method, path, body):
        connection.request(method, path, body=json.dumps(body).encode(),
                           headers={"Authorization": "Bearer " + self.hub.write_token,
                                    "Content-Type": "application/json"})
        response = connection.getresponse()
        response.read()
        return response.status

    def paced(self, started, at):
        delay = started + at - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        return not self.failures

    def push(self, lane, started):
        # The feeds outnumber the widget cap: the device listener's push takes any id.
        connection = self.hub.device_connection(timeout=30)
        try:
            for index in range(int(self.rate * self.seconds)):
                feed_index = index % len(self.feeds)
                if feed_index % self.connections != lane:
                    continue
                if not self.paced(started, index / self.rate):
                    return
                feed = self.feeds[feed_index]
                sequence = self.sent[feed] + 1
                status = self.request(connection, "POST", f"/api/data/{feed}", {"seq": sequence, "feed": feed})
                if status != 200:
                    self.failures.append(f"push to {feed} answered {status}")
                    return
                self.sent[feed] = sequence
        except OSError as error:
            self.failures.append(f"push failed: {error}")
        finally:
            connection.close()

    def switch(self, started):
        connection = http.client.HTTPConnection(LOOPBACK, self.hub.admin_port, timeout=30)
        try:
            for tick in range(int(self.seconds * 2)):
                if not self.paced(started, tick / 2):
                    return
                target = self.switch_ids[len(self.switches) % len(self.switch_ids)]
                status = self.request(connection, "POST", "/admin/set-active", {"id": target})
                if status != 200:
                    self.failures.append(f"set-active answered {status}")
                    return
                self.switches.append(target)
                if tick % 2 == 0:
                    self.rss.append(self.hub.rss_kib())
        except OSError as error:
            self.failures.append(f"set-active failed: {error}")
        finally:
            connection.close()

    def run(self):
        started = time.monotonic()
        threads = [threading.Thread(target=self.push, args=(lane, started)) for lane in range(self.connections)]
        threads.append(threading.Thread(target=self.switch, args=(started,)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.elapsed = time.monotonic() - started


async def connect_all(clients, parallel=64):
    gate = asyncio.Semaphore(parallel)

    async def one(client):
        async with gate:
            await client.connect()

    await asyncio.gather(*(one(client) for client in clients))


async def soak(hub, arguments):
    feeds = [f"feed-{i}" for i in range(arguments.widgets)]
    # Widgets to switch between, published before anyone listens.
    switch_ids = []
    for i in range(2):
        status, answer = hub.admin("POST", "/admin/publish", {"name": f"soak {i}", "html": f"<p>{i}</p>"})
        if status != 200:
            raise RuntimeError(f"publish answered {status}")
        switch_ids.append(answer["id"])

    stream_token = pair_device(hub, "soak-streams")
    devices = max(1, min(20, arguments.channels))
    device_tokens = {f"soak-device-{i}": pair_device(hub, f"soak-device-{i}") for i in range(devices)}
    device_ids = sorted(device_tokens)

    streams = [DataStream(hub, feeds[i % len(feeds)], stream_token) for i in range(arguments.streams)]
    channels = [ControlChannel(hub, device_ids[i % devices], device_tokens[device_ids[i % devices]])
                for i in range(arguments.channels)]
    connect_started = time.monotonic()
    await connect_all(streams + channels)
    tasks = [asyncio.create_task(client.run()) for client in streams + channels]
    await asyncio.wait_for(asyncio.gather(*(channel.accepted.wait() for channel in channels)), 60)
    # The catch-up after "accepted" ends with macReady; what follows is ours.
    deadline = time.monotonic() + 60
    while not all(any(m.get("type") == "macReady" for m in c.messages) for c in channels):
        if time.monotonic() > deadline:
            raise RuntimeError("a control channel got no catch-up messages")
        await asyncio.sleep(0.05)
    for channel in channels:
        channel.messages.clear()
    connected_in = time.monotonic() - connect_started
    rss_connected = hub.rss_kib()

    pusher = Pusher(hub, feeds, switch_ids, arguments.rate, arguments.seconds, arguments.connections)
    await asyncio.to_thread(pusher.run)
    if pusher.failures:
        raise RuntimeError("; ".join(pusher.failures))

    def delivered():
        for stream in streams:
            if stream.error or stream.ended:
                return True
            if len(stream.envelopes) < pusher.sent[stream.widget_id]:
                return False
        for channel in channels:
            if channel.error:
                return True
            if sum(1 for m in channel.messages if m.get("type") == "setActiveWidget") < len(pusher.switches):
                return False
        return True

    deadline = time.monotonic() + 60
    while not delivered() and time.monotonic() < deadline:
        await asyncio.sleep(0.1)
    rss_end = hub.rss_kib()

    problems = []
    for stream in streams:
        expected = list(range(1, pusher.sent[stream.widget_id] + 1))
        got = [envelope["data"]["seq"] for envelope in stream.envelopes]
        wrong_widget = [e for e in stream.envelopes if e.get("widgetId") != stream.widget_id]
        if stream.error or stream.ended or got != expected or wrong_widget:
            problems.append(f"stream of {stream.widget_id}: {len(got)} of {len(expected)} envelopes"
                            f"{' out of order' if got != sorted(got) else ''}"
                            f"{', error ' + repr(stream.error) if stream.error else ''}"
                            f"{', ended by the hub' if stream.ended else ''}")
    for channel in channels:
        got = [m["id"] for m in channel.messages if m.get("type") == "setActiveWidget"]
        if channel.error or got != pusher.switches:
            problems.append(f"control channel of {channel.device_id}: {len(got)} of {len(pusher.switches)}"
                            f" switches{', error ' + repr(channel.error) if channel.error else ''}")
    for task in tasks:
        task.cancel()
    for client in streams + channels:
        client.close()

    samples = pusher.rss or [rss_connected]
    quarter = max(1, len(samples) // 4)
    early, late = max(samples[:quarter]), max(samples[-quarter:])
    growth = late - early
    figures = {
        "streams": len(streams), "channels": len(channels), "widgets": len(feeds),
        "pushes": sum(pusher.sent.values()), "switches": len(pusher.switches),
        "envelopesDelivered": sum(len(s.envelopes) for s in streams),
        "controlMessagesDelivered": sum(len(c.messages) for c in channels),
        "pushSeconds": round(pusher.elapsed, 1), "pushesPerSecond": round(sum(pusher.sent.values()) / pusher.elapsed, 1),
        "pushConnections": pusher.connections, "connectSeconds": round(connected_in, 1),
        "rssKiB": {"connected": rss_connected, "earlyMax": early, "lateMax": late, "end": rss_end,
                   "samples": len(samples)},
    }
    # Flat: the last quarter of the run holds no more than the first quarter
    # plus a margin for allocator slack; a leak per push or per envelope
    # grows with every second.
    allowed = arguments.rss_margin_kib + early // 10
    if growth > allowed and not arguments.no_memory_bounds:
        problems.append(f"resident memory grew {growth} KiB during the run (allowed {allowed} KiB)")
    return figures, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--streams", type=int, default=50)
    parser.add_argument("--channels", type=int, default=10)
    parser.add_argument("--rate", type=float, default=50)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--widgets", type=int, default=100)
    parser.add_argument("--connections", type=int, default=4, help="admin connections the pushes share")
    parser.add_argument("--rss-margin-kib", type=int, default=16384)
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    arguments = parser.parse_args()
    arguments.widgets = max(1, min(arguments.widgets, arguments.streams))

    folder = isolated_folder("dovel-soak-")
    # Every client comes from 127.0.0.1: lift the per-address cap past what the soak opens.
    held = arguments.streams + arguments.channels + arguments.connections + 16
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"),
                     options=("--max-connections-per-address", str(held)))
    try:
        figures, problems = asyncio.run(soak(hub, arguments))
        alive = hub.alive()
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    if not alive:
        problems.append("the hub died")
    return report("soak", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
