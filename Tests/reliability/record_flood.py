#!/usr/bin/env python3
"""Record inserts that would fill the disk, against dovel-hub-fixture.

First a paired device and the write token post large records to made-up
widget ids, several collections each, on both listeners: every one must be
refused with 404, no database may appear, and every catalogue change after
the flood (publish, update, data push, delete) must save. Then a hub whose
record reserve sits a little under the disk's free space takes large
records into a real widget until the reserve is reached: every insert
answers 200 until the hub refuses with 507 (never 500), the catalogue
still saves, and clearing the collection still works.

  record_flood.py --fixture PATH [--widgets 40] [--collections 5]
                  [--body-kib 1024] [--margin-mib 64]

The full check (`make record-flood`) runs the numbers above; `make test`
runs a small flood and a small margin. Standard library only; all traffic
goes to 127.0.0.1.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import HubProcess, Problems, isolated_folder, report  # noqa: E402

MIB = 1 << 20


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
        # The disk may fill from elsewhere too: twice the margin is plenty.
        for _ in range(2 * margin // len(body) + 16):
            status, answer = hub.admin("POST", path, body)
            if status != 200:
                break
            taken += 1
        problems.expect(status == 507, f"after {taken} inserts one answered {status} {answer!r}, not 507")
        catalogue_changes_save(hub, problems, "at the reserve")
        status, answer = hub.admin("DELETE", path)
        problems.expect(status == 200 and answer == {"deleted": taken},
                        f"clearing {taken} records at the reserve answered {status} {answer!r}")
        return taken
    finally:
        hub.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--widgets", type=int, default=40)
    parser.add_argument("--collections", type=int, default=5)
    parser.add_argument("--body-kib", type=int, default=1024)
    parser.add_argument("--margin-mib", type=int, default=64)
    arguments = parser.parse_args()

    root = isolated_folder("dovel-record-flood-")
    problems = Problems()
    body = record_body(arguments.body_kib)
    refused = taken = 0
    try:
        refused = made_up_flood(arguments.fixture, os.path.join(root, "flood"), arguments.widgets,
                                arguments.collections, body, problems)
        taken = reserve_reached(arguments.fixture, os.path.join(root, "reserve"), record_body(1024),
                                arguments.margin_mib * MIB, problems)
    except RuntimeError as error:  # a hub that did not start
        problems.expect(False, str(error))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report("record flood", problems,
                  {"madeUpInsertsRefused": refused, "recordsOf1MiBBeforeTheReserve": taken})


if __name__ == "__main__":
    sys.exit(main())
