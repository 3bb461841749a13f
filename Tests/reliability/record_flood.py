#!/usr/bin/env python3
"""Record inserts that would fill the disk, and answers nobody reads, against
dovel-hub-fixture.

First a paired device and the write token post large records to made-up
widget ids, several collections each, on both listeners: every one must be
refused with 404, no database may appear, and every catalogue change after
the flood (publish, update, data push, delete) must save. Then a hub whose
record reserve sits a little under the disk's free space takes large
records into a real widget until the reserve is reached: every insert
answers 200 until the hub refuses with 507 (never 500), the catalogue
still saves, and clearing the collection still works. Last, a collection
holds --answer-mib records of 1 MiB: read in ascending order from the last
record's time, answer after answer, it comes out whole with no answer over
the hub's bound; then paired devices ask for all of it --readers times and
never read, and the hub may grow by --reader-margin-mib at most.

  record_flood.py --fixture PATH [--widgets 40] [--collections 5]
                  [--body-kib 1024] [--margin-mib 64] [--readers 6]
                  [--answer-mib 60] [--reader-margin-mib 100]
                  [--no-memory-bounds]

The full check (`make record-flood`) runs the numbers above; `make test`
runs a small flood, a small margin and two readers of 24 MiB. Standard
library only; all traffic goes to 127.0.0.1.
"""

import argparse
import json
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import HubProcess, Problems, isolated_folder, report, wait_until  # noqa: E402

MIB = 1 << 20
# What one query answer may hold (WidgetDataStore::maxAnswerBytes).
ANSWER_BOUND = 8 * MIB


def record_body(kib):
    """A JSON record of about `kib` KiB."""
    return b'{"fill":"' + b"x" * (kib * 1024 - 12) + b'"}'


def databases(folder):
    records = os.path.join(folder, "WidgetData")
    return sorted(os.listdir(records)) if os.path.isdir(records) else []


def free_bytes(folder):
    stats = os.statvfs(folder)
    return stats.f_bavail * stats.f_frsize


def catalogue_changes_save(hub, problems, when):
    """Publishes, updates, pushes data to and deletes a widget; each must answer 200."""
    status, answer = hub.admin("POST", "/admin/publish", {"name": "After", "html": "<p>after</p>"})
    problems.expect(status == 200, f"{when}: a publish answered {status} {answer!r}")
    if status != 200:
        return
    widget = answer["id"]
    for method, path, body in (("POST", "/admin/update", {"id": widget, "html": "<p>v2</p>"}),
                               ("POST", f"/admin/data/{widget}", {"n": 1}),
                               ("POST", "/admin/delete", {"id": widget})):
        status, answer = hub.admin(method, path, body)
        problems.expect(status == 200, f"{when}: {method} {path} answered {status} {answer!r}")


def made_up_flood(fixture, folder, widgets, collections, body, problems):
    hub = HubProcess(fixture, folder)
    try:
        session = pair_device(hub, "flooder")
        answers = {}
        for w in range(widgets):
            for c in range(collections):
                path = f"/api/store/made-up-{w}/c{c}"
                for listener, send in (("device", lambda p: hub.device("POST", p, body, token=session)),
                                       ("admin", lambda p: hub.admin("POST", "/admin/" + p[len("/api/"):], body))):
                    status, _ = send(path)
                    answers[(listener, status)] = answers.get((listener, status), 0) + 1
        problems.expect(set(status for _, status in answers) == {404},
                        f"inserts for made-up widgets answered {answers}, not only 404")
        problems.expect(databases(folder) == [], f"the flood left databases: {databases(folder)[:10]}")
        catalogue_changes_save(hub, problems, "after the flood")
        return sum(answers.values())
    finally:
        hub.stop()


def reserve_reached(fixture, folder, body, margin, problems):
    """Inserts into a real widget until the hub keeps its reserve; returns how many it took."""
    os.makedirs(folder, exist_ok=True)
    reserve = max(0, free_bytes(folder) - margin)
    hub = HubProcess(fixture, folder, options=("--records-reserve-bytes", str(reserve)))
    try:
        status, answer = hub.admin("POST", "/admin/publish", {"name": "Records", "html": "<p>records</p>"})
        if status != 200:
            problems.expect(False, f"the records' widget was published with {status}")
            return 0
        path = f"/admin/store/{answer['id']}/fill"
        taken = 0
        overdrawn = False
        # Several times what the margin holds: a hub that takes them all
        # keeps no reserve.
        most = 4 * margin // len(body) + 16
        # Other programs fill and free the same disk meanwhile, so an insert
        # overdraws the reserve only if the space was short both before it
        # and, by more than the hub's own writes could take, after it.
        while not overdrawn and taken < most:
            before = free_bytes(folder)
            status, answer = hub.admin("POST", path, body)
            if status != 200:
                break
            taken += 1
            overdrawn = before < reserve and free_bytes(folder) < reserve - 4 * len(body)
        if overdrawn:
            problems.expect(False, f"insert {taken} answered 200 with {before} bytes free, "
                                   f"under the reserve of {reserve}")
        elif taken == most:
            problems.expect(False, f"{most} inserts of {len(body) // 1024} KiB all answered 200 in a margin "
                                   f"of {margin // MIB} MiB")
        else:
            problems.expect(status == 507, f"after {taken} inserts one answered {status} {answer!r}, not 507")
        catalogue_changes_save(hub, problems, "at the reserve")
        status, answer = hub.admin("DELETE", path)
        problems.expect(status == 200 and answer == {"deleted": taken},
                        f"clearing {taken} records at the reserve answered {status} {answer!r}")
        return taken
    finally:
        hub.stop()


def read_all(hub, session, path, count, problems):
    """Reads the collection answer after answer, in ascending order from
    the last record's time; every record must come, and no answer may pass
    the bound."""
    seen = set()
    since = None
    for _ in range(count + 1):
        query = path + "?limit=1000&order=asc" + (f"&since={since!r}" if since is not None else "")
        connection = hub.device_connection(timeout=30)
        try:
            connection.request("GET", query, headers={"Authorization": "Bearer " + session})
            response = connection.getresponse()
            raw = response.read()
        finally:
            connection.close()
        if response.status != 200:
            problems.expect(False, f"a query answered {response.status} {raw[:200]!r}")
            return
        problems.expect(len(raw) <= ANSWER_BOUND, f"an answer held {len(raw)} bytes, over the bound")
        records = json.loads(raw)["records"]
        fresh = [record["id"] for record in records if record["id"] not in seen]
        seen.update(fresh)
        if not fresh:
            break
        since = records[-1]["ts"]
    problems.expect(len(seen) == count, f"reading on from the last time gave {len(seen)} of {count} records")


def readers_that_never_read(fixture, folder, readers, answer_mib, margin_mib, memory_bounds, problems):
    """Returns how many MiB the hub grew while `readers` answers of
    `answer_mib` MiB waited for paired devices that never read them."""
    hub = HubProcess(fixture, folder)
    sockets = []
    try:
        status, answer = hub.admin("POST", "/admin/publish", {"name": "Large", "html": "<p>large</p>"})
        if status != 200:
            problems.expect(False, f"the large records' widget was published with {status}")
            return 0
        path = f"/api/store/{answer['id']}/large"
        body = record_body(1024)
        for n in range(answer_mib):
            status, answer = hub.admin("POST", "/admin/" + path[len("/api/"):], body)
            if status != 200:
                problems.expect(False, f"large record {n} answered {status} {answer!r}")
                return 0
        session = pair_device(hub, "reader")
        read_all(hub, session, path, answer_mib, problems)

        before = hub.rss_kib()
        request = (f"GET {path}?limit=1000 HTTP/1.1\r\nHost: hub\r\n"
                   f"Authorization: Bearer {session}\r\n\r\n").encode()
        for _ in range(readers):
            reader = hub.raw_socket(tls=True, timeout=30)
            reader.sendall(request)
            sockets.append(reader)
        # Queries run one after another: once this one is answered, so
        # are those before it, and their answers wait on the sockets.
        status, _ = hub.device("GET", path + "?limit=1", token=session, timeout=60)
        problems.expect(status == 200, f"a query behind the unread ones answered {status}")
        peak = before
        for _ in range(20):
            peak = max(peak, hub.rss_kib())
            time.sleep(0.05)
        grown = (peak - before) / 1024
        if memory_bounds:
            problems.expect(grown < margin_mib,
                            f"{readers} unread answers of {answer_mib} MiB took the hub from "
                            f"{before // 1024} to {peak // 1024} MiB")
        problems.expect(hub.alive(), "the hub died under the unread answers")
        return round(grown, 1)
    finally:
        for reader in sockets:
            reader.close()
        hub.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--widgets", type=int, default=40)
    parser.add_argument("--collections", type=int, default=5)
    parser.add_argument("--body-kib", type=int, default=1024)
    parser.add_argument("--margin-mib", type=int, default=64)
    parser.add_argument("--readers", type=int, default=6)
    parser.add_argument("--answer-mib", type=int, default=60)
    parser.add_argument("--reader-margin-mib", type=int, default=100)
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    arguments = parser.parse_args()

    root = isolated_folder("dovel-record-flood-")
    problems = Problems()
    body = record_body(arguments.body_kib)
    refused = taken = grown = 0
    try:
        refused = made_up_flood(arguments.fixture, os.path.join(root, "flood"), arguments.widgets,
                                arguments.collections, body, problems)
        taken = reserve_reached(arguments.fixture, os.path.join(root, "reserve"), record_body(1024),
                                arguments.margin_mib * MIB, problems)
        grown = readers_that_never_read(arguments.fixture, os.path.join(root, "readers"), arguments.readers,
                                        arguments.answer_mib, arguments.reader_margin_mib,
                                        not arguments.no_memory_bounds, problems)
    except RuntimeError as error:  # a hub that did not start
        problems.expect(False, str(error))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report("record flood", problems,
                  {"madeUpInsertsRefused": refused, "recordsOf1MiBBeforeTheReserve": taken,
                   "mibGrownUnderUnreadAnswers": grown})


if __name__ == "__main__":
    sys.exit(main())
