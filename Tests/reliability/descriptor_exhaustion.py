#!/usr/bin/env python3
"""Idle connections that take every file descriptor the hub may open must
never cost a change the hub acknowledged:

- nine hosts holding 128 idle device connections each (more than the
  default limit of 1,024 descriptors) leave the administration listener
  answering and every change it accepts on disk;
- local processes that try to take the rest through the administration
  listener meet its ceiling, and every change is still written;
- after a restart the hub holds exactly what it acknowledged.

  descriptor_exhaustion.py --fixture PATH [--no-descriptor-limit]

Standard library only; all traffic goes to 127.0.0.x.
"""

import argparse
import http.client
import json
import os
import resource
import shutil
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from catalogue_files import read_catalogue  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, Problems, isolated_folder, report  # noqa: E402

LIMIT = 1024  # the usual soft and hard limit of open files
HOSTS = [f"127.0.0.{n}" for n in range(1, 10)]
PER_HOST = 128
SPARE_ADMIN_CONNECTIONS = 1100  # more than any room the device cap leaves
ERROR_TEXT = b"The change could not be saved.\n"


def few_files():
    resource.setrlimit(resource.RLIMIT_NOFILE, (LIMIT, LIMIT))


def idle_connections(port, sources, count):
    """Opens up to `count` idle TCP connections from each source address."""
    held = []
    for source in sources:
        for _ in range(count):
            try:
                held.append(socket.create_connection((LOOPBACK, port), timeout=2, source_address=(source, 0)))
            except OSError:
                break
    return held


def action(widget, command):
    return {"widgetId": widget, "actionId": "go", "capability": {"type": "raw-command", "command": command},
            "requiresConfirmation": False}


class Keeper:
    """One administration connection opened before the descriptors run out,
    kept alive, as an agent's client keeps it."""

    def __init__(self, hub):
        self.hub = hub
        self.connection = http.client.HTTPConnection(LOOPBACK, hub.admin_port, timeout=15)

    def call(self, method, path, body=None):
        """(status, body bytes); status None when no answer came."""
        headers = {"Authorization": "Bearer " + self.hub.write_token, "Content-Type": "application/json"}
        try:
            data = body if isinstance(body, bytes) else json.dumps(body).encode() if body is not None else None
            self.connection.request(method, path, body=data, headers=headers)
            response = self.connection.getresponse()
            return response.status, response.read()
        except (OSError, http.client.HTTPException) as error:
            self.connection.close()
            return None, repr(error).encode()

    def close(self):
        self.connection.close()


def fresh_admin_answers(hub):
    try:
        status, _ = hub.admin("GET", "/admin/list", timeout=5)
    except OSError as error:
        status = repr(error)
    return status


def read_json(path):
    try:
        with open(path) as stream:
            return json.load(stream)
    except (OSError, ValueError):
        return None


class Ledger:
    """What each change was answered, checked against the hub after a restart."""

    def __init__(self, problems):
        self.problems = problems
        self.widgets = {}  # name -> acknowledged
        self.data = {}  # widget id -> last acknowledged value
        self.consented = {}  # widget id -> consented as last acknowledged
        self.errors = 0

    def answered(self, what, status, body):
        if status == 200:
            return True
        self.errors += 1
        self.problems.expect(status == 500 and body == ERROR_TEXT,
                             f"{what} was neither acknowledged nor refused with the error text: {status} {body!r}")
        return False

    def publish(self, keeper, name):
        body = {"name": name, "html": f"<p>{name}</p>"}
        status, answer = keeper.call("POST", "/admin/publish", body)
        acknowledged = self.answered(f"publishing {name}", status, answer)
        self.widgets[name] = acknowledged
        return json.loads(answer)["id"] if acknowledged else None

    def push(self, keeper, widget, value):
        status, answer = keeper.call("POST", f"/admin/data/{widget}", {"value": value})
        if self.answered(f"pushing {value} to {widget}", status, answer):
            self.data[widget] = value

    def change_action(self, keeper, widget, command):
        # A changed action withdraws the widget's consent.
        status, answer = keeper.call("POST", "/admin/register-action", action(widget, command))
        if self.answered(f"changing the action of {widget}", status, answer):
            self.consented[widget] = False

    def consent(self, hub, widget):
        self.consented[widget] = hub.consent(widget)

    def check(self, hub, folder):
        status, listing = hub.admin("GET", "/admin/list")
        names = {widget["name"] for widget in listing["widgets"]} if status == 200 else set()
        for name, acknowledged in self.widgets.items():
            self.problems.expect((name in names) == acknowledged,
                                 f"after the restart {name} is {'there' if name in names else 'gone'}, "
                                 f"though its publication was {'acknowledged' if acknowledged else 'refused'}")
        data = read_json(os.path.join(folder, "data.json")) or {}
        for widget, value in self.data.items():
            held = data.get(widget, {}).get("data", {}).get("value")
            self.problems.expect(held == value, f"after the restart {widget} holds {held!r}, acknowledged {value!r}")
        consented = (read_catalogue(folder) or {}).get("consented", set())
        for widget, expected in self.consented.items():
            self.problems.expect((widget in consented) == expected,
                                 f"after the restart consent for {widget} is {widget in consented}, "
                                 f"acknowledged as {expected}")


def exhaustion(fixture, folder, problems):
    hub = HubProcess(fixture, folder, preexec=few_files)
    ledger = Ledger(problems)
    held = []
    keeper = Keeper(hub)
    try:
        lamp = ledger.publish(keeper, "Lamp")
        keeper.call("POST", "/admin/register-action", action(lamp, "true"))
        ledger.consent(hub, lamp)
        ledger.push(keeper, lamp, 1)

        # Nine hosts at their own cap: together more than the hub may open.
        held += idle_connections(hub.device_port, HOSTS, PER_HOST)
        problems.expect(len(held) == len(HOSTS) * PER_HOST, f"only {len(held)} device connections could be opened")
        problems.expect(fresh_admin_answers(hub) == 200,
                        "with every host at its cap a new administration connection went unanswered")
        fan = ledger.publish(keeper, "Fan")
        ledger.push(keeper, lamp, 2)
        problems.expect(ledger.errors == 0, "with devices at their caps a change was refused")

        # The rest through the administration listener, up to its ceiling:
        # the store keeps the descriptors it needs. A change that could not
        # be written would still have to say so (the ledger checks that).
        held += idle_connections(hub.admin_port, [LOOPBACK], SPARE_ADMIN_CONNECTIONS)
        ledger.publish(keeper, "Heater")
        ledger.push(keeper, lamp, 3)
        if fan:
            ledger.push(keeper, fan, 4)
        ledger.change_action(keeper, lamp, "false")
        problems.expect(ledger.errors == 0, f"with the administration listener full {ledger.errors} changes "
                                            "were refused for want of descriptors")
        problems.expect(hub.alive(), "the hub died out of descriptors")
    finally:
        for connection in held:
            connection.close()
        keeper.close()
        hub.stop()
    print(f"{ledger.errors} changes were refused for want of descriptors")

    restarted = HubProcess(fixture, folder)
    try:
        ledger.check(restarted, folder)
    finally:
        restarted.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--no-descriptor-limit", action="store_true",
                        help="skip: the build cannot run out of descriptors safely")
    arguments = parser.parse_args()
    if arguments.no_descriptor_limit:
        print("descriptor exhaustion skipped")
        return 0
    # This side holds every connection it opens.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    folder = isolated_folder("dovel-descriptors-")
    problems = Problems()
    try:
        exhaustion(arguments.fixture, os.path.join(folder, "hub"), problems)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return report("descriptor exhaustion", problems)


if __name__ == "__main__":
    sys.exit(main())
