"""A relay service of the tests' own for dovel-hub-fixture's uplink, and the
device's half of the relay end-to-end protocol, for the reliability scripts.

The relay takes the hub's WebSocket on /uplink (plain, loopback only) and can
read it as fast as it can, at a set rate, or not at all, answer pings or
not, and write any bytes it likes. The device asks through it directly:
each request is a stream of relay frames on the uplink, sealed with the
session keys of a real handshake. The crypto uses Python's `cryptography`
package (python3-cryptography, installed by scripts/setup).
"""

import base64
import hashlib
import hmac
import json
import os
import queue
import select
import socket
import struct
import threading
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

from hubprocess import LOOPBACK, HubProcess

CONTEXT = b"dovel-relay-e2e-v1"
WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def hub_id(secret):
    return hashlib.sha256(secret.encode()).hexdigest()


class RelayedHub(HubProcess):
    """The fixture with its uplink to `relay`; keeps every relayConnected
    line it prints, with the time it was read."""

    def __init__(self, fixture, folder, relay_url, secret):
        self.changes = []
        super().__init__(fixture, folder, options=["--relay", relay_url, "--relay-secret", secret])

    def _next_line(self, timeout):
        """The next line that is not a relayConnected one; None when there
        was none within `timeout`."""
        ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, timeout))
        if not ready:
            return None
        line = self.process.stdout.readline().decode()
        if not line:
            raise ConnectionError("dovel-hub-fixture is gone")
        value = json.loads(line)
        if set(value) == {"relayConnected"}:
            self.changes.append((time.monotonic(), value["relayConnected"]))
            return None
        return value

    def _command(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            value = self._next_line(deadline - time.monotonic())
            if value is not None:
                return value
        raise ConnectionError("dovel-hub-fixture did not answer")

    def wait_change(self, connected, limit):
        """The time the hub reported `connected`, once it has since the last
        call; None when it did not within `limit` seconds."""
        deadline = time.monotonic() + limit
        while True:
            for index, (when, state) in enumerate(self.changes):
                if state == connected:
                    del self.changes[:index + 1]
                    return when
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self._next_line(left)


class TurnLock:
    """A lock taken in the order it was asked for. A plain lock lets a
    thread that writes in a loop take it again and again, and the reader's
    pong would wait behind a flood until the hub gave up on the link."""

    def __init__(self):
        self._changed = threading.Condition()
        self._next_ticket = 0
        self._serving = 0

    def __enter__(self):
        with self._changed:
            ticket = self._next_ticket
            self._next_ticket += 1
            self._changed.wait_for(lambda: self._serving == ticket)

    def __exit__(self, *_):
        with self._changed:
            self._serving += 1
            self._changed.notify_all()


class Uplink:
    """One accepted uplink. `mode` is "read" (as fast as it can), a rate in
    bytes a second, or "stall" (never reads after the greeting);
    `bytes_read` counts what it has read; `answer_pings` False leaves pings
    unanswered; `on_ping` is called with the time each ping arrived. Each frame handed to a stream carries "at",
    the time the relay read it; `unclaimed_ends` counts the "end" frames of
    streams nobody waits on (a flood's answers)."""

    def __init__(self, sock, mode, answer_pings, on_ping):
        self.sock = sock
        self.mode = mode
        self.answer_pings = answer_pings
        self.on_ping = on_ping
        self.streams = {}
        self.unclaimed_ends = 0
        self.lock = threading.Lock()
        self.closed = threading.Event()
        self.largest_message = 0
        # Taken from the front without copying the rest: a relay that copied
        # what it has read for each frame would starve behind small frames.
        self.pending = bytearray()
        self.resume_at = 0.0
        self.bytes_read = 0
        self.due = 0.0
        self.write_lock = TurnLock()
        self.send_text('{"t":"hello"}')
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def pause(self, seconds):
        """Reads nothing more for `seconds` from now."""
        self.resume_at = time.monotonic() + seconds

    def _recv(self, count):
        while len(self.pending) < count:
            time.sleep(max(0.0, self.resume_at - time.monotonic()))
            step = 16384 if isinstance(self.mode, int) else 1 << 20
            data = self.sock.recv(step)
            if not data:
                raise ConnectionError("the hub closed the uplink")
            self.pending += data
            self.bytes_read += len(data)
            if isinstance(self.mode, int):
                # On a schedule, so the time spent here does not slow the
                # rate; after a pause or a wait for data it starts afresh.
                now = time.monotonic()
                self.due = max(self.due, now - 0.05) + len(data) / self.mode
                time.sleep(max(0.0, self.due - now))
        data = bytes(self.pending[:count])
        del self.pending[:count]
        return data

    def _frame(self):
        first, second = self._recv(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._recv(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._recv(8))[0]
        mask = self._recv(4) if second & 0x80 else b"\0\0\0\0"
        payload = self._recv(length)
        # As one big integer: a byte at a time, Python would be what limits a fast relay.
        keystream = (mask * (length // 4 + 1))[:length]
        payload = (int.from_bytes(payload, "little") ^ int.from_bytes(keystream, "little")).to_bytes(length, "little")
        return first & 0x80, first & 0x0F, payload

    def _run(self):
        if self.mode == "stall":
            self.closed.wait()
            return
        message = b""
        try:
            while True:
                fin, opcode, payload = self._frame()
                if opcode == 0x9:
                    if self.on_ping:
                        self.on_ping(time.monotonic())
                    if self.answer_pings:
                        self._write(0x8A, payload)
                    continue
                if opcode == 0x8:
                    break
                if opcode in (0x1, 0x0):
                    message += payload
                    if fin:
                        self.largest_message = max(self.largest_message, len(message))
                        self._deliver(json.loads(message))
                        message = b""
        except (ConnectionError, OSError, ValueError):
            pass
        self.closed.set()
        with self.lock:
            for waiting in self.streams.values():
                waiting.put(None)

    def _deliver(self, frame):
        frame["at"] = time.monotonic()
        with self.lock:
            waiting = self.streams.get(frame.get("id"))
            if waiting is None and frame.get("t") == "end":
                self.unclaimed_ends += 1
        if waiting is not None:
            waiting.put(frame)

    def _write(self, first_byte, payload):
        head = bytes([first_byte])
        if len(payload) < 126:
            head += bytes([len(payload)])
        elif len(payload) < 1 << 16:
            head += bytes([126]) + struct.pack(">H", len(payload))
        else:
            head += bytes([127]) + struct.pack(">Q", len(payload))
        with self.write_lock:
            self.sock.sendall(head + payload)

    def send_text(self, text):
        self._write(0x81, text.encode())

    def send_raw(self, data):
        with self.write_lock:
            self.sock.sendall(data)

    def open_stream(self, stream_id):
        waiting = queue.Queue()
        with self.lock:
            self.streams[stream_id] = waiting
        if self.closed.is_set():
            waiting.put(None)
        return waiting

    def forget_stream(self, stream_id):
        """Drops what still comes for a stream nobody reads any more."""
        with self.lock:
            self.streams.pop(stream_id, None)

    def drop(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.closed.set()


class Relay:
    """Listens on 127.0.0.1; each uplink the hub opens is served in the mode
    that `next_mode` holds when it arrives. `receive_buffer` None leaves the
    system's own, as an ordinary relay has."""

    def __init__(self, secret, receive_buffer=16384):
        self.secret = secret
        self.listener = socket.socket()
        # Accepted sockets take the listener's buffer size: small, so that
        # a relay that reads slowly holds the hub's writes back at once.
        if receive_buffer is not None:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind((LOOPBACK, 0))
        self.listener.listen(16)
        self.url = f"http://{LOOPBACK}:{self.listener.getsockname()[1]}"
        self.next_mode = "read"
        self.answer_pings = True
        self.on_ping = None
        self.uplinks = queue.Queue()
        self.accepted = []  # (time, Uplink)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            try:
                uplink = self._upgrade(sock)
            except (OSError, ValueError):
                sock.close()
                continue
            self.accepted.append((time.monotonic(), uplink))
            self.uplinks.put(uplink)

    def _upgrade(self, sock):
        request = b""
        while b"\r\n\r\n" not in request:
            data = sock.recv(4096)
            if not data:
                raise ValueError("no upgrade")
            request += data
        lines = request.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        headers = {name.strip().lower(): value.strip() for name, value in
                   (line.split(":", 1) for line in lines[1:] if ":" in line)}
        if headers.get("authorization") != "Bearer " + self.secret:
            sock.sendall(b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            raise ValueError("wrong secret")
        accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + WS_GUID).digest())
        sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        return Uplink(sock, self.next_mode, self.answer_pings, self.on_ping)

    def next_uplink(self, limit=30.0):
        try:
            return self.uplinks.get(timeout=limit)
        except queue.Empty:
            return None

    def close(self):
        self.listener.close()


def _prefixed(data):
    return struct.pack(">H", len(data) & 0xFFFF) + data


def _mac(token, fields, raw):
    message = CONTEXT + b"".join(_prefixed(f.encode()) for f in fields) + b"".join(raw)
    return hmac.new(token.encode(), message, hashlib.sha256).hexdigest()


def _raw_public(private):
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


class RelayedDevice:
    """A paired device that reaches the hub only through the relay."""

    def __init__(self, device_id, token, hub):
        self.device_id = device_id
        self.token = token
        self.hub = hub
        self.next_stream = 1
        self.next_req = 1
        self.lock = threading.Lock()

    def _stream_id(self):
        with self.lock:
            self.next_stream += 1
            return self.next_stream

    def exchange(self, uplink, path, body, limit):
        """Sends one "req" and collects its answer: (status, body bytes), or
        None when the uplink ended or `limit` passed first."""
        stream_id = self._stream_id()
        waiting = uplink.open_stream(stream_id)
        uplink.send_text(json.dumps({"t": "req", "id": stream_id, "path": path,
                                     "body": base64.b64encode(body).decode()}))
        status, pieces = None, []
        for frame in frames_of(waiting, limit):
            if frame["t"] == "head":
                status = frame["status"]
            elif frame["t"] == "chunk":
                pieces.append(base64.b64decode(frame["body"]))
            elif frame["t"] == "end":
                return status, b"".join(pieces)
        return None

    def handshake(self, uplink, limit=30.0):
        private = X25519PrivateKey.generate()
        pub_a = _raw_public(private)
        hello = {"v": 1, "deviceId": self.device_id, "pub": base64.b64encode(pub_a).decode(),
                 "mac": _mac(self.token, [self.hub, self.device_id], [pub_a])}
        answer = self.exchange(uplink, "/e2e/handshake", json.dumps(hello).encode(), limit)
        if not answer or answer[0] != 200:
            raise RuntimeError(f"the relayed handshake answered {answer and answer[0]}")
        reply = json.loads(answer[1])
        session = base64.urlsafe_b64decode(reply["sessionId"] + "=" * (-len(reply["sessionId"]) % 4))
        pub_b = base64.b64decode(reply["pub"])
        if not hmac.compare_digest(reply["mac"], _mac(self.token, [self.hub, self.device_id],
                                                        [pub_b, pub_a, session])):
            raise RuntimeError("the hub's handshake reply does not authenticate")
        secret = private.exchange(X25519PublicKey.from_public_bytes(pub_b))

        def derive(label):
            info = CONTEXT + _prefixed(self.hub.encode()) + _prefixed(self.device_id.encode()) + label
            return HKDF(algorithm=hashes.SHA256(), length=32, salt=pub_a + pub_b, info=info).derive(secret)

        self.session, self.c2s, self.s2c = session, derive(b"c2s"), derive(b"s2c")

    def _sealed_request(self, path, headers):
        """A sealed GET of `path` and the request id it carries."""
        with self.lock:
            req_id = self.next_req
            self.next_req += 1
        meta = json.dumps({"method": "GET", "path": path,
                           "headers": {"authorization": "Bearer " + self.token, **headers}}).encode()
        header = struct.pack(">BB16sQI", 1, 0, self.session, req_id, 0)
        sealed = header + AESGCM(self.c2s).encrypt(struct.pack(">QI", req_id, 0),
                                                   struct.pack(">I", len(meta)) + meta, header)
        return req_id, sealed

    def control_establish(self):
        """A new control channel's establish frame: an empty wsframe at
        counter 0, under a request id of its own."""
        with self.lock:
            req_id = self.next_req
            self.next_req += 1
        header = struct.pack(">BB16sQI", 1, 4, self.session, req_id, 0)
        return header + AESGCM(self.c2s).encrypt(struct.pack(">QI", req_id, 0), b"", header)

    def open_control(self, uplink, establish=True):
        """Opens a control channel through the relay, its establish frame
        right behind unless `establish` is False (a bare open, which needs
        no session): (stream id, the queue of the hub's frames for it)."""
        stream_id = self._stream_id()
        waiting = uplink.open_stream(stream_id)
        uplink.send_text(json.dumps({"t": "open", "id": stream_id, "path": "/e2e/control"}))
        if establish:
            body = base64.b64encode(self.control_establish()).decode()
            uplink.send_text(json.dumps({"t": "frame", "id": stream_id, "body": body}))
        return stream_id, waiting

    @staticmethod
    def close_control(uplink, stream_id):
        """Closes a control channel as the relay does when its device goes."""
        uplink.send_text(json.dumps({"t": "close", "id": stream_id}))
        uplink.forget_stream(stream_id)

    def get(self, uplink, path, limit):
        """A sealed GET through the relay: (status, body) as the hub's own
        listener answered, or None when the relayed exchange did not end."""
        req_id, sealed = self._sealed_request(path, {})
        answer = self.exchange(uplink, "/e2e", sealed, limit)
        if answer is None:
            return None
        if answer[0] != 200:
            raise RuntimeError(f"the relayed request answered {answer[0]}")
        opener = ResponseOpener(self, req_id)
        position, data = 0, answer[1]
        while position + 4 <= len(data) and not opener.done:
            length = struct.unpack(">I", data[position:position + 4])[0]
            opener.open(data[position + 4:position + 4 + length])
            position += 4 + length
        if not opener.done:
            raise RuntimeError(f"no fin after {sum(map(len, opener.body))} body bytes (status {opener.status})")
        return opener.status, b"".join(opener.body)

    def _send_request(self, uplink, path, headers):
        """Sends a sealed GET through the relay and leaves it running:
        (stream id, the queue of its relay frames, request id)."""
        req_id, sealed = self._sealed_request(path, headers)
        stream_id = self._stream_id()
        waiting = uplink.open_stream(stream_id)
        uplink.send_text(json.dumps({"t": "req", "id": stream_id, "path": "/e2e",
                                     "body": base64.b64encode(sealed).decode()}))
        return stream_id, waiting, req_id

    def ask_and_cancel(self, uplink, path, after):
        """A sealed GET through the relay, cancelled `after` seconds later
        and then forgotten, as a device that leaves at once does."""
        stream_id, _, _ = self._send_request(uplink, path, {})
        time.sleep(after)
        uplink.send_text(json.dumps({"t": "cancel", "id": stream_id}))
        uplink.forget_stream(stream_id)

    def open_events(self, uplink, path):
        """Opens a sealed event stream through the relay and leaves it
        running: (stream id, the queue of its relay frames, request id)."""
        return self._send_request(uplink, path, {"accept": "text/event-stream"})

    def start(self, uplink, path, accept=None, headers=None):
        """A sealed GET through the relay, watched as it comes; `headers`
        are sent as they are spelt."""
        headers = dict(headers or {}, **({"accept": accept} if accept else {}))
        stream_id, waiting, req_id = self._send_request(uplink, path, headers)
        return RelayedAnswer(uplink, stream_id, waiting, ResponseOpener(self, req_id))


class ResponseOpener:
    """Opens one answer's sealed frames in order: the head's status, the
    body pieces, the fin."""

    def __init__(self, device, req_id):
        self.device = device
        self.req_id = req_id
        self.counter = 0
        self.status = None
        self.body = []
        self.done = False

    def open(self, frame):
        """Opens one frame (without its length prefix); the body piece it
        carries, or None."""
        kind, session, frame_req, frame_counter = struct.unpack(">xB16sQI", frame[:30])
        if session != self.device.session or frame_req != self.req_id or frame_counter != self.counter:
            raise RuntimeError(f"a response frame out of order (counter {frame_counter}, expected {self.counter})")
        plain = AESGCM(self.device.s2c).decrypt(struct.pack(">QI", self.req_id, self.counter), frame[30:],
                                                 frame[:30])
        self.counter += 1
        if kind == 3:
            self.done = True
        elif kind == 1:
            self.status = json.loads(plain)["status"]
        elif kind == 2:
            self.body.append(plain)
            return plain
        return None


class RelayedAnswer:
    """A relayed request under way. `pieces` holds (time the relay read it,
    size of its frame's body) for every chunk; `events` (time, plaintext)
    for every sealed body piece; `started` is set at the sealed head,
    `ended` at the relay's "end" or the end of the uplink."""

    def __init__(self, uplink, stream_id, waiting, opener):
        self.uplink = uplink
        self.stream_id = stream_id
        self.opener = opener
        self.pieces = []
        self.events = []
        self.problem = None
        self.started = threading.Event()
        self.ended = threading.Event()
        self.arrived = threading.Condition()
        threading.Thread(target=self._collect, args=(waiting,), daemon=True).start()

    def _collect(self, waiting):
        for frame in frames_of(waiting, 3600):
            if frame["t"] == "end":
                break
            if frame["t"] != "chunk":
                continue
            body = base64.b64decode(frame["body"])
            self.pieces.append((frame["at"], len(frame["body"])))
            try:
                plain = self.opener.open(body[4:])
            except (RuntimeError, ValueError) as error:
                self.problem = error
                break
            with self.arrived:
                if plain is not None:
                    self.events.append((frame["at"], plain))
                self.arrived.notify_all()
            self.started.set()
        self.ended.set()
        with self.arrived:
            self.arrived.notify_all()

    def wait_event(self, predicate, limit):
        """The time of the first event whose plaintext meets `predicate`;
        None when none came within `limit` seconds."""
        deadline = time.monotonic() + limit
        with self.arrived:
            while True:
                for when, plain in self.events:
                    if predicate(plain):
                        return when
                left = deadline - time.monotonic()
                if left <= 0 or self.ended.is_set():
                    return None
                self.arrived.wait(left)

    def cancel(self):
        """Sends "cancel" for the stream; the time it went."""
        self.uplink.send_text(json.dumps({"t": "cancel", "id": self.stream_id}))
        return time.monotonic()

    def received(self):
        """The body bytes of the sealed pieces so far."""
        return sum(len(plain) for _, plain in self.events)


def frames_of(waiting, limit):
    """The relay frames of one stream as they come, until the uplink ends or
    `limit` seconds pass."""
    deadline = time.monotonic() + limit
    while True:
        try:
            frame = waiting.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return
        if frame is None:
            return
        yield frame


def sealed_headers(chunk_body):
    """The clear headers of the sealed frames in one relay chunk, as the relay
    reads them: (type, session id, request id, counter) each."""
    headers, position = [], 0
    while position + 4 <= len(chunk_body):
        length = struct.unpack(">I", chunk_body[position:position + 4])[0]
        headers.append(struct.unpack(">xB16sQI", chunk_body[position + 4:position + 34]))
        position += 4 + length
    return headers


def new_secret():
    return base64.urlsafe_b64encode(os.urandom(32)).decode().rstrip("=")
