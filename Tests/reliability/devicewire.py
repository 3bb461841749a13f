"""Device-side wire clients for the reliability tests, on asyncio: a data
stream (SSE in a chunked answer) and a /control WebSocket channel. Both
speak to the device listener over TLS with its certificate pinned.
"""

import asyncio
import base64
import hashlib
import hmac
import json
import os
import struct

from hubprocess import LOOPBACK


async def open_tls(hub, timeout=30.0):
    reader, writer = await asyncio.wait_for(
        asyncio.open_connection(LOOPBACK, hub.device_port, ssl=hub.tls_context(), limit=1 << 20), timeout)
    hub.check_pin(writer.get_extra_info("ssl_object"))
    return reader, writer


async def read_head(reader, timeout=30.0):
    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    return status, headers


class DataStream:
    """GET /api/data/<id>/stream; collects the "data:" events' envelopes."""

    def __init__(self, hub, widget_id, session_token):
        self.hub = hub
        self.widget_id = widget_id
        self.token = session_token
        self.envelopes = []
        self.pings = 0
        self.error = None
        self.ended = False

    async def connect(self):
        self.reader, self.writer = await open_tls(self.hub)
        self.writer.write((f"GET /api/data/{self.widget_id}/stream HTTP/1.1\r\nHost: {LOOPBACK}\r\n"
                           f"Authorization: Bearer {self.token}\r\nAccept: text/event-stream\r\n\r\n").encode())
        await self.writer.drain()
        status, headers = await read_head(self.reader)
        if status != 200 or "chunked" not in headers.get("transfer-encoding", ""):
            raise RuntimeError(f"data stream answered {status} {headers}")

    async def run(self):
        pending = b""
        try:
            while True:
                size_line = await self.reader.readuntil(b"\r\n")
                size = int(size_line.split(b";")[0], 16)
                chunk = await self.reader.readexactly(size + 2)
                if size == 0:
                    self.ended = True
                    return
                pending += chunk[:-2]
                while b"\n\n" in pending:
                    event, pending = pending.split(b"\n\n", 1)
                    self._event(event.decode())
        except (asyncio.IncompleteReadError, ConnectionError, OSError) as error:
            self.error = error
        except asyncio.CancelledError:
            pass

    def _event(self, event):
        for line in event.split("\n"):
            if line.startswith("data: "):
                self.envelopes.append(json.loads(line[6:]))
            elif line.startswith(":"):
                self.pings += 1

    def close(self):
        self.writer.close()


class ControlChannel:
    """The /control WebSocket: answers the challenge, then collects messages."""

    def __init__(self, hub, device_id, session_token):
        self.hub = hub
        self.device_id = device_id
        self.token = session_token
        self.messages = []
        self.accepted = asyncio.Event()
        self.error = None

    async def connect(self):
        self.reader, self.writer = await open_tls(self.hub)
        key = base64.b64encode(os.urandom(16)).decode()
        self.writer.write((f"GET /control HTTP/1.1\r\nHost: {LOOPBACK}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        await self.writer.drain()
        status, headers = await read_head(self.reader)
        if status != 101:
            raise RuntimeError(f"/control answered {status}")
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        if headers.get("sec-websocket-accept") != accept.decode():
            raise RuntimeError("/control sent a wrong Sec-WebSocket-Accept")

    async def run(self):
        try:
            while True:
                opcode, payload = await self._frame()
                if opcode == 0x8:
                    return
                if opcode == 0x9:
                    self._send(0xA, payload)
                    continue
                if opcode != 0x1:
                    continue
                message = json.loads(payload)
                kind = message.get("type")
                if kind == "challenge":
                    mac = hmac.new(self.token.encode(), message["nonce"].encode(), hashlib.sha256).hexdigest()
                    self._send(0x1, json.dumps({"type": "response", "deviceId": self.device_id,
                                                "mac": mac}).encode())
                elif kind == "accepted":
                    self.accepted.set()
                elif kind == "rejected":
                    raise RuntimeError("the control channel rejected the answer")
                else:
                    self.messages.append(message)
        except (asyncio.IncompleteReadError, ConnectionError, OSError, RuntimeError) as error:
            self.error = error
        except asyncio.CancelledError:
            pass

    async def _frame(self):
        """One whole message (fragments joined); control frames pass through."""
        data = b""
        first_opcode = None
        while True:
            head = await self.reader.readexactly(2)
            fin, opcode = head[0] & 0x80, head[0] & 0x0F
            length = head[1] & 0x7F
            if length == 126:
                length = struct.unpack("!H", await self.reader.readexactly(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", await self.reader.readexactly(8))[0]
            payload = await self.reader.readexactly(length)
            if opcode >= 0x8:
                return opcode, payload
            if first_opcode is None:
                first_opcode = opcode
            data += payload
            if fin:
                return first_opcode, data

    def _send(self, opcode, payload):
        mask = os.urandom(4)
        head = bytes([0x80 | opcode])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            head += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            head += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.writer.write(head + mask + masked)

    def close(self):
        self.writer.close()


def pair_device(hub, device_id):
    """Pairs one device with a fresh pairing token; returns its session token."""
    status, answer = hub.device("POST", "/pair", {"pairingToken": hub.pairing_token(), "deviceId": device_id,
                                                  "deviceName": device_id, "deviceKind": "ipad"})
    if status != 200:
        raise RuntimeError(f"pairing {device_id} answered {status} {answer!r}")
    return answer["sessionToken"]
