"""The hub's memory while its uplink's reader is held and the relay floods
empty frames, for relay_uplink.py.

The hub starts with --held-devices paired devices last seen two hours ago,
so that pairings.json is large, and one of them renames itself over the LAN
in a loop: each rename writes the file under the pairing lock, and a hello
waits for that lock while it is looked up. The relay sends --held-hellos
hellos that do not authenticate, one for each of those devices, and then
empty text frames as fast as it can for --held-seconds. While the uplink's
reader waits on the lock (and, on a hub that wrote the file on the reader
itself, on its own writes), every frame it has not taken is held in memory:
the frames read ahead must meet their bound by what each costs, empty ones
too, so that the hub stops reading and the relay's sends back up instead.
The hub's resident memory from the flood's start to its peak must grow by
at most --held-mib; every hello must be answered 401 and the link kept.
"""

import json
import os
import queue
import threading
import time

from relaypressure import hello_body, started
from relaywire import Relay, RelayedHub, new_secret

TWO_HOURS = 7200
# How long the renames run before the flood: their own memory, the file's
# copies on each thread that writes it, is there by then.
WARM_UP = 2.0
EMPTY_FRAMES = b"\x81\x00" * 4096
ANSWER_DEADLINE = 120.0


def aged_pairings(folder, count):
    """Writes pairings.json with `count` devices last seen two hours ago;
    returns the session token of the first."""
    seen = time.time() - TWO_HOURS
    records = [{"deviceId": f"held-{n:05}", "deviceName": f"Held {n}", "sessionToken": f"held-token-{n:05}-{'x' * 32}",
                "pairedAt": seen, "lastSeenAt": seen} for n in range(count)]
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "pairings.json")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
        json.dump(records, file)
    return records[0]["sessionToken"]


def first_status(waiting):
    """The status of a stream's first frame; None when none came."""
    try:
        frame = waiting.get(timeout=ANSWER_DEADLINE)
    except queue.Empty:
        return None
    return frame and frame.get("status")


def hello_frame(stream_id, device_id):
    text = f'{{"t":"req","id":{stream_id},"path":"/e2e/handshake","body":"{hello_body(device_id)}"}}'.encode()
    return b"\x81\x7e" + len(text).to_bytes(2, "big") + text


def check_held_reader(fixture, folder, args, memory_bounds, problems, figures):
    secret = new_secret()
    relay = Relay(secret, receive_buffer=None)
    renamer_token = aged_pairings(folder, args.held_devices)
    hub = RelayedHub(fixture, folder, relay.url, secret)
    stop = threading.Event()
    try:
        # The link is judged by the relay's side: the hub reads the greeting
        # before any frame behind it.
        uplink = relay.next_uplink()
        if uplink is None:
            problems.expect(False, "held reader: the hub never linked to the relay")
            return
        renames = [0]

        def rename():
            # One connection, one thread of the hub's: the file's copies
            # each rename makes come back to one heap, not to one a thread.
            connection = hub.device_connection(timeout=60)
            headers = {"Authorization": "Bearer " + renamer_token, "Content-Type": "application/json"}
            try:
                while not stop.is_set():
                    body = json.dumps({"deviceName": f"Held {renames[0]}"})
                    connection.request("POST", "/api/rename", body=body, headers=headers)
                    answer = connection.getresponse()
                    answer.read()
                    problems.expect(answer.status == 200, f"held reader: a rename answered {answer.status}")
                    renames[0] += 1
            finally:
                connection.close()

        renaming = started(rename)
        time.sleep(WARM_UP)
        streams = [uplink.open_stream(n + 1) for n in range(args.held_hellos)]
        before = hub.rss_kib()
        sent = [0]

        def flood():
            try:
                uplink.send_raw(b"".join(hello_frame(n + 1, f"held-{n % args.held_devices:05}")
                                         for n in range(args.held_hellos)))
                while not stop.is_set():
                    uplink.send_raw(EMPTY_FRAMES)
                    sent[0] += len(EMPTY_FRAMES) // 2
            except OSError:  # the hub dropped the link: the check says so
                pass

        flooding = started(flood)
        began = time.monotonic()
        peak, samples = before, []
        while time.monotonic() < began + args.held_seconds:
            time.sleep(0.5)
            peak = max(peak, hub.rss_kib())
            samples.append([round(time.monotonic() - began, 1), round(hub.rss_kib() / 1024, 1), sent[0]])
        stop.set()
        flooding.join(30)
        renaming.join(60)
        answered = [first_status(waiting) for waiting in streams]

        label = f"held reader, {args.held_devices} devices, {args.held_hellos} hellos"
        figures[f"{label}: hub's MB before the flood, at its peak"] = [round(before / 1024, 1), round(peak / 1024, 1)]
        # What the relay got out toward the hub: the kernel's buffers take the
        # first few MB; past them the hub's own reading sets the pace.
        figures[f"{label}: seconds, hub's MB, empty frames sent"] = samples
        figures[f"{label}: renames over the LAN meanwhile"] = renames[0]
        problems.expect(all(status == 401 for status in answered),
                        f"{label}: the hellos were answered {sorted(set(map(str, answered)))}, not all 401")
        problems.expect(not uplink.closed.is_set() and len(relay.accepted) == 1, f"{label}: the link went down")
        if memory_bounds:
            grown = (peak - before) / 1024
            problems.expect(grown <= args.held_mib,
                            f"{label}: the hub grew {grown:.1f} MB while its reader was held (bound {args.held_mib})")
    finally:
        stop.set()
        hub.stop()
        relay.close()

