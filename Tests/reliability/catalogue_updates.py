#!/usr/bin/env python3
"""How long catalogue updates take beside the hub's own work on a full
catalogue, against dovel-hub-fixture.

Fills the catalogue to its limits (9 widgets of 20 versions, each version a
document of 500 kB), then makes UPDATES updates of 500 kB one after another
and times each. The journal of changes is folded into widgets.json whenever
it has grown as large as that file (about 95 MB here), on a thread of the
hub's own, while updates go on: enough updates cover several folds, and the
figures say how many ended during the timed updates. Reports the median
and the slowest update; with --quiet-machine-bounds, no update may take more
than SLACK milliseconds beyond the median.

  catalogue_updates.py --fixture PATH [--updates 200] [--slack-ms 60] [--quiet-machine-bounds]

`make catalogue-updates` runs it on a quiet machine; `make test` times
nothing and leaves it out. Standard library only; all traffic goes to
127.0.0.1.
"""

import argparse
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import HubProcess, Problems, isolated_folder, report  # noqa: E402

WIDGETS = 9  # HubStore::maxWidgets
VERSIONS = 20  # HubStore::maxVersions
DOCUMENT_BYTES = 500_000


def document(tag):
    """A page of DOCUMENT_BYTES bytes, different for each tag."""
    head, tail = "<html><body>", "</body></html>"
    fill = DOCUMENT_BYTES - len(head) - len(tail)
    return head + (tag * (fill // len(tag) + 1))[:fill] + tail


def change(hub, problems, path, body):
    status, answer = hub.admin("POST", path, body, timeout=60)
    problems.expect(status == 200, f"{path} answered {status}: {answer!r}"[:300])
    return answer if isinstance(answer, dict) else {}


def fold_count(catalogue, seen):
    """Folds since the last call, told by widgets.json being replaced."""
    try:
        inode = os.stat(catalogue).st_ino
    except FileNotFoundError:
        return 0
    replaced = seen.get("inode") not in (None, inode)
    seen["inode"] = inode
    return int(replaced)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--updates", type=int, default=200)
    parser.add_argument("--slack-ms", type=float, default=60.0)
    parser.add_argument("--quiet-machine-bounds", action="store_true",
                        help="assert the slowest update against the median")
    arguments = parser.parse_args()
    folder = isolated_folder("dovel-catalogue-updates-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    catalogue = os.path.join(folder, "hub", "widgets.json")
    problems = Problems()
    took, folds, seen = [], 0, {}
    try:
        ids = [change(hub, problems, "/admin/publish", {"name": f"w{w}", "html": document(f"w{w} v1 ")}).get("id")
               for w in range(WIDGETS)]
        for version in range(2, VERSIONS + 1):
            for w, widget in enumerate(ids):
                change(hub, problems, "/admin/update", {"id": widget, "html": document(f"w{w} v{version} ")})
        fold_count(catalogue, seen)
        for number in range(arguments.updates):
            body = {"id": ids[number % WIDGETS], "html": document(f"timed {number} ")}
            start = time.monotonic()
            change(hub, problems, "/admin/update", body)
            took.append((time.monotonic() - start) * 1000)
            folds += fold_count(catalogue, seen)
        problems.expect(hub.alive(), "the hub died")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    if not took:
        return report("catalogue updates", problems)
    median, slowest = statistics.median(took), max(took)
    if arguments.quiet_machine_bounds:
        problems.expect(slowest <= median + arguments.slack_ms,
                        f"the slowest update took {slowest:.0f} ms, more than {arguments.slack_ms:.0f} ms "
                        f"beyond the median ({median:.0f} ms)")
    slowest_five = sorted(took)[-5:]
    return report("catalogue updates", problems, {
        "updates": len(took), "foldsEnded": folds, "medianMs": round(median, 1),
        "slowestMs": [round(ms, 1) for ms in reversed(slowest_five)]})


if __name__ == "__main__":
    sys.exit(main())
