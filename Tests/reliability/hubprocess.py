"""Starts dovel-hub-fixture over a folder and talks to it from outside.

Standard library only: the reliability tests run in CI from a fresh clone.
Every connection goes to 127.0.0.1.
"""

import hashlib
import http.client
import json
import os
import resource
import select
import selectors
import signal
import socket
import ssl
import subprocess
import tempfile
import time

LOOPBACK = "127.0.0.1"
LISTENING = "0A"  # a socket's state in /proc/net/tcp


class Problems(list):
    """What a check found wrong, in the order it was found."""

    def expect(self, condition, text):
        if not condition:
            self.append(text)


def report(title, problems, figures=None):
    """Prints the figures, then the outcome and the first problems; the
    script's exit status."""
    if figures is not None:
        print(f"{title} figures: " + json.dumps(figures), flush=True)
    if problems:
        print(f"{title} FAILED ({len(problems)} problems):")
        for problem in problems[:20]:
            print("  " + problem)
        return 1
    print(f"{title} passed", flush=True)
    return 0


def isolated_folder(prefix):
    """A new temporary folder that also stands in for the user's home and XDG
    folders, so that no hub started from here touches the real ones."""
    folder = tempfile.mkdtemp(prefix=prefix)
    for name in ("HOME", "XDG_RUNTIME_DIR"):
        os.environ[name] = folder
    os.environ["XDG_DATA_HOME"] = os.path.join(folder, "xdg-data")
    os.environ["XDG_CONFIG_HOME"] = os.path.join(folder, "xdg-config")
    return folder


class HubProcess:
    """One run of the fixture program; the folder outlives it."""

    def __init__(self, fixture, folder, start_timeout=30.0, preexec=None, options=()):
        self.folder = folder
        env = dict(os.environ)
        env.setdefault("LANG", "C.UTF-8")
        env.setdefault("TZ", "UTC")
        # The hub logs every stream it opens; keep that out of the test's output.
        os.makedirs(folder, exist_ok=True)
        self.log_path = folder.rstrip("/") + ".log"
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                [fixture, "--dir", folder, "--host", LOOPBACK, *options],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env, preexec_fn=preexec)
        line = self._read_line(start_timeout)
        if not line:
            code = self.process.wait(timeout=10)
            raise RuntimeError(f"dovel-hub-fixture exited ({code}) before listening")
        ports = json.loads(line)
        self.device_port = ports["devicePort"]
        self.admin_port = ports["adminPort"]
        self.write_token = ports["writeToken"]
        self.cert_sha256 = ports["certSHA256"].lower().replace(":", "")

    @property
    def pid(self):
        return self.process.pid

    def _read_line(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            self.process.kill()
            raise RuntimeError("dovel-hub-fixture printed nothing in time")
        return self.process.stdout.readline().decode()

    def pairing_token(self):
        return self._command("pairing-token")["pairingToken"]

    def consent(self, widget_id):
        """The user allows the widget's actions; False when it has none."""
        return self._command("consent " + widget_id)["consented"]

    def _command(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        answer = self._read_line(10)
        if not answer:
            raise ConnectionError("dovel-hub-fixture is gone")
        return json.loads(answer)

    def kill(self):
        """SIGKILL: no handler, no flush, no clean-up."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=30)
        self._close_pipes()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=30)
        self._close_pipes()

    def _close_pipes(self):
        for pipe in (self.process.stdin, self.process.stdout):
            try:
                pipe.close()
            except OSError:
                pass

    def alive(self):
        return self.process.poll() is None

    def rss_kib(self):
        """Resident memory from /proc/<pid>/status (VmRSS), in KiB."""
        return self.status_kib("VmRSS")

    def peak_rss_kib(self):
        """The most resident memory the hub has had (VmHWM), in KiB."""
        return self.status_kib("VmHWM")

    def status_kib(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(f"no {field} line")

    def cpu_seconds(self):
        """User and system CPU time the hub has used, from /proc/<pid>/stat."""
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    # Administration listener (plain HTTP on loopback, write token).

    def admin(self, method, path, body=None, timeout=10.0, token=None):
        """Returns (status, parsed JSON or raw bytes); raises OSError when
        the connection fails before an answer arrives."""
        connection = http.client.HTTPConnection(LOOPBACK, self.admin_port, timeout=timeout)
        return exchange(connection, method, path, body, token or self.write_token)

    # Device listener (TLS, certificate pinned by its SHA-256).

    def tls_context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        return context

    def check_pin(self, tls_socket):
        der = tls_socket.getpeercert(binary_form=True)
        if hashlib.sha256(der).hexdigest() != self.cert_sha256:
            raise ssl.SSLError("the device listener's certificate does not match the pin")

    def device_connection(self, timeout=10.0, source=None):
        """`source`: the local address to connect from (another 127.x.y.z
        stands for another host)."""
        connection = http.client.HTTPSConnection(LOOPBACK, self.device_port, timeout=timeout,
                                                 context=self.tls_context(),
                                                 source_address=(source, 0) if source else None)
        connection.connect()
        self.check_pin(connection.sock)
        return connection

    def device(self, method, path, body=None, token=None, timeout=10.0, source=None):
        return exchange(self.device_connection(timeout, source), method, path, body, token)

    def raw_socket(self, tls=False, port=None, timeout=10.0):
        """A connected socket to the admin listener, or to the device
        listener over TLS."""
        raw = socket.create_connection((LOOPBACK, port or (self.device_port if tls else self.admin_port)),
                                       timeout=timeout)
        if not tls:
            return raw
        wrapped = self.tls_context().wrap_socket(raw)
        self.check_pin(wrapped)
        return wrapped


def exchange(connection, method, path, body, token):
    """One request on `connection`, which it closes: (status, decoded answer).
    A body that is not bytes is sent as JSON."""
    try:
        headers = {"Authorization": "Bearer " + token} if token else {}
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        connection.request(method, path, body=data, headers=headers)
        response = connection.getresponse()
        return response.status, decode_json(response.read())
    finally:
        connection.close()


def decode_json(raw):
    if not raw:
        return None
    try:
        return json.loads(raw)
    except ValueError:
        return raw


def client_hello():
    """A TLS client's first flight: its whole ClientHello."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def raise_descriptor_limit(needed=0):
    """Raises this process's open-file limit (and so the hub's, which it
    starts) to its hard limit, or to `needed` when that is higher and the
    process may raise the hard limit (as root); returns the limit."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if needed > hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (needed, needed))
            return needed
        except (OSError, ValueError):
            pass
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def wait_until(predicate, limit=10.0, step=0.02):
    """Polls `predicate` until true or `limit` seconds pass; returns its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def wait_until_closed(sockets, limit, on_tick=None):
    """Waits until the hub has closed every one of `sockets` (non-blocking) or
    the monotonic time `limit` has passed, calling `on_tick` after each look
    while some are open; closes them all and returns how many were still open."""
    selector = selectors.DefaultSelector()
    for raw in sockets:
        selector.register(raw, selectors.EVENT_READ)
    try:
        return watch_closing(selector, limit, on_tick=on_tick)
    finally:
        close_all(selector)


def watch_closing(selector, limit, on_closed=None, on_tick=None, on_data=None):
    """Reads and drops what the hub sends on the sockets registered in
    `selector` until it has closed them all or the monotonic time `limit`
    has passed; each socket the hub closes is unregistered, closed and
    handed to `on_closed` (with its selector data), and each that brought
    bytes to `on_data`. Calls `on_tick` after each look while some are
    open; returns how many are still open."""
    while selector.get_map() and time.monotonic() < limit:
        for key, _ in selector.select(timeout=0.1):
            try:
                data = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if data:
                if on_data:
                    on_data(key.fileobj)
                continue
            selector.unregister(key.fileobj)
            key.fileobj.close()
            if on_closed:
                on_closed(key.data)
        if selector.get_map() and on_tick:
            on_tick()
    return len(selector.get_map())


def close_all(selector):
    """Closes every socket registered in `selector`, and the selector."""
    for key in list(selector.get_map().values()):
        key.fileobj.close()
    selector.close()


def big_client_hello(size):
    """A whole ClientHello of about `size` bytes (at most some 131 KB) that a
    TLS server answers: client_hello() with cipher suites and an extension
    the server does not know added, over as many records as it needs."""
    flight = client_hello()
    message = flight[5:5 + int.from_bytes(flight[3:5], "big")]
    body = message[4:]
    at = 2 + 32
    at += 1 + body[at]  # session id
    suites_length = int.from_bytes(body[at:at + 2], "big")
    suites_end = at + 2 + suites_length
    compression_end = suites_end + 1 + body[suites_end]
    extensions = body[compression_end + 2:]
    # Half the growth in suites, half in the extension (each list's length
    # field allows 64 KiB); the hello has a padding extension already.
    grow = max(0, size - len(flight))
    extra_suites = b"\xfe\xfe" * min(grow // 4, (0xFFFE - suites_length) // 2)
    filler = min(grow - len(extra_suites), 0xFFFF - len(extensions) - 4)
    extensions = b"\x44\x69" + filler.to_bytes(2, "big") + bytes(filler) + extensions
    body = (body[:at] + (suites_length + len(extra_suites)).to_bytes(2, "big") + body[at + 2:suites_end]
            + extra_suites + body[suites_end:compression_end] + len(extensions).to_bytes(2, "big") + extensions)
    message = b"\x01" + len(body).to_bytes(3, "big") + body
    records = b""
    for start in range(0, len(message), 16384):
        piece = message[start:start + 16384]
        records += b"\x16\x03\x01" + len(piece).to_bytes(2, "big") + piece
    return records


def hub_queued_kib(port):
    """The bytes the hub's own connections (those on its `port`) have
    received and not read yet, from their receive queues in /proc/net/tcp:
    other runs on the host do not count."""
    queued = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as rows:
                next(rows, None)
                for row in rows:
                    fields = row.split()
                    local, state, queues = fields[1], fields[3], fields[4]
                    if state != LISTENING and int(local.rsplit(":", 1)[1], 16) == port:
                        queued += int(queues.split(":")[1], 16)
        except OSError:
            continue
    return queued // 1024


def honest_handshake(raw, answer_after, context=None):
    """A TLS client's handshake over `raw` that sends its answer to the
    server's flight `answer_after` seconds after that flight came, as a slow
    device does; raises OSError (ssl.SSLError) when it fails. `context`: the
    client's, when not the plain one."""
    if context is None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing)
    first = True
    while True:
        try:
            tls.do_handshake()
            done = True
        except ssl.SSLWantReadError:
            done = False
        flight = outgoing.read()
        if flight:
            if not first:
                time.sleep(answer_after)
            raw.sendall(flight)
            first = False
        if done:
            return
        data = raw.recv(65536)
        if not data:
            raise ConnectionError("the hub closed the connection")
        incoming.write(data)


def honest_tries(hub, source, until, took, errors, every, answer_after=0.0):
    """An honest device from `source` shakes hands every `every` seconds until
    the monotonic time `until` (answering each flight `answer_after` seconds
    late): how long each took goes to `took`, each failure to `errors`."""
    while time.monotonic() < until:
        began = time.monotonic()
        try:
            with socket.create_connection((LOOPBACK, hub.device_port), timeout=60,
                                          source_address=(source, 0)) as raw:
                honest_handshake(raw, answer_after)
                took.append(time.monotonic() - began)
        except OSError as error:
            errors.append(f"after {time.monotonic() - began:.1f} s: {error!r}")
        time.sleep(max(0.0, began + every - time.monotonic()))
