#!/usr/bin/env python3
"""Answers that dovel-hub-fixture makes off its event loops (on its disk
worker, or once a change is on disk), checked from outside:

- half-closed: on every such route of both listeners, a client sends its
  whole request and then closes its sending side, as `nc -N` and socat do
  (HTTP allows it; TLS clients close the TCP side only). Each must be
  answered as any client is, and what it changed must be stored once.
- deadline: a hub whose request deadline is --request-timeout-ms takes
  --inserts device record inserts of --record-kib KiB each over TLS, all
  at once, for --rounds rounds. Every insert answered must be stored, and
  every one stored must have been answered: a write is never applied while
  its answer is dropped (a device that asked again would store it twice).
  An insert whose request the deadline cuts before it came whole is
  neither; the answers that came later than the deadline are counted.

  deferred_answers.py --fixture PATH [--checks half-closed,deadline]
                      [--inserts 20] [--record-kib 350] [--rounds 3]
                      [--request-timeout-ms 60]

Standard library only; every wait is bounded; all traffic goes to 127.0.0.1.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import socket
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, Problems, decode_json, isolated_folder, report  # noqa: E402

ANSWER_TIMEOUT = 30.0  # seconds for an answer, on a machine as busy as the suite's


def read_answer(connection):
    """Reads until the hub closes: (status, decoded body), or None when the
    connection ended without a whole answer."""
    data = b""
    while True:
        try:
            piece = connection.recv(65536)
        except (ssl.SSLError, ConnectionResetError):
            # A TLS peer that closed its side sent no close_notify: the hub
            # may end with an alert once the answer is out.
            piece = b""
        if not piece:
            break
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines[0].startswith("HTTP/1.1 "):
        return None
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    if len(body) < length:
        return None
    return int(lines[0].split()[1]), decode_json(body[:length])


def request_bytes(method, path, body, token):
    data = b"" if body is None else json.dumps(body).encode()
    head = (f"{method} {path} HTTP/1.1\r\nHost: {LOOPBACK}\r\nAuthorization: Bearer {token}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n\r\n")
    return head.encode() + data


def half_closed(hub, tls, method, path, body, token):
    """One request from a client that closes its sending side once the
    request is out; its answer, or None."""
    connection = hub.raw_socket(tls=tls, timeout=ANSWER_TIMEOUT)
    try:
        connection.sendall(request_bytes(method, path, body, token))
        # The TCP side alone: a TLS socket's own shutdown would drop its TLS state.
        socket.socket.shutdown(connection, socket.SHUT_WR)
        return read_answer(connection)
    except OSError:
        return None
    finally:
        connection.close()


class HalfClosed:
    """Each route answered off the event loops, asked by a half-closed client."""

    def __init__(self, hub, problems):
        self.hub = hub
        self.problems = problems
        self.session = pair_device(hub, "half-closed-device")
        self.answered = 0
        self.asked = 0
        self.checked = 0  # reads of what the requests changed
        self.matched = 0  # of those, the ones that found it changed as answered

    def ask(self, name, tls, method, path, body=None, token=None, expect=200):
        self.asked += 1
        answer = half_closed(self.hub, tls, method, path, body, token or self.hub.write_token)
        self.problems.expect(answer is not None, f"{name}: no answer")
        if answer is None:
            return None
        self.answered += 1
        self.problems.expect(answer[0] == expect, f"{name}: answered {answer[0]} {answer[1]!r}, not {expect}")
        return answer[1]

    def admin(self, name, method, path, body=None, expect=200):
        return self.ask(f"administration {name}", False, method, path, body, expect=expect)

    def device(self, name, method, path, body=None, token=None, expect=200):
        return self.ask(f"device {name}", True, method, path, body, token or self.session, expect)

    def stored(self, name, condition):
        self.checked += 1
        self.matched += bool(condition)
        self.problems.expect(condition, f"{name}: not stored as answered")

    def names(self):
        _, listing = self.hub.admin("GET", "/admin/list")
        return [widget["name"] for widget in listing["widgets"]]

    def widget_named(self, name):
        """The id of the widget `name`, published now when the half-closed
        publish left none, so the other routes are still asked."""
        _, listing = self.hub.admin("GET", "/admin/list")
        for widget in listing["widgets"]:
            if widget["name"] == name:
                return widget["id"]
        return self.hub.admin("POST", "/admin/publish", {"name": name, "html": "<p>1</p>"})[1]["id"]

    def records(self, widget, collection):
        _, answer = self.hub.admin("GET", f"/admin/store/{widget}/{collection}?limit=1000")
        return {record["id"]: record["body"] for record in answer["records"]}

    def current_version(self, widget):
        _, answer = self.hub.admin("GET", f"/admin/versions/{widget}")
        return [version["version"] for version in answer["versions"] if version["isCurrent"]]

    def data(self, widget):
        return self.hub.device("GET", f"/api/data/{widget}", token=self.session)[1]["data"]

    def active(self):
        return self.hub.device("GET", "/active", token=self.session)[1]["id"]

    def run(self):
        hub = self.hub
        self.admin("publish", "POST", "/admin/publish", {"name": "half-closed", "html": "<p>1</p>"})
        self.stored("administration publish", self.names().count("half-closed") == 1)
        widget = self.widget_named("half-closed")
        _, other = hub.admin("POST", "/admin/publish", {"name": "other", "html": "<p>o</p>"})
        _, gone = hub.admin("POST", "/admin/publish", {"name": "to delete", "html": "<p>d</p>"})

        self.admin("update", "POST", "/admin/update", {"id": widget, "html": "<p>2</p>"})
        self.stored("administration update", self.current_version(widget) == [2])
        self.admin("revert", "POST", "/admin/revert", {"id": widget, "version": 1})
        self.stored("administration revert", self.current_version(widget) == [1])
        self.admin("set-active", "POST", "/admin/set-active", {"id": other["id"]})
        self.stored("administration set-active", self.active() == other["id"])
        self.admin("data push", "POST", f"/admin/data/{widget}", {"by": "administration"})
        self.stored("administration data push", self.data(widget) == {"by": "administration"})

        self.record_routes(self.admin, "administration", f"/admin/store/{widget}/admin", widget, "admin")

        self.device("data push", "POST", f"/api/data/{widget}", {"by": "device"}, token=hub.write_token)
        self.stored("device data push", self.data(widget) == {"by": "device"})
        self.device("set active", "POST", f"/api/active/{widget}")
        self.stored("device set active", self.active() == widget)
        self.device("widgets order", "POST", "/api/widgets/order", [other["id"], widget, gone["id"]])
        _, listing = hub.device("GET", "/widgets", token=self.session)
        self.stored("device widgets order", [entry["id"] for entry in listing["widgets"]][:2] == [other["id"], widget])
        self.device("revert", "POST", f"/api/widget/{widget}/revert/2")
        self.stored("device revert", self.current_version(widget) == [2])
        self.device("widget delete", "POST", f"/api/widget/{gone['id']}/delete")
        self.stored("device widget delete", "to delete" not in self.names())

        self.record_routes(self.device, "device", f"/api/store/{widget}/device", widget, "device")

    def record_routes(self, ask, listener, base, widget, collection):
        """Insert, query, replace, delete and clear on one listener."""

        def by_number():
            return sorted(self.records(widget, collection).values(), key=lambda body: body["n"])
        first = ask("record insert", "POST", base, {"n": 1}) or {}
        second = ask("record insert", "POST", base, {"n": 2}) or {}
        self.stored(f"{listener} record inserts", by_number() == [{"n": 1}, {"n": 2}])
        ask("record query", "GET", base)
        ask("record replace", "PUT", f"{base}/{first.get('id')}", {"n": 10})
        ask("record delete", "DELETE", f"{base}/{second.get('id')}")
        self.stored(f"{listener} record replace and delete", by_number() == [{"n": 10}])
        ask("collection clear", "DELETE", base)
        self.stored(f"{listener} collection clear", by_number() == [])

def timed_insert(hub, session, path, body):
    """A device insert on its own connection: (status or None, seconds from
    the connection's start to the answer)."""
    began = time.monotonic()
    try:
        connection = hub.raw_socket(tls=True, timeout=ANSWER_TIMEOUT)
    except OSError:
        return None, time.monotonic() - began
    try:
        connection.sendall(request_bytes("POST", path, body, session).replace(
            b"\r\n\r\n", b"\r\nConnection: close\r\n\r\n", 1))
        answer = read_answer(connection)
    except OSError:
        answer = None
    finally:
        connection.close()
    return (answer[0] if answer else None), time.monotonic() - began


def deadline_inserts(hub, arguments, problems, figures):
    """Device inserts that race the request deadline, answered against stored."""
    session = pair_device(hub, "deadline-device")
    _, published = hub.admin("POST", "/admin/publish", {"name": "deadline", "html": "<p>d</p>"})
    widget = published["id"]
    deadline = arguments.request_timeout_ms / 1000
    filler = "x" * (arguments.record_kib * 1024)
    totals = {"sent": 0, "answered": 0, "stored": 0, "answeredAfterTheDeadline": 0}
    for round_number in range(arguments.rounds):
        collection = f"round{round_number}"
        path = f"/api/store/{widget}/{collection}"
        with concurrent.futures.ThreadPoolExecutor(arguments.inserts) as pool:
            outcomes = list(pool.map(lambda n: timed_insert(hub, session, path, {"n": n, "fill": filler}),
                                     range(arguments.inserts)))
        answered = {n for n, (status, _) in enumerate(outcomes) if status == 200}
        refused = [status for status, _ in outcomes if status not in (None, 200)]
        _, answer = hub.admin("GET", f"/admin/store/{widget}/{collection}?limit=1000")
        stored = [record["body"]["n"] for record in answer["records"]]
        problems.expect(len(stored) == len(set(stored)), f"round {round_number}: an insert stored twice")
        problems.expect(set(stored) == answered,
                        f"round {round_number}: stored {sorted(stored)} but answered {sorted(answered)}")
        # The deadline cuts a request by closing its connection, unanswered.
        problems.expect(not refused, f"round {round_number}: answered {refused}")
        totals["sent"] += arguments.inserts
        totals["answered"] += len(answered)
        totals["stored"] += len(stored)
        totals["answeredAfterTheDeadline"] += sum(1 for status, took in outcomes if status == 200 and took > deadline)
    figures["deadline"] = totals


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--checks", default="half-closed,deadline")
    parser.add_argument("--inserts", type=int, default=20)
    parser.add_argument("--record-kib", type=int, default=350)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--request-timeout-ms", type=int, default=60)
    arguments = parser.parse_args()
    checks = set(arguments.checks.split(","))

    folder = isolated_folder("dovel-deferred-answers-")
    problems = Problems()
    figures = {}
    try:
        if "half-closed" in checks:
            hub = HubProcess(arguments.fixture, os.path.join(folder, "half-closed"))
            try:
                half = HalfClosed(hub, problems)
                half.run()
                figures["halfClosed"] = {"asked": half.asked, "answered": half.answered,
                                         "storesChecked": half.checked, "storedAsAnswered": half.matched}
            finally:
                hub.stop()
        if "deadline" in checks:
            hub = HubProcess(arguments.fixture, os.path.join(folder, "deadline"),
                             options=("--request-timeout-ms", str(arguments.request_timeout_ms)))
            try:
                deadline_inserts(hub, arguments, problems, figures)
            finally:
                hub.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return report("deferred answers", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
