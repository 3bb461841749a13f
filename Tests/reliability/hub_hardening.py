#!/usr/bin/env python3
"""Attacks on dovel-hub-fixture from outside, each of which once worked:

- consent withdrawn while an action's body is on its way must stop the run;
- values as deep as the hub accepts must read back, also after a restart
  and through the command-line tool;
- one host holding unauthenticated /control sockets must neither keep them
  nor starve the hub of file descriptors.

  hub_hardening.py --fixture PATH --cli PATH

Standard library only; all traffic goes to 127.0.0.x.
"""

import argparse
import base64
import concurrent.futures
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import pair_device  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, Problems, isolated_folder, report, wait_until  # noqa: E402

DEPTH = 256  # the deepest value a caller may send
OTHER_HOST = "127.0.0.2"


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1"), data.split(b"\r\n\r\n", 1)[-1]


def consent_withdrawn_mid_request(hub, folder, problems):
    marker = os.path.join(folder, "ran")
    script = os.path.join(folder, "action.sh")
    with open(script, "w") as out:
        out.write(f"#!/bin/sh\ntouch '{marker}'\n")
    os.chmod(script, 0o700)
    status, published = hub.admin("POST", "/admin/publish", {"name": "Lamp", "html": "<p></p>"})
    widget = published["id"]
    action = {"widgetId": widget, "actionId": "go", "capability": {"type": "run-script", "path": script},
              "requiresConfirmation": False}
    hub.admin("POST", "/admin/register-action", action)
    problems.expect(hub.consent(widget), "the fixture could not consent to the action")
    session = pair_device(hub, "consent-device")

    connection = hub.raw_socket(tls=True)
    connection.sendall((f"POST /api/action/{widget}/go HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer {session}\r\n"
                        "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n").encode())
    head, _ = read_head(connection)  # the gate has passed once this comes
    problems.expect(head.startswith("HTTP/1.1 100"), f"the action's head got {head!r}")
    # A write-token holder re-registers the action, which withdraws consent.
    hub.admin("POST", "/admin/register-action", dict(action, description="changed"))
    connection.sendall(b"{}")
    head, _ = read_head(connection)
    connection.close()
    problems.expect(head.startswith("HTTP/1.1 403"), f"an action no longer consented answered {head.splitlines()[:1]}")
    time.sleep(0.3)  # a run would have started by now
    problems.expect(not os.path.exists(marker), "the action ran without consent")


def deep_values_read_back(fixture, folder, cli, problems):
    deep = json.loads("[" * DEPTH + "]" * DEPTH)
    hub = HubProcess(fixture, folder)
    try:
        _, published = hub.admin("POST", "/admin/publish", {"name": "Deep", "html": "<p></p>"})
        widget = published["id"]
        status, _ = hub.admin("POST", f"/admin/data/{widget}", deep)
        problems.expect(status == 200, f"a value {DEPTH} deep was pushed with {status}")
        # An id without a widget: the device listener's push takes any id.
        hub.device("POST", f"/api/data/{widget}-other", {"n": 100000}, token=hub.write_token)
        status, _ = hub.admin("POST", f"/admin/store/{widget}/log", deep)
        problems.expect(status == 200, f"a record {DEPTH} deep was stored with {status}")
        write_token = hub.write_token
    finally:
        hub.stop()

    hub = HubProcess(fixture, folder)  # the data file is read again
    try:
        session = pair_device(hub, "deep-device")
        status, envelope = hub.device("GET", f"/api/data/{widget}", token=session)
        problems.expect(status == 200 and isinstance(envelope, dict) and envelope.get("data") == deep,
                        f"after a restart the deep value read back as {status}")
        status, envelope = hub.device("GET", f"/api/data/{widget}-other", token=session)
        problems.expect(status == 200 and envelope["data"] == {"n": 100000},
                        f"after a restart another widget's data read back as {status} {envelope!r}")
        problems.expect(not [name for name in os.listdir(folder) if ".corrupt-" in name],
                        f"a store file was set aside: {sorted(os.listdir(folder))}")
        status, records = hub.device("GET", f"/api/store/{widget}/log", token=session)
        problems.expect(status == 200 and records["records"][0]["body"] == deep,
                        f"the deep record read back as {status}")
        environment = dict(os.environ, DOVEL_URL=f"http://{LOOPBACK}:{hub.admin_port}", DOVEL_TOKEN=write_token)
        listing = subprocess.run([cli, "db", "get", widget, "log"], env=environment, capture_output=True,
                                 timeout=30)
        problems.expect(listing.returncode == 0 and b"[[[[" in listing.stdout,
                        f"dovel db get read the deep record with exit {listing.returncode}:"
                        f" {listing.stderr.decode(errors='replace')[:200]}")
    finally:
        hub.stop()


def open_control(hub, source):
    """A /control socket past the upgrade that never answers the challenge;
    None when the hub closed it instead."""
    raw = socket.socket()
    raw.settimeout(10)
    raw.bind((source, 0))
    raw.connect((LOOPBACK, hub.device_port))
    try:
        connection = hub.tls_context().wrap_socket(raw)
        key = base64.b64encode(os.urandom(16)).decode()
        connection.sendall((f"GET /control HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head, _ = read_head(connection)
        if not head.startswith("HTTP/1.1 101"):
            connection.close()
            return None
        return connection
    except OSError:
        raw.close()
        return None


def closed_by_hub(connection):
    """True once the hub has closed the socket (a close frame or the end);
    what was read is gone, so the caller remembers a True."""
    connection.settimeout(0.05)
    try:
        while True:
            data = connection.recv(4096)
            # A close frame's first byte; the rest here is JSON text.
            if not data or b"\x88" in data:
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


def unauthenticated_sockets(fixture, folder, problems, lower_descriptor_limit):
    limit = 256

    def few_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    # One host may hold 128 connections; more than the hub may open files
    # are tried, side by side, and all within the time the hub gives a
    # socket to authenticate, however slow the machine: else the first
    # would be let go before the last came, and no cap would be reached.
    hub = HubProcess(fixture, folder, preexec=few_files if lower_descriptor_limit else None,
                     options=["--control-auth-timeout-ms", "20000"])
    held = []
    try:
        session = pair_device(hub, "bystander")
        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            opened = list(pool.map(lambda _: open_control(hub, LOOPBACK), range(limit + 44)))
        held = [connection for connection in opened if connection is not None]
        refused = len(opened) - len(held)
        problems.expect(len(held) <= 128, f"one address held {len(held)} /control sockets")
        problems.expect(refused > 0, "no /control socket past the cap was refused")
        try:
            status, _ = hub.admin("GET", "/admin/list", timeout=5)
        except OSError as error:
            status = repr(error)
        problems.expect(status == 200, f"with one host at its cap the administration listener answered {status}")
        try:
            status, _ = hub.device("GET", "/active", token=session, timeout=5, source=OTHER_HOST)
        except OSError as error:
            status = repr(error)
        problems.expect(status == 200, f"with one host at its cap another host's device call answered {status}")
        open_ones = list(held)

        def all_closed():
            open_ones[:] = [c for c in open_ones if not closed_by_hub(c)]
            return not open_ones

        problems.expect(wait_until(all_closed, limit=40),
                        f"{len(open_ones)} sockets that never authenticated were kept past the deadline")
    finally:
        for connection in held:
            connection.close()
        hub.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--no-descriptor-limit", action="store_true",
                        help="keep the hub's usual limit of open files")
    arguments = parser.parse_args()
    folder = isolated_folder("dovel-hub-hardening-")
    problems = Problems()
    try:
        hub = HubProcess(arguments.fixture, os.path.join(folder, "consent"))
        try:
            consent_withdrawn_mid_request(hub, folder, problems)
        finally:
            hub.stop()
        deep_values_read_back(arguments.fixture, os.path.join(folder, "deep"), arguments.cli, problems)
        unauthenticated_sockets(arguments.fixture, os.path.join(folder, "sockets"), problems,
                                not arguments.no_descriptor_limit)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return report("hub hardening", problems)


if __name__ == "__main__":
    sys.exit(main())
