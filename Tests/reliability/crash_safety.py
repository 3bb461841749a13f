#!/usr/bin/env python3
"""Kills dovel-hub-fixture with SIGKILL in the middle of a storm of writes,
many times over one folder, and checks after every kill that each store file
decodes and holds a state the hub had acknowledged (the catalogue being
widgets.json with the changes of widgets.journal over it).

Every writer thread owns its own keys and sends one request at a time, so
for each key the files may hold exactly the last acknowledged value or the
value of the one request that was in flight when the hub died. Anything else
is a lost or invented write; a file that does not decode, or a
".corrupt-*" file, is a torn write.

  crash_safety.py --fixture PATH [--kills N] [--seed S] [--pairings auto|on|off] [--large-catalogue]

With --large-catalogue the hub starts over widgets of twenty 512 KiB
versions each, which one more writer updates with 512 KiB documents, so
that the catalogue journal is folded into widgets.json during the storms.
"""

import argparse
import glob
import hashlib
import json
import os
import random
import shutil
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from catalogue_files import TornCatalogue, read_catalogue  # noqa: E402
from hubprocess import HubProcess, isolated_folder  # noqa: E402

ABSENT = None  # the value of a key that is not stored


class Failure(Exception):
    pass


class Worker:
    """One writer: a loop of single requests until the hub dies or `stop`."""

    def __init__(self, name, rng):
        self.name = name
        self.rng = rng
        self.pending = None  # the operation in flight, if any
        self.acked = 0
        self.errors = []

    def run(self, hub, stop):
        self.pending = None
        while not stop.is_set():
            operation = self.next_operation()
            self.pending = operation
            try:
                status, answer = self.send(hub, operation)
            except ConnectionRefusedError:
                self.pending = None  # never reached the hub
                return
            except (OSError, ValueError):
                return  # the hub died with the request in flight (or its pipes closed)
            if status != 200:
                self.errors.append(f"{self.name}: {operation} answered {status} {answer!r}")
                self.pending = None
                return
            self.acknowledge(operation, answer)
            self.pending = None
            self.acked += 1


class WidgetWorker(Worker):
    """Publishes, updates and deletes up to two widgets of its own."""

    def __init__(self, name, rng):
        super().__init__(name, rng)
        self.widgets = {}  # id -> acknowledged html
        self.sequence = 0

    def next_operation(self):
        self.sequence += 1
        html = f"<p>{self.name}-{self.sequence}</p>"
        if len(self.widgets) < 2:
            return ("publish", None, html)
        widget = self.rng.choice(sorted(self.widgets))
        if self.rng.random() < 0.25:
            return ("delete", widget, ABSENT)
        return ("update", widget, html)

    def send(self, hub, operation):
        kind, widget, html = operation
        if kind == "publish":
            return hub.admin("POST", "/admin/publish", {"name": f"{self.name}-{self.sequence}", "html": html})
        if kind == "update":
            return hub.admin("POST", "/admin/update", {"id": widget, "html": html})
        return hub.admin("POST", "/admin/delete", {"id": widget})

    def acknowledge(self, operation, answer):
        kind, widget, html = operation
        if kind == "publish":
            self.widgets[answer["id"]] = html
        elif kind == "update":
            self.widgets[widget] = html
        else:
            del self.widgets[widget]

    def check(self, stored):
        """`stored`: id -> html of every widget in the catalogue. Returns the
        ids this worker accounts for, and adopts the stored state."""
        kind, target, value = self.pending or (None, None, None)
        mine = set()
        for widget, acked in list(self.widgets.items()):
            allowed = {acked}
            if target == widget:
                allowed.add(value)
            found = stored.get(widget, ABSENT)
            if found not in allowed:
                raise Failure(f"{self.name}: widget {widget} holds {found!r}, acknowledged {acked!r}"
                              f" (in flight: {self.pending})")
            mine.add(widget)
            if found is ABSENT:
                del self.widgets[widget]
            else:
                self.widgets[widget] = found
        if kind == "publish":
            for widget, html in stored.items():
                if html == value and widget not in self.widgets:
                    self.widgets[widget] = html
                    mine.add(widget)
        return mine


LARGE_DOCUMENT = 512 * 1024


def large_document(label):
    return f"<p>{label}</p>" + "x" * (LARGE_DOCUMENT - len(label) - 7)


def write_large_catalogue(folder, count, versions):
    """widgets.json of `count` widgets with `versions` large versions each; returns id -> current html."""
    widgets, current = [], {}
    for w in range(count):
        widget_id = f"large-{w}"
        history = []
        for v in range(1, versions + 1):
            html = large_document(f"{widget_id}.{v}")
            history.append({"version": v, "html": html, "htmlHash": hashlib.sha256(html.encode()).hexdigest(),
                            "updatedAt": 1.7e9 + v, "actions": {}})
        manifest = {"id": widget_id, "name": widget_id, "refreshMs": 1500, "htmlHash": history[-1]["htmlHash"],
                    "version": versions, "publishedAt": 1.7e9 + w}
        widgets.append({"manifest": manifest, "html": history[-1]["html"], "versions": history})
        current[widget_id] = history[-1]["html"]
    snapshot = {"activeVersion": 1, "widgets": widgets, "activeByDevice": {}, "actions": {}, "order": list(current),
                "current": {widget: versions for widget in current}, "consented": []}
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "widgets.json"), "w") as file:
        json.dump(snapshot, file, separators=(",", ":"))
    return current


class LargeWidgetWorker(Worker):
    """Updates widgets it was given with large documents."""

    def __init__(self, name, rng, widgets):
        super().__init__(name, rng)
        self.widgets = dict(widgets)  # id -> acknowledged html
        self.sequence = 0

    def next_operation(self):
        self.sequence += 1
        return ("update", self.rng.choice(sorted(self.widgets)), large_document(f"{self.name}-{self.sequence}"))

    def send(self, hub, operation):
        return hub.admin("POST", "/admin/update", {"id": operation[1], "html": operation[2]})

    def acknowledge(self, operation, answer):
        self.widgets[operation[1]] = operation[2]

    def check(self, stored):
        target, value = (self.pending[1], self.pending[2]) if self.pending else (None, None)
        for widget, acked in self.widgets.items():
            found = stored.get(widget, ABSENT)
            if found != acked and not (widget == target and found == value):
                raise Failure(f"{self.name}: widget {widget} holds {(found or '')[:40]!r}, acknowledged "
                              f"{acked[:40]!r} (in flight: {target} {(value or '')[:40]!r})")
            self.widgets[widget] = found
        return set(self.widgets)


class DataWorker(Worker):
    """Pushes numbered values to three widget ids of its own."""

    def __init__(self, name, rng):
        super().__init__(name, rng)
        self.values = {f"{name}-{i}": ABSENT for i in range(3)}
        self.sequence = 0

    def next_operation(self):
        self.sequence += 1
        widget = self.rng.choice(sorted(self.values))
        return ("push", widget, {"seq": self.sequence, "text": "é" * self.rng.randrange(0, 400)})

    def send(self, hub, operation):
        # Ids without a widget: the device listener's push takes any id.
        return hub.device("POST", f"/api/data/{operation[1]}", operation[2], token=hub.write_token)

    def acknowledge(self, operation, answer):
        self.values[operation[1]] = operation[2]

    def check(self, stored):
        """`stored`: id -> data of every envelope in data.json."""
        target, value = (self.pending[1], self.pending[2]) if self.pending else (None, None)
        for widget, acked in self.values.items():
            found = stored.get(widget, ABSENT)
            if found != acked and not (widget == target and found == value):
                raise Failure(f"{self.name}: data of {widget} is {found!r}, acknowledged {acked!r}"
                              f" (in flight: {self.pending})")
            self.values[widget] = found
        return set(self.values)


class RecordWorker(Worker):
    """Inserts, replaces and deletes records of one collection of its own, in
    the records of a widget that stays in the catalogue (set before the storm)."""

    collection = "notes"
    most_records = 500

    def __init__(self, name, rng):
        super().__init__(name, rng)
        self.records = {}  # record id -> acknowledged body
        self.sequence = 0
        self.widget = None

    def path(self, record=None):
        base = f"/admin/store/{self.widget}/{self.collection}"
        return base if record is None else f"{base}/{record}"

    def next_operation(self):
        self.sequence += 1
        body = {"seq": self.sequence, "by": self.name}
        roll = self.rng.random()
        # The check reads the collection back in one query of at most
        # 1,000 records: a long storm holds it below that.
        if not self.records or (roll < 0.5 and len(self.records) < self.most_records):
            return ("insert", None, body)
        record = self.rng.choice(sorted(self.records))
        if roll < 0.8:
            return ("replace", record, body)
        return ("delete", record, ABSENT)

    def send(self, hub, operation):
        kind, record, body = operation
        if kind == "insert":
            return hub.admin("POST", self.path(), body)
        if kind == "replace":
            return hub.admin("PUT", self.path(record), body)
        return hub.admin("DELETE", self.path(record))

    def acknowledge(self, operation, answer):
        kind, record, body = operation
        if kind == "insert":
            self.records[answer["id"]] = body
        elif kind == "replace":
            self.records[record] = body
        else:
            if answer.get("deleted") != 1:
                self.errors.append(f"{self.name}: delete of {record} removed {answer}")
            del self.records[record]

    def check(self, stored):
        """`stored`: record id -> body, read from the SQLite database."""
        kind, target, value = self.pending or (None, None, None)
        for record, acked in list(self.records.items()):
            found = stored.get(record, ABSENT)
            if found != acked and not (record == target and found == value):
                raise Failure(f"{self.name}: record {record} holds {found!r}, acknowledged {acked!r}"
                              f" (in flight: {self.pending})")
            if found is ABSENT:
                del self.records[record]
            else:
                self.records[record] = found
        for record, body in stored.items():
            if record in self.records:
                continue
            if kind == "insert" and body == value:
                self.records[record] = body
                continue
            raise Failure(f"{self.name}: record {record} = {body!r} was never acknowledged"
                          f" (in flight: {self.pending})")


def give_record_widgets(hub, record_workers, large):
    """Records belong to widgets of the catalogue: the large ones when there
    are (the catalogue is full with them and the widget writers' own), else
    one published for each record writer."""
    for index, worker in enumerate(record_workers):
        if large:
            worker.widget = sorted(large)[index % len(large)]
            continue
        status, answer = hub.admin("POST", "/admin/publish", {"name": worker.name, "html": "<p>records</p>"})
        if status != 200:
            raise Failure(f"the records' widget for {worker.name} was published with {status}")
        worker.widget = answer["id"]


class PairWorker(Worker):
    """Pairs new devices over the device listener with fresh pairing tokens."""

    def __init__(self, name, rng):
        super().__init__(name, rng)
        self.devices = set()
        self.sequence = 0

    def next_operation(self):
        self.sequence += 1
        return ("pair", f"{self.name}-device-{self.sequence}-{self.rng.getrandbits(32):08x}", None)

    def send(self, hub, operation):
        token = hub.pairing_token()
        return hub.device("POST", "/pair", {"pairingToken": token, "deviceId": operation[1],
                                            "deviceName": operation[1], "deviceKind": "ipad"})

    def acknowledge(self, operation, answer):
        if not answer or not answer.get("sessionToken"):
            self.errors.append(f"{self.name}: pairing answered {answer!r}")
        self.devices.add(operation[1])

    def check(self, stored):
        """`stored`: the device ids in pairings.json."""
        missing = self.devices - stored
        if missing:
            raise Failure(f"{self.name}: acknowledged pairings lost: {sorted(missing)}")
        for device in stored:
            if device.startswith(self.name + "-") and device not in self.devices:
                if self.pending and self.pending[1] == device:
                    self.devices.add(device)
                else:
                    raise Failure(f"{self.name}: device {device} was never acknowledged")


def read_json(path):
    """The decoded file, or ABSENT when there is none; a file that does not
    decode fails the test."""
    if not os.path.exists(path):
        return ABSENT
    with open(path, "rb") as file:
        raw = file.read()
    try:
        return json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        raise Failure(f"{path} is torn ({len(raw)} bytes): {error}")


def read_records(database, collection):
    if not os.path.exists(database):
        return {}
    connection = sqlite3.connect(database)
    try:
        integrity = connection.execute("PRAGMA integrity_check").fetchone()[0]
        if integrity != "ok":
            raise Failure(f"{database}: integrity check says {integrity}")
        # A hub killed between creating the file and its schema leaves no
        # table; the next open creates it.
        if not connection.execute("SELECT 1 FROM sqlite_master WHERE name = 'records'").fetchone():
            return {}
        rows = connection.execute("SELECT id, body FROM records WHERE collection = ?", (collection,))
        return {row[0]: json.loads(row[1]) for row in rows}
    finally:
        connection.close()


def pairing_devices(document):
    if document is ABSENT:
        return set()
    records = document if isinstance(document, list) else document.get("devices", document.get("records", []))
    return {record["deviceId"] for record in records}


def check_no_corrupt(folder, when):
    found = glob.glob(os.path.join(folder, "**", "*.corrupt-*"), recursive=True)
    if found:
        raise Failure(f"{when}: files were moved aside as undecodable: {found}")


def check_files(folder, widget_workers, data_workers, record_workers, pair_workers):
    """Reads every store file as the dead hub left it."""
    check_no_corrupt(folder, "after the kill")
    try:
        catalogue = read_catalogue(folder)
    except TornCatalogue as error:
        raise Failure(str(error))
    stored_widgets = {}
    if catalogue is not None:
        stored_widgets = {widget: stored["html"] for widget, stored in catalogue["widgets"].items()}
        for widget, stored in catalogue["widgets"].items():
            if stored["manifest"].get("version") is None:
                raise Failure(f"widget {widget} has no version")
    accounted = set()
    for worker in widget_workers:
        accounted |= worker.check(stored_widgets)
    accounted |= {worker.widget for worker in record_workers}
    strangers = set(stored_widgets) - accounted
    if strangers:
        raise Failure(f"widgets nobody acknowledged: {sorted(strangers)}")

    data = read_json(os.path.join(folder, "data.json"))
    stored_data = {} if data is ABSENT else {key: envelope["data"] for key, envelope in data.items()}
    for key, envelope in ({} if data is ABSENT else data).items():
        if envelope.get("widgetId") != key or not isinstance(envelope.get("ts"), (int, float)):
            raise Failure(f"data.json entry {key} is malformed: {envelope!r}")
    for worker in data_workers:
        worker.check(stored_data)

    for worker in record_workers:
        database = os.path.join(folder, "WidgetData", worker.widget + ".sqlite")
        worker.check(read_records(database, worker.collection))

    if pair_workers:
        devices = pairing_devices(read_json(os.path.join(folder, "pairings.json")))
        for worker in pair_workers:
            worker.check(devices)


def check_restarted(hub, widget_workers, record_workers):
    """The restarted hub loaded everything and serves the checked state."""
    check_no_corrupt(hub.folder, "after the restart")
    abandoned = [name for name in os.listdir(hub.folder)
                 if any(name.startswith(store + ".tmp-") for store in ("widgets.json", "data.json", "pairings.json"))]
    if abandoned:
        raise Failure(f"the restarted hub left the temporary files of its killed run: {abandoned}")
    status, listed = hub.admin("GET", "/admin/list")
    if status != 200:
        raise Failure(f"/admin/list answered {status}")
    entries = listed if isinstance(listed, list) else listed.get("widgets", [])
    ids = {entry["id"] for entry in entries}
    expected = set()
    for worker in widget_workers:
        expected |= set(worker.widgets)
    expected |= {worker.widget for worker in record_workers}
    if ids != expected:
        raise Failure(f"the restarted hub lists {sorted(ids)}, the files held {sorted(expected)}")
    for worker in record_workers:
        status, answer = hub.admin("GET", worker.path() + "?limit=1000")
        if status != 200:
            raise Failure(f"query of {worker.path()} answered {status}")
        served = {record["id"]: record["body"] for record in answer["records"]}
        if served != worker.records:
            raise Failure(f"the restarted hub serves {served} for {worker.name}, expected {worker.records}")


def has_pair_route(hub):
    try:
        status, _ = hub.device("POST", "/pair", {"pairingToken": "x", "deviceId": "probe", "deviceName": "probe"})
    except OSError:
        return False
    return status != 404


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--pairings", choices=["auto", "on", "off"], default="auto")
    parser.add_argument("--max-delay", type=float, default=0.4, help="latest kill after the storm starts (s)")
    parser.add_argument("--keep", action="store_true", help="keep the folder")
    parser.add_argument("--large-catalogue", action="store_true", help="start over three widgets of 10 MB each")
    arguments = parser.parse_args()

    seed = arguments.seed if arguments.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    folder = isolated_folder("dovel-crash-")
    hub_folder = os.path.join(folder, "hub")
    print(f"crash safety: {arguments.kills} kills, seed {seed}, folder {hub_folder}", flush=True)

    widget_workers = [WidgetWorker(f"w{i}", random.Random(rng.random())) for i in range(3)]
    data_workers = [DataWorker(f"feed{i}", random.Random(rng.random())) for i in range(2)]
    record_workers = [RecordWorker(f"rec{i}", random.Random(rng.random())) for i in range(2)]
    large = {}
    if arguments.large_catalogue:
        large = write_large_catalogue(hub_folder, 3, 20)
        widget_workers.append(LargeWidgetWorker("large", random.Random(rng.random()), large))
    pair_workers = []
    started = time.monotonic()
    in_flight_at_kill = 0
    hub = HubProcess(arguments.fixture, hub_folder)
    try:
        give_record_widgets(hub, record_workers, large)
        pairings = arguments.pairings == "on" or (arguments.pairings == "auto" and has_pair_route(hub))
        if pairings:
            pair_workers = [PairWorker("pair0", random.Random(rng.random()))]
        print(f"crash safety: pairings {'in' if pairings else 'not in'} the storm", flush=True)
        workers = widget_workers + data_workers + record_workers + pair_workers
        for kill in range(arguments.kills):
            stop = threading.Event()
            threads = [threading.Thread(target=worker.run, args=(hub, stop)) for worker in workers]
            for thread in threads:
                thread.start()
            time.sleep(rng.uniform(0.0, arguments.max_delay))
            hub.kill()
            stop.set()
            for thread in threads:
                thread.join(timeout=60)
                if thread.is_alive():
                    raise Failure("a writer did not notice the killed hub within 60 s")
            errors = [error for worker in workers for error in worker.errors]
            if errors:
                raise Failure("unexpected answers: " + "; ".join(errors[:5]))
            in_flight_at_kill += sum(1 for worker in workers if worker.pending)
            try:
                check_files(hub_folder, widget_workers, data_workers, record_workers, pair_workers)
            except Failure as failure:
                raise Failure(f"kill {kill + 1}: {failure}")
            hub = HubProcess(arguments.fixture, hub_folder)
            try:
                check_restarted(hub, widget_workers, record_workers)
            except Failure as failure:
                raise Failure(f"restart after kill {kill + 1}: {failure}")
        hub.stop()
    except Failure as failure:
        hub.stop()
        print(f"crash safety FAILED (seed {seed}): {failure}", flush=True)
        print(f"folder kept: {hub_folder}")
        return 1
    except BaseException:
        hub.stop()
        raise
    summary = {
        "kills": arguments.kills,
        "seed": seed,
        "seconds": round(time.monotonic() - started, 1),
        "acknowledged": {
            "widget": sum(worker.acked for worker in widget_workers),
            "data": sum(worker.acked for worker in data_workers),
            "record": sum(worker.acked for worker in record_workers),
            "pairing": sum(worker.acked for worker in pair_workers),
        },
        "inFlightAtKills": in_flight_at_kill,
    }
    print("crash safety passed: " + json.dumps(summary), flush=True)
    if not arguments.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
