#!/usr/bin/env python3
"""A ping flood on /control against dovel-hub-fixture: peers that never
authenticate send empty masked pings without pause; half of them read what
comes back, the others never read. The hub's resident memory must stay
under 100 MB, each reading socket must get the hub's close frame by the
authentication deadline, every socket must be gone within 4 s after that
deadline (the hub's 2 s of grace, and room for a busy machine), flooded
all the while and whether it reads or not, and the hub must keep serving
everyone else. A dropped flooder connects again until the time is up.

  ping_flood.py --fixture PATH [--seconds 60] [--clients 4]
                [--auth-timeout-ms N] [--close-timeout-ms N] [--no-memory-bounds]

The full check (`make ping-flood`) runs one minute with the hub's own
deadlines (10 s to authenticate, so every flooder is gone within 14 s);
`make test` runs a few seconds with a short one.

Standard library only; every loop is bounded in time; all traffic goes to
127.0.0.x.
"""

import argparse
import asyncio
import base64
import os
import shutil
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devicewire import open_tls, pair_device, read_head  # noqa: E402
from hubprocess import LOOPBACK, HubProcess, isolated_folder, report  # noqa: E402

MEMORY_LIMIT_KIB = 100 * 1024
OTHER_HOST = "127.0.0.2"
SLACK = 2.0  # seconds a busy machine may add to the close frame's arrival
GRACE = 2.0 + SLACK  # the hub's closing grace past the authentication deadline, and a busy machine's room
PINGS = b"\x89\x80\x01\x02\x03\x04" * 10922  # empty masked pings, 64 KiB at a time
AUTH_TIMEOUT_DEFAULT_MS = 10_000


class Flood:
    def __init__(self, hub, auth_timeout, memory_bounds):
        self.hub = hub
        self.auth_timeout = auth_timeout
        self.memory_bounds = memory_bounds
        self.problems = []
        self.figures = {"sockets": 0, "sentMiB": 0.0, "pongs": 0, "peakKiB": 0}

    def expect(self, condition, text):
        if not condition:
            self.problems.append(text)

    async def one_socket(self, until, reads):
        """Floods one /control socket until the hub drops it or the time is
        up, reading what comes back or not; checks when the close frame and
        the end came."""
        reader, writer = await open_tls(self.hub)
        key = base64.b64encode(os.urandom(16)).decode()
        writer.write((f"GET /control HTTP/1.1\r\nHost: {LOOPBACK}\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        status, _ = await read_head(reader)
        if status != 101:
            writer.close()
            self.problems.append(f"/control answered {status}")
            return
        opened = time.monotonic()
        self.figures["sockets"] += 1

        async def send():
            try:
                while time.monotonic() < until and not writer.is_closing():
                    writer.write(PINGS)
                    await writer.drain()
                    self.figures["sentMiB"] += len(PINGS) / (1 << 20)
                    # drain() returns at once while the socket takes more: let the reader see the end.
                    await asyncio.sleep(0)
            except (ConnectionError, OSError):
                pass

        sender = asyncio.create_task(send())
        seen = {}  # "close": when the close frame came
        ended_at = None
        try:
            if reads:
                await asyncio.wait_for(self._read_until_end(reader, seen), max(0.1, until - time.monotonic()))
            else:
                # A socket that does not read learns of the end when its sends fail.
                await asyncio.wait_for(asyncio.shield(sender), max(0.1, until - time.monotonic()))
            if time.monotonic() < until:
                ended_at = time.monotonic()
        except asyncio.TimeoutError:
            pass
        except (ConnectionError, OSError):
            ended_at = time.monotonic()
        sender.cancel()
        await asyncio.gather(sender, return_exceptions=True)
        writer.close()
        now = time.monotonic()
        kind = "reading" if reads else "non-reading"
        lived = (ended_at or now) - opened
        self.expect(lived <= self.auth_timeout + GRACE,
                    f"a {kind} flooding socket was {'kept' if ended_at else 'still open after'} {lived:.1f} s")
        close_at = seen.get("close")
        if reads and ended_at and close_at is None:
            self.problems.append(f"a reading flooding socket was dropped after {lived:.1f} s without a close frame")
        if close_at is not None:
            self.expect(close_at - opened <= self.auth_timeout + SLACK,
                        f"a flooding socket got its close frame after {close_at - opened:.1f} s")

    async def _read_until_end(self, reader, seen):
        """Reads the hub's frames until the connection ends; notes in `seen`
        when the close frame came."""
        data = b""
        while True:
            chunk = await reader.read(1 << 16)
            if not chunk:
                return
            data += chunk
            while len(data) >= 2:
                length = data[1] & 0x7F
                head = 2 + {126: 2, 127: 8}.get(length, 0)
                if len(data) < head:
                    break
                if length == 126:
                    length = struct.unpack("!H", data[2:4])[0]
                elif length == 127:
                    length = struct.unpack("!Q", data[2:10])[0]
                if len(data) < head + length:
                    break
                opcode = data[0] & 0x0F
                if opcode == 0xA:
                    self.figures["pongs"] += 1
                elif opcode == 0x8:
                    seen.setdefault("close", time.monotonic())
                data = data[head + length:]

    async def flooder(self, until, reads):
        while time.monotonic() < until:
            try:
                await self.one_socket(until, reads)
            except (ConnectionError, OSError, asyncio.IncompleteReadError) as error:
                self.problems.append(f"a flooder could not open /control: {error!r}")
                return

    async def watch_memory(self, until):
        while time.monotonic() < until:
            self.figures["peakKiB"] = max(self.figures["peakKiB"], self.hub.rss_kib())
            await asyncio.sleep(0.1)

    async def run(self, seconds, clients, session):
        until = time.monotonic() + seconds
        watcher = asyncio.create_task(self.watch_memory(until))
        floods = [asyncio.create_task(self.flooder(until, reads=index % 2 == 0)) for index in range(clients)]
        # Everyone else is still served in the middle of the flood.
        await asyncio.sleep(min(seconds / 2, 3.0))
        try:
            admin, _ = await asyncio.to_thread(self.hub.admin, "GET", "/admin/list")
            device, _ = await asyncio.to_thread(self.hub.device, "GET", "/active", None, session, 10.0, OTHER_HOST)
            self.expect(admin == 200 and device == 200, f"during the flood the listeners answered {admin} and {device}")
        except OSError as error:
            self.problems.append(f"during the flood a well-behaved client failed: {error!r}")
        await asyncio.gather(*floods)
        await watcher
        self.expect(not self.memory_bounds or self.figures["peakKiB"] < MEMORY_LIMIT_KIB,
                    f"the hub's resident memory reached {self.figures['peakKiB'] // 1024} MiB during the flood")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--seconds", type=float, default=60.0, help="how long the flood lasts")
    parser.add_argument("--clients", type=int, default=4, help="flooding sockets at once, half of them reading")
    parser.add_argument("--auth-timeout-ms", type=int, help="the hub's /control authentication deadline")
    parser.add_argument("--close-timeout-ms", type=int, help="the hub's closing handshake time-out")
    parser.add_argument("--no-memory-bounds", action="store_true", help="report memory, assert nothing")
    arguments = parser.parse_args()
    options = []
    if arguments.auth_timeout_ms is not None:
        options += ["--control-auth-timeout-ms", str(arguments.auth_timeout_ms)]
    if arguments.close_timeout_ms is not None:
        options += ["--websocket-close-timeout-ms", str(arguments.close_timeout_ms)]
    folder = isolated_folder("dovel-ping-flood-")
    hub = HubProcess(arguments.fixture, os.path.join(folder, "hub"), options=options)
    try:
        flood = Flood(hub, (arguments.auth_timeout_ms or AUTH_TIMEOUT_DEFAULT_MS) / 1000,
                      not arguments.no_memory_bounds)
        session = pair_device(hub, "ping-flood-bystander")
        asyncio.run(flood.run(arguments.seconds, arguments.clients, session))
        flood.expect(hub.alive(), "the hub died during the flood")
    finally:
        hub.stop()
        shutil.rmtree(folder, ignore_errors=True)
    flood.figures["sentMiB"] = round(flood.figures["sentMiB"], 1)
    return report("ping flood", flood.problems, flood.figures)


if __name__ == "__main__":
    sys.exit(main())
