"""Pushed values on a relayed and a LAN data stream side by side, for
relay_uplink.py: every value the hub accepts must reach both, equal. The
relayed stream is read as a device's event-stream reader reads it."""

import asyncio
import json
import re
import threading
import time

from devicewire import DataStream

BODY_LIMIT = 1_048_576
# An event stream's lines end at CRLF, CR or LF and nowhere else (not at
# U+0085, U+2028 or U+2029, which str.splitlines would take).
LINE_END = re.compile(r"\r\n|\r|\n")


def values_to_push():
    """(label, JSON text) of each value; the separators are raw in the text,
    as an encoder that does not escape them writes them."""
    filled = '{"fill":"' + "x" * (BODY_LIMIT - len('{"fill":""}')) + '"}'
    return [
        ("U+2028 in a string", '"line\u2028sep"'),
        ("U+2029 in a string", '"para\u2029sep"'),
        ("U+0085 in a string", '"next\u0085line"'),
        ("U+2028 in an object", '{"k":"a\u2028b","n":1}'),
        ("a push at the body limit", filled),
    ]


def event_data(text):
    """The data of each whole event in an event stream's text."""
    events, data = [], []
    for line in LINE_END.split(text)[:-1]:  # the last line has not ended yet
        if line == "":
            if data:
                events.append("\n".join(data))
            data = []
        elif line.startswith("data:"):
            value = line[len("data:"):]
            data.append(value[1:] if value.startswith(" ") else value)
    return events


def relayed_envelopes(answer):
    """(envelopes, events that are not JSON) of a relayed event stream so far."""
    text = b"".join(plain for _, plain in list(answer.events)).decode("utf-8", errors="replace")
    envelopes, broken = [], []
    for data in event_data(text):
        try:
            envelopes.append(json.loads(data))
        except ValueError:
            broken.append(data[:80])
    return envelopes, broken


class LanStream:
    """A device's data stream over the LAN, read on a thread of its own."""

    def __init__(self, hub, widget, token):
        self.stream = DataStream(hub, widget, token)
        self.connected = threading.Event()
        self.stop = threading.Event()
        self.failure = None
        threading.Thread(target=lambda: asyncio.run(self._run()), daemon=True).start()

    async def _run(self):
        try:
            await self.stream.connect()
        except (OSError, RuntimeError, ValueError, asyncio.TimeoutError) as error:
            self.failure = error
            return
        self.connected.set()
        reading = asyncio.ensure_future(self.stream.run())
        while not self.stop.is_set() and not reading.done():
            await asyncio.sleep(0.05)
        if reading.done() and not reading.cancelled() and reading.exception() is not None:
            self.failure = reading.exception()
        reading.cancel()
        self.stream.close()

    def envelopes(self):
        return list(self.stream.envelopes)


def first_with(envelopes, value):
    return next((envelope for envelope in envelopes if envelope.get("data") == value), None)


def check_values(setup, problems, figures, limit=15.0):
    """Each value pushed once both streams run, each awaited on both before
    the next; then a relayed stream opened after the largest must start
    with it, and the first relayed stream must still carry a later push."""
    status, answer = setup.hub.admin("POST", "/admin/publish", {"name": "Values", "html": "<p>values</p>"})
    problems.expect(status == 200, f"the values' widget was published with {status}")
    if status != 200:
        return
    widget = answer["id"]
    path = f"/api/data/{widget}/stream"
    relayed = setup.device.start(setup.uplink, path, accept="text/event-stream")
    lan = LanStream(setup.hub, widget, setup.device.token)
    problems.expect(relayed.started.wait(limit), "the relayed data stream did not start")
    problems.expect(lan.connected.wait(limit), f"the LAN data stream did not start ({lan.failure})")
    arrivals = {}
    pushes = values_to_push() + [("a push after the largest", '{"after":1}')]
    for label, text in pushes:
        body = text.encode()
        if label == "a push at the body limit":
            problems.expect(len(body) == BODY_LIMIT, f"the largest push is {len(body)} bytes")
        value = json.loads(text)
        pushed = time.monotonic()
        status, _ = setup.hub.admin("POST", f"/admin/data/{widget}", body)
        problems.expect(status == 200, f"{label}: pushed with {status}")
        far = near = None
        while time.monotonic() - pushed < limit and (far is None or near is None):
            far = far or first_with(relayed_envelopes(relayed)[0], value)
            near = near or first_with(lan.envelopes(), value)
            if relayed.ended.is_set() and far is None and near is not None:
                break
            time.sleep(0.02)
        arrivals[label] = {"relayed": far is not None, "LAN": near is not None,
                           "equal": far is not None and far == near, "seconds": round(time.monotonic() - pushed, 2)}
        problems.expect(far is not None and near is not None and far == near,
                        f"{label}: relayed {far is not None}, LAN {near is not None}, "
                        f"equal {far is not None and far == near}")
    _, broken = relayed_envelopes(relayed)
    figures["values: relayed and LAN"] = arrivals
    figures["values: relayed events that are not JSON"] = len(broken)
    problems.expect(not broken, f"the relayed stream carried broken events: {broken[:3]}")
    problems.expect(not relayed.ended.is_set(), "the relayed data stream ended")

    # The largest value is no longer the latest: push it again, then open.
    largest = values_to_push()[-1][1]
    status, _ = setup.hub.admin("POST", f"/admin/data/{widget}", largest.encode())
    problems.expect(status == 200, f"the largest value pushed again answered {status}")
    later = setup.device.start(setup.uplink, path, accept="text/event-stream")
    started = time.monotonic()
    first = None
    while first is None and time.monotonic() - started < limit and not later.ended.is_set():
        envelopes, _ = relayed_envelopes(later)
        first = envelopes[0] if envelopes else None
        time.sleep(0.02)
    figures["values: a relayed stream opened after the largest starts with it"] = (
        first is not None and first.get("data") == json.loads(largest))
    problems.expect(first is not None and first.get("data") == json.loads(largest) and not later.ended.is_set(),
                    f"a relayed stream opened after the largest value began with "
                    f"{first and str(first.get('data'))[:40]} (ended: {later.ended.is_set()})")
    for answer in (relayed, later):
        answer.cancel()
    lan.stop.set()
