"""Large record pages for the relay's checks and benchmarks: a widget whose
record store holds a page of a chosen size, read as one answer."""


def record_body(kib):
    return b'{"fill":"' + b"x" * (kib * 1024 - 12) + b'"}'


def fill_page(hub, records, kib, problems):
    """The path of a page holding `records` records of `kib` KiB."""
    status, answer = hub.admin("POST", "/admin/publish", {"name": "Large", "html": "<p>large</p>"})
    problems.expect(status == 200, f"the large records' widget was published with {status}")
    path = f"/api/store/{answer['id']}/large"
    for n in range(records):
        status, _ = hub.admin("POST", "/admin/store/" + path[len("/api/store/"):], record_body(kib))
        problems.expect(status == 200, f"large record {n} answered {status}")
    return path + "?limit=1000"
