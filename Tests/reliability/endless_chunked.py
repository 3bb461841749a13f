#!/usr/bin/env python3
"""Chunked bodies that never end, against dovel-hub-fixture: waves of 128
TLS connections from one address (as many as the hub allows one address)
post to /pair a chunk whose extension line never ends, or a trailer that
never ends. Each connection must get 400 or 413 and be closed before it
has sent 1 MiB, and the hub's resident memory must stay under
100 MB the whole time.

  endless_chunked.py --fixture PATH --seconds 60     (the full check; `make endless-chunked`)

`make test` runs it for a few seconds. Each wave comes from another
127.0.1.x address, so that one wave's connections, still being released,
never count against the next. Standard library only; all traffic goes to
127.0.0.0/8. The run stops as soon as memory passes the bound, so a hub
that buffers without end cannot take the machine with it.
"""

import argparse
import asyncio
import os
import shutil
import ssl
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hubprocess import LOOPBACK, HubProcess, isolated_folder, report  # noqa: E402

CONNECTIONS = 128  # the hub's limit for one address
MEMORY_BOUND_KIB = 100 * 1000  # 100 MB
SEND_LIMIT = 1 << 20  # bytes one connection sends before it counts as never answered
PIECE = b"e" * (16 << 10)
PACE = 0.01  # seconds a connection waits for the answer after each piece
HEAD = f"POST /pair HTTP/1.1\r\nHost: {LOOPBACK}\r\nTransfer-Encoding: chunked\r\n\r\n".encode()
FORMS = {
    "chunk extension": HEAD + b"5;name=",
    "trailer": HEAD + b"5\r\nhello\r\n0\r\nX-Trailer: ",
}


async def read_until_closed(reader):
    """Everything the hub sends until it closes (a reset counts as closing)."""
    data = b""
    try:
        while True:
            part = await reader.read(4096)
            if not part:
                break
            data += part
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    return data


async def endless_body(hub, source, form):
    """One connection that sends `form` and then never finishes it. Returns
    a problem, or None when it got 400 or 413 and was closed."""
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection(LOOPBACK, hub.device_port, ssl=hub.tls_context(), local_addr=(source, 0)), 30)
    except (OSError, ssl.SSLError, asyncio.TimeoutError) as error:
        return f"{form}: could not connect: {error!r}"
    answer = asyncio.ensure_future(read_until_closed(reader))
    sent = 0
    try:
        writer.write(FORMS[form])
        while not answer.done() and sent < SEND_LIMIT:
            writer.write(PIECE)
            sent += len(PIECE)
            await writer.drain()
            # Paced, so that what counts as sent is what the hub could have read.
            await asyncio.wait({answer}, timeout=PACE)
    except (ConnectionError, ssl.SSLError, OSError):
        pass  # the hub closed while we were still sending
    try:
        data = await asyncio.wait_for(answer, 30)
    except asyncio.TimeoutError:
        data = None
    writer.close()
    if data is None:
        return f"{form}: still open 30 s after sending {sent} bytes"
    status = data.split(b" ", 2)[1] if data.startswith(b"HTTP/1.1 ") else b"none"
    if status not in (b"400", b"413"):
        return f"{form}: answered {status.decode(errors='replace')} after {sent} bytes"
    if sent >= SEND_LIMIT:
        return f"{form}: answered only after {sent} bytes"
    return None


async def watch_memory(hub, figures, bound_kib, exceeded):
    while not exceeded.is_set():
        rss = hub.rss_kib()
        figures["peakRssKiB"] = max(figures.get("peakRssKiB", 0), rss)
        if bound_kib and rss > bound_kib:
            exceeded.set()
            return
        await asyncio.sleep(0.05)


async def attack(hub, seconds, bound_kib, figures, problems):
    exceeded = asyncio.Event()
    watcher = asyncio.ensure_future(watch_memory(hub, figures, bound_kib, exceeded))
    deadline = time.monotonic() + seconds
    waves = 0
    while time.monotonic() < deadline and not exceeded.is_set() and not problems:
        source = f"127.0.1.{waves % 250 + 1}"
        connections = [asyncio.ensure_future(endless_body(hub, source, form))
                       for form in list(FORMS) * (CONNECTIONS // len(FORMS))]
        stop = asyncio.ensure_future(exceeded.wait())
        await _wave(connections, stop)
        for connection in connections:
            if connection.done() and not connection.cancelled() and connection.result():
                problems.append(connection.result())
        waves += 1
    exceeded.set()
    await watcher
    figures["waves"] = waves
    figures["connections"] = waves * CONNECTIONS
    if bound_kib and figures.get("peakRssKiB", 0) > bound_kib:
        problems.append(f"resident memory reached {figures['peakRssKiB']} KiB (bound {bound_kib} KiB)")


async def _wave(connections, stop):
    """Waits for every connection of a wave, or cuts them all once memory passed its bound."""
    pending = set(connections)
    while pending and not stop.done():
        _, pending = await asyncio.wait(pending | {stop}, return_when=asyncio.FIRST_COMPLETED)
        pending.discard(stop)
    for connection in pending:
        connection.cancel()
    stop.cancel()
    await asyncio.gather(*connections, stop, return_exceptions=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--seconds", type=float, default=60.0, help="how long the waves go on")
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    arguments = parser.parse_args()
    folder = isolated_folder("dovel-endless-chunked-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"))
    problems = []
    figures = {}
    try:
        figures["baselineRssKiB"] = hub.rss_kib()
        bound = None if arguments.no_memory_bounds else MEMORY_BOUND_KIB
        asyncio.run(attack(hub, arguments.seconds, bound, figures, problems))
        if not hub.alive():
            problems.append("the hub died")
        else:
            status, _ = hub.admin("GET", "/admin/list")
            if status != 200:
                problems.append(f"afterwards the admin listener answered {status}")
            figures["endRssKiB"] = hub.rss_kib()
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return report("endless chunked", problems, figures)


if __name__ == "__main__":
    sys.exit(main())
