#!/usr/bin/env python3
"""Runs the Dovel benchmark suite against its references and prints one table.

Started by `make bench` (see bench/README.md). Everything it starts (the hub
fixture, nginx) runs from a temporary folder and is stopped before it exits.
Each figure is the median of several runs that alternate with the reference's.
"""

import argparse
import hashlib
import http.client
import json
import os
import pwd
import re
import resource
import shutil
import socket
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The relay, the relayed device and the record pages of the relay's reliability checks (item 11).
RELIABILITY = os.path.join(os.path.dirname(HERE), "Tests", "reliability")

# The sizes items 2 and 3 open, and their goals (p99, ms) where there is one.
STREAM_COUNTS = (1, 100, 1000, 10000)
PUSH_P99_GOALS = {1000: 10, 10000: 100}
CHANNEL_COUNTS = (1, 100, 1000, 10000)
CONTROL_P99_GOALS = {1000: 10, 10000: 60}
INF = float("inf")
# Item 10's full catalogue: the most widgets, each with the most versions of this size.
FULL_WIDGETS, FULL_VERSIONS, FULL_DOCUMENT = 9, 20, 512 * 1024


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, int(round(fraction * len(ordered) + 0.5)) - 1))
    return ordered[index]


class Row:
    def __init__(self, item, figure, value, unit, reference=None, goal=None, note=""):
        self.item, self.figure, self.value, self.unit = item, figure, value, unit
        self.reference, self.goal, self.note = reference, goal, note

    def ratio(self):
        if self.reference in (None, 0) or self.value is None:
            return None
        return self.value / self.reference


class Suite:
    def __init__(self, build, runs, work):
        self.bin = os.path.join(os.path.abspath(build), "bin")
        self.runs = runs
        self.work = work
        self.rows = []
        self.push_p99 = {}  # item 2's p99 by stream count, the reference of item 3's
        self.started = []  # processes to stop at the end

    # --- processes -------------------------------------------------------

    def start_hub(self, name, threads=None):
        folder = os.path.join(self.work, name)
        command = [os.path.join(self.bin, "dovel-hub-fixture"), "--dir", folder]
        if threads:
            command += ["--threads", str(threads)]
        # Every benchmark client comes from 127.0.0.1: lift the per-address cap past the streams opened.
        command += ["--max-connections-per-address", str(max(STREAM_COUNTS) + 1000)]
        os.makedirs(folder, exist_ok=True)
        hub_log = open(os.path.join(self.work, f"{name}.log"), "w")  # the hub logs every stream
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=hub_log, text=True)
        self.started.append(process)
        line = process.stdout.readline()
        if not line:
            raise RuntimeError("dovel-hub-fixture did not start")
        hub = json.loads(line)
        hub["process"] = process
        hub["dir"] = folder
        return hub

    def stop(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process in self.started:
            self.started.remove(process)

    def stop_all(self):
        for process in list(self.started):
            self.stop(process)

    def add(self, *args, **kwargs):
        row = Row(*args, **kwargs)
        self.rows.append(row)
        return row

    def pair(self, hub, device="bench-device"):
        hub["process"].stdin.write("pairing-token\n")
        hub["process"].stdin.flush()
        token = json.loads(hub["process"].stdout.readline())["pairingToken"]
        answer = self.device_request(hub, "POST", "/pair", json.dumps(
            {"pairingToken": token, "deviceId": device, "deviceName": "Bench"}))
        return json.loads(answer)["sessionToken"]

    def pair_many(self, hub, count, prefix="bench-device"):
        """Pairs `count` devices over one kept-alive connection; returns [(deviceId, sessionToken)]."""
        context = ssl._create_unverified_context()  # loopback; the hub's own tests pin its certificate
        connection = http.client.HTTPSConnection("127.0.0.1", hub["devicePort"], context=context, timeout=30)
        devices = []
        for i in range(count):
            hub["process"].stdin.write("pairing-token\n")
            hub["process"].stdin.flush()
            token = json.loads(hub["process"].stdout.readline())["pairingToken"]
            device = f"{prefix}-{i}"
            connection.request("POST", "/pair", json.dumps({"pairingToken": token, "deviceId": device,
                                                            "deviceName": device}),
                               {"Content-Type": "application/json"})
            response = connection.getresponse()
            answer = response.read()
            if response.status != 200:
                raise RuntimeError(f"pairing {device} answered {response.status}")
            devices.append((device, json.loads(answer)["sessionToken"]))
        connection.close()
        return devices

    def device_request(self, hub, method, path, body=None):
        context = ssl._create_unverified_context()  # loopback; the hub's own tests pin its certificate
        connection = http.client.HTTPSConnection("127.0.0.1", hub["devicePort"], context=context, timeout=30)
        return exchange(connection, method, path, body, {"Content-Type": "application/json"})

    def admin_request(self, hub, method, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", hub["adminPort"], timeout=30)
        return exchange(connection, method, path, body, {"Authorization": f"Bearer {hub['writeToken']}",
                                                         "Content-Type": "application/json"})

    def start_nginx(self, workers, document):
        prefix = os.path.join(self.work, f"nginx-{workers}")
        os.makedirs(os.path.join(prefix, "html", "widget"), exist_ok=True)
        certificate, key = os.path.join(prefix, "cert.pem"), os.path.join(prefix, "key.pem")
        # The hub's kind of certificate: a self-signed P-256 key.
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", certificate],
                       check=True, capture_output=True)
        with open(os.path.join(prefix, "html", "widget", "bench"), "wb") as f:
            f.write(document)
        port = free_port()
        with open(os.path.join(prefix, "nginx.conf"), "w") as f:
            # As root, nginx would hand its workers to "nobody", who cannot read the folder.
            user = f"user {pwd.getpwuid(os.geteuid()).pw_name};\n" if os.geteuid() == 0 else ""
            f.write(f"""daemon off;
{user}worker_processes {workers};
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {prefix}/tmp-body;
  proxy_temp_path {prefix}/tmp-proxy;
  fastcgi_temp_path {prefix}/tmp-fastcgi;
  uwsgi_temp_path {prefix}/tmp-uwsgi;
  scgi_temp_path {prefix}/tmp-scgi;
  keepalive_requests 1000000;
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {certificate};
    ssl_certificate_key {key};
    root {prefix}/html;
    default_type "text/html; charset=utf-8";
  }}
}}
""")
        process = subprocess.Popen(["nginx", "-p", prefix, "-c", os.path.join(prefix, "nginx.conf")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(process)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        return process, port

    # --- 1: widget document -------------------------------------------------

    def widget_document(self, size=16 * 1024, seconds=5):
        log("1 widget document vs nginx")
        document = (b"<!doctype html><title>bench</title><pre>" + b"x" * size)[:size]
        threads_default = min(32, max(2, os.cpu_count() or 2))  # the hub's default: one I/O thread per core
        # wrk must not be what limits: two of its threads keep one worker busy, and
        # more are needed for many (half the cores, so that the servers keep the rest).
        for threads, workers, goal, clients in ((1, 1, 1.4, 2), (None, threads_default, 1.1, max(2, threads_default // 2))):
            hub = self.start_hub(f"widget-{threads or 'default'}", threads=threads)
            session = self.pair(hub)
            widget = json.loads(self.admin_request(hub, "POST", "/admin/publish",
                                                   json.dumps({"name": "Bench", "html": document.decode()})))["id"]
            nginx, port = self.start_nginx(workers, document)
            ours, theirs = [], []
            for _ in range(self.runs):
                ours.append(self.wrk(f"https://127.0.0.1:{hub['devicePort']}/widget/{widget}", session, seconds,
                                     threads=clients, connections=64))
                theirs.append(self.wrk(f"https://127.0.0.1:{port}/widget/bench", session, seconds,
                                       threads=clients, connections=64))
            self.stop(nginx)
            self.stop(hub["process"])
            label = f"{threads} thread" if threads else f"default {threads_default} threads"
            self.add(1, f"GET /widget 16 KiB, {label}", median(ours), "req/s", median(theirs), ("min", goal),
                     f"vs nginx, {workers} worker{'s' if workers > 1 else ''}")

    # --- 2 and 8: push to screen, memory per stream ----------------------------

    def push_to_screen(self):
        log("2 push to screen")
        hub = self.start_hub("push")
        session = self.pair(hub)
        widget = json.loads(self.admin_request(hub, "POST", "/admin/publish",
                                               json.dumps({"name": "Bench", "html": "<p>bench</p>"})))["id"]
        memory = []
        for streams in STREAM_COUNTS:
            # Ten thousand screens are measured at a tenth of the rate: a wall of displays, not a ticker.
            rates = (10, 25, 50, 100) if streams >= 10000 else (100, 250, 500, 1000)
            rate, p99_goal = rates[0], PUSH_P99_GOALS.get(streams)
            results = []
            for _ in range(self.runs):
                out = subprocess.run([os.path.join(self.bin, "bench-push-fanout"),
                                      "--device-port", str(hub["devicePort"]), "--admin-port", str(hub["adminPort"]),
                                      "--session", session, "--write-token", hub["writeToken"], "--widget", widget,
                                      "--streams", str(streams), "--rates", ",".join(map(str, rates)),
                                      "--seconds", "3", "--hub-pid", str(hub["process"].pid)],
                                     capture_output=True, text=True, check=True).stdout
                results.append(json.loads(out))
            first = [r["rates"][0] for r in results]
            at = f"at {rate}/s"
            self.add(2, f"{streams} streams, p50 {at}", median([r["p50"] for r in first]), "ms")
            self.push_p99[streams] = median([r["p99"] for r in first])
            self.add(2, f"{streams} streams, p99 {at}", self.push_p99[streams], "ms", None,
                     p99_goal and ("below", p99_goal))
            self.add(2, f"{streams} streams, max {at}", median([r["max"] for r in first]), "ms")
            self.add(2, f"{streams} streams, fan-out p50 {at}", median([r["fanoutP50"] for r in first]), "ms",
                     None, None, "from the hub's stamp to each receipt")
            self.add(2, f"{streams} streams, fan-out p99 {at}", median([r["fanoutP99"] for r in first]), "ms",
                     None, None, "from the hub's stamp to each receipt")
            self.add(2, f"{streams} streams, pushes sent {at}", median([r["achieved"] for r in first]), "/s",
                     None, None, "each push waits for its answer")
            self.add(2, f"{streams} streams, lost {at}", median([r["lost"] for r in first]), "", None,
                     ("below", 1) if p99_goal else None)
            no_loss = []
            for r in results:
                ok = [x["rate"] for x in r["rates"] if x["lost"] == 0 and x["achieved"] >= 0.95 * x["rate"]]
                no_loss.append(max(ok) if ok else 0)
            self.add(2, f"{streams} streams, top rate without loss", median(no_loss), "/s", None, None,
                     f"of {','.join(map(str, rates))} tried")
            self.add(2, f"{streams} streams, opened in", median([r["openSeconds"] for r in results]), "s", None, None,
                     "TLS and request; 8 at a time")
            # Only the first run counts: later ones reuse heap the hub kept from the one before.
            memory.append((streams, results[0]))
        self.stop(hub["process"])
        for streams, first in memory:
            self.add(8, f"hub resident, {streams} streams open", first["rssAfterKiB"] / 1024, "MB", None,
                     ("below", 400) if streams >= 10000 else None, "0.5 s after the last opened, first run")
        for streams, first in memory:
            if streams >= 1000:
                self.add(8, f"resident per data stream, {streams}", (first["rssAfterKiB"] - first["rssBeforeKiB"]) / streams,
                         "KiB", None, ("below", 24), "added by opening them, first run")

    # --- 3: control fan-out ------------------------------------------------

    def control_fanout(self, counts=CHANNEL_COUNTS, rounds=100):
        log("3 control fan-out")
        hub = self.start_hub("control")
        widgets = [json.loads(self.admin_request(hub, "POST", "/admin/publish",
                                                 json.dumps({"name": f"Bench {i}", "html": f"<p>{i}</p>"})))["id"]
                   for i in range(2)]
        # One paired device per channel, as a desk of screens would be, up to 1,000: each pairing rewrites
        # the hub's device file, so ten thousand would take most of the run. Beyond, channels share devices.
        started = time.monotonic()
        devices = self.pair_many(hub, min(max(counts), 1000))
        log(f"3 paired {len(devices)} devices in {time.monotonic() - started:.1f} s")
        device_file = os.path.join(self.work, "control-devices.txt")
        with open(device_file, "w") as f:
            f.writelines(f"{device} {token}\n" for device, token in devices)
        results = {count: [] for count in counts}
        for _ in range(self.runs):
            for count in counts:  # the sizes alternate within each run
                done = subprocess.run([os.path.join(self.bin, "bench-control-fanout"),
                                       "--device-port", str(hub["devicePort"]), "--admin-port", str(hub["adminPort"]),
                                       "--write-token", hub["writeToken"], "--devices", device_file,
                                       "--widgets", ",".join(widgets), "--channels", str(count),
                                       "--rounds", str(rounds), "--hub-pid", str(hub["process"].pid)],
                                      capture_output=True, text=True)
                if done.returncode != 0:
                    raise RuntimeError(f"bench-control-fanout with {count} channels failed: {done.stderr.strip()}")
                results[count].append(json.loads(done.stdout))
        self.stop(hub["process"])
        for count in counts:
            runs = results[count]
            label = f"{count} channel{'s' if count > 1 else ''}"
            goal = CONTROL_P99_GOALS.get(count)
            # A run in which no round completed has no latency to show: it counts as endless, not as 0.
            completed = lambda r, figure: r[figure] if r["completed"] else {"p50": INF, "p99": INF, "max": INF}
            for key in ("p50", "p99", "max"):
                self.add(3, f"{label}, all have it {key}", median([completed(r, "all")[key] for r in runs]), "ms", None,
                         ("below", goal) if goal and key == "p99" else None,
                         f"set-active until the last channel, {rounds} rounds" if key == "p50" else "")
            if count in PUSH_P99_GOALS and count in self.push_p99:
                # Absolute times follow the host; beside item 2's push at the same count, in the same run, they do not.
                self.add(3, f"{label}, p99 against push p99", median([completed(r, "all")["p99"] for r in runs]), "ms",
                         self.push_p99[count], ("max", 1.1), f"reference: item 2's p99 at {count} streams")
            self.add(3, f"{label}, each receipt p50", median([completed(r, "each")["p50"] for r in runs]), "ms")
            self.add(3, f"{label}, each receipt p99", median([completed(r, "each")["p99"] for r in runs]), "ms")
            for key in ("p50", "p99"):
                self.add(3, f"{label}, set-active answer {key}", median([r["answer"][key] for r in runs]), "ms", None,
                         None, "the admin request alone" if key == "p50" else "")
            # Which side sets the pace: the hub's sends, or the receivers' reads beside it.
            self.add(3, f"{label}, hub CPU a round", median([r["cpuPerRound"]["hubMs"] for r in runs]), "ms", None,
                     None, "user and system")
            self.add(3, f"{label}, receivers' CPU a round", median([r["cpuPerRound"]["clientsMs"] for r in runs]), "ms",
                     None, None, "user and system")
            self.add(3, f"{label}, lost", median([r["lost"] for r in runs]), "", None,
                     ("below", 1) if count >= 10000 else None)
            self.add(3, f"{label}, opened in", median([r["openSeconds"] for r in runs]), "s", None, None,
                     "TLS, upgrade, challenge and catch-up; 8 at a time")
        for count in counts:
            # The first run of each size: later ones reuse heap the hub kept.
            self.add(8, f"hub resident, {count} channels open", results[count][0]["rssAfterKiB"] / 1024, "MB", None,
                     None, "0.5 s after the last opened, first run")

    # --- 10: full catalogue -----------------------------------------------

    def write_full_catalogue(self, folder):
        """widgets.json of FULL_WIDGETS widgets with FULL_VERSIONS distinct documents each; returns their ids."""
        widgets, ids = [], []
        for w in range(FULL_WIDGETS):
            widget_id = f"00000000-0000-4000-8000-{w:012d}"
            versions = []
            for v in range(1, FULL_VERSIONS + 1):
                html = f"<!doctype html><title>{w}.{v}</title><pre>" + chr(ord("a") + v % 26) * (FULL_DOCUMENT - 60)
                versions.append({"version": v, "html": html, "htmlHash": hashlib.sha256(html.encode()).hexdigest(),
                                 "updatedAt": 1.7e9 + v, "actions": {}})
            manifest = {"id": widget_id, "name": f"Full {w}", "refreshMs": 1500,
                        "htmlHash": versions[-1]["htmlHash"], "version": FULL_VERSIONS, "publishedAt": 1.7e9 + w}
            widgets.append({"manifest": manifest, "html": versions[-1]["html"], "versions": versions})
            ids.append(widget_id)
        snapshot = {"activeWidgetId": ids[0], "activeByDevice": {}, "activeVersion": 1, "widgets": widgets,
                    "actions": {}, "order": ids, "current": {i: FULL_VERSIONS for i in ids}, "consented": []}
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "widgets.json"), "w") as f:
            json.dump(snapshot, f, separators=(",", ":"))
        return ids

    def admin_times(self, hub, requests):
        """Answer times (ms) of `requests` [(path, body)] sent one after another over one connection."""
        connection = http.client.HTTPConnection("127.0.0.1", hub["adminPort"], timeout=60)
        headers = {"Authorization": f"Bearer {hub['writeToken']}", "Content-Type": "application/json"}
        times = []
        for path, body in requests:
            started = time.perf_counter()
            connection.request("POST", path, body, headers)
            response = connection.getresponse()
            answer = response.read()
            times.append((time.perf_counter() - started) * 1000)
            if response.status != 200:
                raise RuntimeError(f"{path} answered {response.status}: {answer[:200]!r}")
        connection.close()
        return times

    def full_catalogue(self, rounds=100, updates=40, channels=1000):
        log("10 full catalogue")
        hubs = {}
        for kind in ("empty", "full"):
            if kind == "full":
                started = time.monotonic()
                self.write_full_catalogue(os.path.join(self.work, "catalogue-full"))
                log(f"10 wrote the full catalogue in {time.monotonic() - started:.1f} s")
            hub = self.start_hub(f"catalogue-{kind}")
            if kind == "empty":
                widgets = [json.loads(self.admin_request(hub, "POST", "/admin/publish", json.dumps(
                    {"name": f"Bench {i}", "html": f"<p>{i}</p>"})))["id"] for i in range(2)]
            else:
                listed = json.loads(self.admin_request(hub, "GET", "/admin/list", None))
                widgets = [entry["id"] for entry in listed["widgets"]][:2]
                if len(listed["widgets"]) != FULL_WIDGETS:
                    raise RuntimeError(f"the full catalogue lists {len(listed['widgets'])} widgets")
            device_file = os.path.join(self.work, f"catalogue-{kind}-devices.txt")
            with open(device_file, "w") as f:
                f.writelines(f"{device} {token}\n" for device, token in self.pair_many(hub, channels))
            hubs[kind] = (hub, widgets, device_file)
        figures = {kind: {"setActive": [], "update": [], "fanout": []} for kind in hubs}
        for run in range(self.runs):
            for kind, (hub, widgets, device_file) in hubs.items():  # the catalogues alternate within each run
                figures[kind]["setActive"].append(self.admin_times(hub, [
                    ("/admin/set-active", json.dumps({"id": widgets[i % 2]})) for i in range(rounds)]))
                figures[kind]["update"].append(self.admin_times(hub, [
                    ("/admin/update", json.dumps({"id": widgets[1], "html": f"<pre>{run}.{i}</pre>" + "u" * (
                        FULL_DOCUMENT - 20)})) for i in range(updates)]))
                done = subprocess.run([os.path.join(self.bin, "bench-control-fanout"),
                                       "--device-port", str(hub["devicePort"]), "--admin-port", str(hub["adminPort"]),
                                       "--write-token", hub["writeToken"], "--devices", device_file,
                                       "--widgets", ",".join(widgets), "--channels", str(channels),
                                       "--rounds", str(rounds), "--hub-pid", str(hub["process"].pid)],
                                      capture_output=True, text=True)
                if done.returncode != 0:
                    raise RuntimeError(f"bench-control-fanout on the {kind} catalogue failed: {done.stderr.strip()}")
                result = json.loads(done.stdout)
                figures[kind]["fanout"].append(result["all"]["p99"] if result["completed"] else INF)
        for hub, _, _ in hubs.values():
            self.stop(hub["process"])
        goals = {"setActive": 20, "update": 60}
        for kind in hubs:
            catalogue = f"{kind} catalogue"
            for figure, label in (("setActive", "set-active answer"), ("update", "update 512 KiB")):
                for key, fraction in (("p50", 0.5), ("p99", 0.99)):
                    self.add(10, f"{catalogue}, {label} {key}",
                             median([percentile(times, fraction) for times in figures[kind][figure]]), "ms", None,
                             ("below", goals[figure]) if kind == "full" and key == "p99" else None,
                             "no channels open" if figure == "setActive" and key == "p50" else "")
            self.add(10, f"{catalogue}, {channels} channels p99", median(figures[kind]["fanout"]), "ms", None, None,
                     "set-active until the last channel")
        self.add(10, f"{channels} channels p99, full - empty",
                 median([full - empty for full, empty in zip(figures["full"]["fanout"], figures["empty"]["fanout"])]),
                 "ms", None, ("below", 2), "per run")

    # --- 11: relayed answers ---------------------------------------------

    def relayed_answers(self, count=200, page_records=8, record_kib=1000):
        log("11 relayed answers vs the device listener")
        sys.path.insert(0, RELIABILITY)
        try:
            from relaywire import Relay, RelayedDevice, RelayedHub, hub_id, new_secret
        except ModuleNotFoundError as missing:
            log(f"11 skipped: the relayed device needs Python's {missing.name} package (scripts/setup installs it)")
            return
        from devicewire import pair_device
        from hubprocess import Problems
        from recordpages import fill_page

        secret = new_secret()
        # Ordinary sockets: the relay acknowledges as Linux does, delaying its ACKs.
        relay = Relay(secret, receive_buffer=None)
        hub = RelayedHub(os.path.join(self.bin, "dovel-hub-fixture"), os.path.join(self.work, "relayed"), relay.url,
                         secret)
        try:
            uplink = relay.next_uplink()
            if uplink is None or hub.wait_change(True, 30) is None:
                raise RuntimeError("the hub did not link up to the bench's relay")
            problems = Problems()
            # 8 MB, under the 8 MiB a records answer holds.
            page = fill_page(hub, page_records, record_kib, problems)
            if problems:
                raise RuntimeError("; ".join(problems))
            token = pair_device(hub, "bench-relayed")
            device = RelayedDevice("bench-relayed", token, hub_id(secret))
            device.handshake(uplink)
            direct = hub.device_connection(timeout=60)

            def relayed(path):
                started = time.perf_counter()
                answer = device.get(uplink, path, 60)
                if answer is None or answer[0] != 200:
                    raise RuntimeError(f"relayed GET {path} answered {answer and answer[0]}")
                return (time.perf_counter() - started) * 1000, len(answer[1])

            def directly(path):
                started = time.perf_counter()
                direct.request("GET", path, headers={"Authorization": "Bearer " + token})
                response = direct.getresponse()
                body = response.read()
                if response.status != 200:
                    raise RuntimeError(f"GET {path} on the device listener answered {response.status}")
                return (time.perf_counter() - started) * 1000, len(body)

            short = {"relayed": [], "direct": []}
            large = {"relayed": [], "direct": []}
            for _ in range(self.runs):
                for kind, get in (("relayed", relayed), ("direct", directly)):
                    times = [get("/active")[0] for _ in range(count)]
                    short[kind].append((percentile(times, 0.5), percentile(times, 0.99)))
                    took, size = get(page)
                    if size < page_records * record_kib * 1024:
                        raise RuntimeError(f"the {kind} page came with {size} bytes")
                    large[kind].append(took)
            direct.close()
        finally:
            hub.stop()
            relay.close()
        note = "vs the device listener, kept alive"
        for index, key in enumerate(("p50", "p99")):
            self.add(11, f"GET /active relayed, {key}", median([r[index] for r in short["relayed"]]), "ms",
                     median([d[index] for d in short["direct"]]), ("below", 10) if key == "p50" else None,
                     f"{count} in a row; {note}")
        megabytes = round(page_records * record_kib * 1024 / 1e6)
        self.add(11, f"{megabytes} MB page relayed", median(large["relayed"]), "ms", median(large["direct"]), None, note)

    # --- 12: relay reader ----------------------------------------------------

    def relay_reader(self, frames=100_000):
        log("12 relay reader vs the link")
        kinds = (("sealed", "sealed request, no session"), ("hello-unknown", "hello, device not paired"),
                 ("hello-bad-mac", "hello, paired id, wrong MAC"), ("frame-unknown", "frame for an unknown id"))
        rates = {kind: {"uplink": [], "line": []} for kind, _ in kinds}
        for _ in range(self.runs):
            out = subprocess.run([os.path.join(self.bin, "bench-relay-reader"), "--frames", str(frames)],
                                 capture_output=True, text=True, check=True).stdout
            for kind, figures in json.loads(out).items():
                for side in ("uplink", "line"):
                    rates[kind][side].append(figures[side])
        for kind, label in kinds:
            self.add(12, label, median(rates[kind]["uplink"]), "/s", median(rates[kind]["line"]), None,
                     "vs a reader that only receives them")

    # --- 4: relay crypto --------------------------------------------------

    def relay_crypto(self, least_runs=7):
        log("4 relay crypto")
        # Both sides are one core's cipher loop, which another tenant on the host can only
        # slow down: the fastest of several alternating runs is each side's own speed.
        seal, open_, ossl = [], [], []
        for _ in range(max(self.runs, least_runs)):
            out = subprocess.run([os.path.join(self.bin, "bench-relay-crypto"), "--benchmark_format=json",
                                  "--benchmark_min_time=0.5"], capture_output=True, text=True, check=True).stdout
            figures = {b["name"].split("/")[0]: b["bytes_per_second"] for b in json.loads(out)["benchmarks"]}
            seal.append(figures["sealFrame"] / 1e6)
            open_.append(figures["openFrame"] / 1e6)
            out = subprocess.run(["openssl", "speed", "-evp", "aes-256-gcm", "-bytes", "16384", "-seconds", "1"],
                                 capture_output=True, text=True, check=True).stdout
            match = re.search(r"^AES-256-GCM\s+([0-9.]+)k", out, re.M | re.I)
            ossl.append(float(match.group(1)) * 1000 / 1e6)
        note = f"vs openssl speed, fastest of {len(ossl)} each"
        self.add(4, "seal 16 KiB frames", max(seal), "MB/s", max(ossl), ("min", 0.95), note)
        self.add(4, "open 16 KiB frames", max(open_), "MB/s", max(ossl), ("min", 0.95), note)

    # --- 9: WebSocket frames ----------------------------------------------

    def websocket_frames(self):
        log("9 websocket frames")
        tiny, large = [], []
        for _ in range(self.runs):
            out = subprocess.run([os.path.join(self.bin, "bench-websocket-frames"), "--benchmark_format=json",
                                  "--benchmark_min_time=0.5"], capture_output=True, text=True, check=True).stdout
            figures = {b["name"].split("/")[0]: b["bytes_per_second"] for b in json.loads(out)["benchmarks"]}
            tiny.append(figures["emptyPongs"] / 1e6)
            large.append(figures["largeFrames"] / 1e6)
        self.add(9, "read 6-byte frames", median(tiny), "MB/s", median(large), ("min", 0.1), "vs 16 KiB frames")

    # --- 5: record store --------------------------------------------------

    def record_store(self, hub):
        log("5 record store")
        figures = {}
        folder = os.path.join(self.work, "records")
        for _ in range(self.runs):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            out = subprocess.run([os.path.join(self.bin, "bench-record-store"), "--benchmark_format=json",
                                  "--benchmark_min_time=1"], capture_output=True, text=True, check=True,
                                 env=dict(os.environ, DOVEL_BENCH_DIR=folder)).stdout
            for b in json.loads(out)["benchmarks"]:
                figures.setdefault(b["name"].split("/")[0], []).append(b["items_per_second"])
            self.admin_store(hub, figures)
        insert_reference = median(figures["sqliteInsert"])
        query_reference = median(figures["sqliteQuery"])
        self.add(5, "insert, WidgetDataStore", median(figures["storeInsert"]), "/s", insert_reference, ("min", 0.8),
                 "vs SQLite C API")
        self.add(5, "insert, admin route", median(figures["adminInsert"]), "/s", insert_reference, None,
                 "vs SQLite C API")
        self.add(5, "query 100, WidgetDataStore", median(figures["storeQuery"]), "/s", query_reference,
                 ("min", 0.9), "vs SQLite C API")
        self.add(5, "query 100, admin route", median(figures["adminQuery"]), "/s", query_reference, None,
                 "vs SQLite C API")

    def wrk(self, url, token, seconds, threads=1, connections=1, script=None):
        command = ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--latency",
                   "-H", f"Authorization: Bearer {token}"]
        if script:
            command += ["-s", script]
        out = subprocess.run(command + [url], capture_output=True, text=True, check=True).stdout
        rate = float(re.search(r"Requests/sec:\s+([0-9.]+)", out).group(1))
        errors = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
        if errors:
            raise RuntimeError(f"wrk saw {errors.group(1)} failed responses from {url}")
        return rate

    def admin_store(self, hub, figures):
        # Records belong to a widget of the catalogue; deleting it drops them.
        widget = json.loads(self.admin_request(hub, "POST", "/admin/publish",
                                               json.dumps({"name": "Bench records", "html": "<p>bench</p>"})))["id"]
        base = f"http://127.0.0.1:{hub['adminPort']}/admin/store/{widget}/readings"
        script = os.path.join(self.work, "insert.lua")
        with open(script, "w") as f:
            f.write('wrk.method = "POST"\n'
                    'wrk.body = \'{"n":1,"label":"reading","value":21.5,"ok":true}\'\n'
                    'wrk.headers["Content-Type"] = "application/json"\n')
        figures.setdefault("adminInsert", []).append(self.wrk(base, hub["writeToken"], 3, script=script))
        figures.setdefault("adminQuery", []).append(self.wrk(base + "?limit=100", hub["writeToken"], 2))
        self.admin_request(hub, "POST", "/admin/delete", json.dumps({"id": widget}))

    # --- 6: publish -------------------------------------------------------

    def publish(self, hub, count=40):
        log("6 publish 512 KiB")
        html = "<!doctype html><title>bench</title><pre>" + "x" * (512 * 1024 - 60) + "</pre>"
        body = json.dumps({"name": "Bench", "html": html}).encode()
        connection = http.client.HTTPConnection("127.0.0.1", hub["adminPort"], timeout=30)
        headers = {"Authorization": f"Bearer {hub['writeToken']}", "Content-Type": "application/json"}
        times = []
        for _ in range(count):
            started = time.perf_counter()
            connection.request("POST", "/admin/publish", body, headers)
            response = connection.getresponse()
            answer = response.read()
            times.append((time.perf_counter() - started) * 1000)
            if response.status != 200:
                raise RuntimeError(f"publish answered {response.status}")
            widget = json.loads(answer)["id"]
            connection.request("POST", "/admin/delete", json.dumps({"id": widget}), headers)
            connection.getresponse().read()
        connection.close()
        self.add(6, "publish 512 KiB p50", percentile(times, 0.5), "ms")
        self.add(6, "publish 512 KiB p99", percentile(times, 0.99), "ms")

    # --- 7: command line --------------------------------------------------

    def command_line(self, hub):
        log("7 dovel-cli list vs curl")
        url = f"http://127.0.0.1:{hub['adminPort']}"
        env = dict(os.environ, DOVEL_URL=url, DOVEL_TOKEN=hub["writeToken"], HOME=self.work,
                   XDG_DATA_HOME=os.path.join(self.work, "xdg"))
        cli = os.path.join(self.bin, "dovel-cli") + " list"
        curl = f"curl -sf -H 'Authorization: Bearer {hub['writeToken']}' {url}/admin/list"
        subprocess.run(cli, shell=True, env=env, check=True, capture_output=True)
        ours, theirs = [], []
        export = os.path.join(self.work, "hyperfine.json")
        for _ in range(self.runs):
            subprocess.run(["hyperfine", "-N", "--warmup", "3", "--runs", "30", "--export-json", export, cli, curl],
                           env=env, check=True, capture_output=True)
            results = json.load(open(export))["results"]
            ours.append(results[0]["median"] * 1000)
            theirs.append(results[1]["median"] * 1000)
        self.add(7, "dovel-cli list", median(ours), "ms", median(theirs), ("max", 1.5), "vs curl")

    # --- 8: memory --------------------------------------------------------

    def idle_memory(self):
        log("8 idle memory")
        sizes = []
        for run in range(self.runs):
            hub = self.start_hub(f"idle-{run}")
            time.sleep(1)
            sizes.append(resident_kib(hub["process"].pid) / 1024)
            self.stop(hub["process"])
        self.add(8, "hub resident, idle", median(sizes), "MB", None, ("below", 30))

    # --- table ------------------------------------------------------------

    def table(self):
        lines = [f"{'#':>2}  {'figure':<34} {'value':>12}  {'unit':<5} {'reference':>11} {'ratio':>7}  {'goal':<10} "
                 f"{'':<4} note"]
        for row in self.rows:
            ratio = row.ratio()
            goal, verdict = "", ""
            if row.goal:
                kind, bound = row.goal
                if kind == "min":
                    goal, met = f">= {bound}x", ratio is not None and ratio >= bound
                elif kind == "max":
                    goal, met = f"<= {bound}x", ratio is not None and ratio <= bound
                else:
                    goal, met = f"< {bound} {row.unit}", row.value < bound
                verdict = "ok" if met else "MISS"
            reference = "" if row.reference is None else f"{row.reference:11.1f}"
            ratio_text = "" if ratio is None else f"{ratio:6.2f}x"
            lines.append(f"{row.item:>2}  {row.figure:<34} {row.value:12.1f}  {row.unit:<5} {reference:>11} "
                         f"{ratio_text:>7}  {goal:<10} {verdict:<4} {row.note}")
        return "\n".join(lines)


def raise_descriptor_limit():
    """Lifts the open-file limit to the hard limit: the hub and the clients each hold one per stream."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def exchange(connection, method, path, body, headers):
    """One request on its own connection; the answer's body, or an error unless 200."""
    connection.request(method, path, body, headers)
    response = connection.getresponse()
    answer = response.read()
    connection.close()
    if response.status != 200:
        raise RuntimeError(f"{method} {path} answered {response.status}")
    return answer


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--runs", type=int, default=5, help="alternating runs per figure (median taken)")
    parser.add_argument("--only", default="", help="comma-separated item numbers, e.g. 4,5")
    parser.add_argument("--control-channels", default=",".join(map(str, CHANNEL_COUNTS)),
                        type=lambda text: tuple(int(n) for n in text.split(",")),
                        help="item 3's channel counts")
    arguments = parser.parse_args()
    only = {int(n) for n in arguments.only.split(",") if n}
    limit = raise_descriptor_limit()  # inherited by the hubs and the load generators
    if limit < max(STREAM_COUNTS) + 1000:
        log(f"open-file hard limit {limit} is below {max(STREAM_COUNTS) + 1000}: the largest sizes will fail")

    work = tempfile.mkdtemp(prefix="dovel-bench-", dir=os.path.abspath(arguments.build))
    suite = Suite(arguments.build, arguments.runs, work)
    wanted = lambda n: not only or n in only
    try:
        hub = None
        if wanted(1):
            suite.widget_document()
        if wanted(2) or wanted(3) or wanted(8):  # item 3 is measured against item 2
            suite.push_to_screen()
        if wanted(3):
            suite.control_fanout(arguments.control_channels)
        if wanted(4):
            suite.relay_crypto()
        if wanted(5) or wanted(6) or wanted(7):
            hub = suite.start_hub("hub")
        if wanted(5):
            suite.record_store(hub)
        if wanted(6):
            suite.publish(hub)
        if wanted(7):
            suite.command_line(hub)
        if hub:
            suite.stop(hub["process"])
        if wanted(8):
            suite.idle_memory()
        if wanted(9):
            suite.websocket_frames()
        if wanted(10):
            suite.full_catalogue()
        if wanted(11):
            suite.relayed_answers()
        if wanted(12):
            suite.relay_reader()
    finally:
        suite.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    print(f"Dovel benchmarks: medians of {arguments.runs} alternating runs on {os.cpu_count()} CPUs")
    print(suite.table())


if __name__ == "__main__":
    main()
