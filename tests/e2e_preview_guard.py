"""`vorb preview` against what a browser, another site or a crowd of clients may send: only the
preview's own host names are answered, forms from other origins are refused, HEAD gets GET's head
alone, pipelined requests are answered in order, crowds of silent or trickling clients and a full
set of event streams leave it responsive, a leaving client frees its stream at once, and
Ctrl-C stops a first build at any moment."""
import os
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time

from preview_support import (check, copy_demo, demo_env, finish, serving_address, start, threads,
                             wait_for)

work = tempfile.mkdtemp()


def read_until(s, done):
    """Reads from S until DONE(data) holds or the peer closes; the data."""
    data = b""
    while not done(data):
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def raw(port, request, timeout=5):
    """Sends REQUEST on a new connection; returns (status, body) of the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request.encode())
        head, _, body = read_until(s, lambda data: b"\r\n\r\n" in data).partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        body += read_until(s, lambda data: len(body) + len(data) >= length)
        status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/") else 0
        return status, body


def raw_head(port, request):
    """The head of the answer to REQUEST, sent on a new connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request.encode())
        return read_until(s, lambda data: b"\r\n\r\n" in data).partition(b"\r\n\r\n")[0]


def stream_open(s):
    s.settimeout(10)
    return read_until(s, lambda data: b"\n\n" in data)


try:
    project = copy_demo(work)
    env = demo_env(work)
    proc, err = start(work, project, env, ["--no-watch"])
    served = serving_address(err)
    check(served is not None, "the preview serves")
    port = served[1]
    own = f"127.0.0.1:{port}"

    # Host names: the three of the loopback answer, any other gets 421 with nothing in it.
    for host in (own, f"localhost:{port}", f"[::1]:{port}", f"LocalHost:{port}"):
        status, _ = raw(port, f"GET /p/demo/ HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n")
        check(status == 200, f"Host {host} is answered ({status})")
    refused = [
        ("another name", "GET /p/demo/ HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
        ("another name with our port", f"GET /p/demo/ HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n"),
        ("another port", f"GET /p/demo/ HTTP/1.1\r\nHost: 127.0.0.1:{port + 1}\r\n\r\n"),
        ("no port", "GET /p/demo/ HTTP/1.1\r\nHost: localhost\r\n\r\n"),
        ("no Host", "GET /p/demo/ HTTP/1.0\r\n\r\n"),
        ("two Hosts", f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nHost: evil.example\r\n\r\n"),
        ("an unknown path", "GET /search HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
        ("an event stream", "GET /_vorb/preview/events HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
        ("an absolute-form target naming another host",
         f"GET http://evil.example/p/demo/ HTTP/1.1\r\nHost: {own}\r\n\r\n"),
    ]
    for what, request in refused:
        status, body = raw(port, request.replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n"))
        check(status == 421 and body == b"", f"{what}: 421 with an empty body ({status}, {body[:40]})")

    # Form posts: from the page's own origin, or with no origin at all, the theme is set.
    def post(headers):
        body = "theme=dark&return=/p/demo/"
        extra = "".join(f"{k}: {v}\r\n" for k, v in headers)
        return raw(port, f"POST /_vorb/theme HTTP/1.1\r\nHost: {own}\r\n{extra}"
                         "Content-Type: application/x-www-form-urlencoded\r\n"
                         f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}")[0]
    for headers, expected in [
        ([("Origin", f"http://{own}")], 303),
        ([("Referer", f"http://{own}/p/demo/methods")], 303),
        ([], 303),
        ([("Origin", "http://evil.example")], 403),
        ([("Origin", "null")], 403),
        ([("Origin", f"http://localhost:{port}")], 403),  # not the origin the request names
        ([("Referer", "http://evil.example/page")], 403),
        ([("Referer", f"http://{own}.evil.example/")], 403),
        ([("Origin", f"http://{own}"), ("Origin", "http://evil.example")], 403),
    ]:
        status = post(headers)
        check(status == expected, f"POST with {headers or 'no origin'}: {expected} ({status})")

    # Methods the HTTP library does not know, and absolute-form targets.
    status, body = raw(port, f"PROPFIND /search HTTP/1.1\r\nHost: {own}\r\n\r\n")
    check(status == 404 and b"Not available in preview" in body and b"Back to" not in body,
          f"PROPFIND on an unrouted path: the 404 notice, naming nothing of the build ({status})")
    status, body = raw(port, f"PROPFIND /p/demo/ HTTP/1.1\r\nHost: {own}\r\n\r\n")
    check(status == 405 and body == b"", f"PROPFIND on a routed path: 405 ({status})")
    status, body = raw(port, f"DELETE /p/demo/ HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n")
    check(status == 405, f"DELETE on a routed path: 405 ({status})")
    status, body = raw(port, f"GET http://{own}/p/demo/methods HTTP/1.1\r\nHost: {own}\r\n"
                             "Connection: close\r\n\r\n")
    check(status == 200 and b"<article" in body, f"an absolute-form target is routed by its path ({status})")

    # HEAD: the head of GET's answer and nothing after it, so the next answer on the connection
    # follows at once.
    def head_lines(head):
        """The status line and the set of header lines, without those about the connection."""
        lines = head.split(b"\r\n")
        return lines[0], {h for h in lines[1:] if not h.startswith((b"Keep-Alive", b"Connection"))}

    for path in ("/p/demo/methods", "/p/demo/figures/histogram.svg", "/_vorb/preview/reload.js",
                 "/p/demo/methods/", "/p/demo/nothing"):
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(f"HEAD {path} HTTP/1.1\r\nHost: {own}\r\n\r\n"
                      f"GET /favicon.ico HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n"
                      .encode())
            head, _, rest = read_until(s, lambda data: False).partition(b"\r\n\r\n")
        get_head = raw_head(port, f"GET {path} HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n")
        status_line = head_lines(head)[0].decode()
        check(head_lines(head) == head_lines(get_head), f"HEAD {path}: GET's status and headers ({status_line})")
        check(rest.startswith(b"HTTP/1.1 200 OK"), f"HEAD {path}: no body before the next answer ({rest[:20]})")

    # A range request gets the whole body: the preview answers no ranges.
    status, body = raw(port, f"GET /favicon.ico HTTP/1.1\r\nHost: {own}\r\nRange: bytes=0-9\r\n"
                             "Connection: close\r\n\r\n")
    _, whole = raw(port, f"GET /favicon.ico HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n")
    check(status == 200 and body == whole and len(body) > 10,
          f"a range request gets the whole body ({status}, {len(body)} of {len(whole)} bytes)")

    # Twenty requests in one write on one connection: twenty answers, in order.
    paths = ["/p/demo/", "/p/demo/methods", "/favicon.ico", "/p/demo/nothing", "/p/demo/methods/"]
    wanted = [200, 200, 200, 404, 308] * 4
    batch = "".join(f"GET {paths[i % 5]}?n={i} HTTP/1.1\r\nHost: {own}\r\n"
                    + ("Connection: close\r\n" if i == 19 else "") + "\r\n" for i in range(20))
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(batch.encode())
        data = read_until(s, lambda data: False)
    statuses = []
    while data.startswith(b"HTTP/1.1 "):
        head, _, data = data.partition(b"\r\n\r\n")
        statuses.append(int(head.split(b" ")[1]))
        length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                       if line.lower().startswith(b"content-length:")), 0)
        data = data[length:]
    check(statuses == wanted and data == b"", f"20 pipelined requests: 20 answers in order ({statuses})")

    # Crowds that never finish a request hold no worker and, past the cap, make room: a page is
    # still answered at once. (This process needs a descriptor per client.)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4000 and hard > soft:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    page = f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n"

    def timed_page():
        started = time.monotonic()
        status, _ = raw(port, page)
        return status, time.monotonic() - started

    silent = []
    for _ in range(3000):
        silent.append(socket.create_connection(("127.0.0.1", port)))
    status, took = timed_page()
    check(status == 200 and took < 1.0, f"3,000 silent clients, then a page in {took:.3f}s ({status})")
    for s in silent:
        s.close()

    # 150 clients sending their request a byte a second, for four seconds.
    tricklers = [socket.create_connection(("127.0.0.1", port)) for _ in range(150)]
    line = f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nX-Slow: ".encode()
    answers = []
    for second in range(4):
        for s in tricklers:
            try:
                s.send(line[second:second + 1])
            except OSError:
                pass
        time.sleep(0.5)
        answers.append(timed_page())
        time.sleep(0.5)
    worst = max(took for _, took in answers)
    check(all(status == 200 for status, _ in answers) and worst < 1.0,
          f"150 trickling clients: every page answered, the slowest in {worst:.3f}s ({answers})")
    for s in tricklers:
        s.close()

    # Event streams have a cap of their own: past it a stream gets 503, pages are still served,
    # and a stream whose client leaves frees its worker within a second.
    before = threads(proc.pid)
    streams = []
    for _ in range(64):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {own}\r\n\r\n".encode())
        streams.append(s)
    opened = sum(b"event: ok" in stream_open(s) for s in streams)
    check(opened == 64, f"64 event streams open ({opened})")
    status, body = raw(port, f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {own}\r\n\r\n")
    check(status == 503, f"one stream more gets 503 ({status})")
    status, _ = raw(port, f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n")
    check(status == 200, f"pages are served with every stream taken ({status})")
    held = threads(proc.pid)
    for s in streams:
        s.close()
    time.sleep(1.0)
    after = threads(proc.pid)
    check(held - after >= 60, f"closed streams free their workers within a second ({held} -> {after})")
    check(after <= before + 2, f"no worker left behind ({before} before, {after} after)")

    proc.send_signal(signal.SIGINT)
    check(proc.wait(timeout=10) == 0, "Ctrl-C ends the preview with 0")

    # Ctrl-C during a first build: before Quarto has started rendering (it is still answering
    # --version), and while it renders. Both stop within a second, with exit 0 and no work
    # directory left.
    fake = os.path.join(work, "slow-quarto")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\n"
                "if [ \"$1\" = --version ]; then [ -n \"$SLOW_VERSION\" ] && sleep 30; echo 1.8.26; exit 0; fi\n"
                "echo '[1/3] index.qmd' >&2\nsleep 30\n")
    os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
    for what, extra_env in [("before Quarto renders", {"SLOW_VERSION": "1"}),
                            ("while Quarto renders", {})]:
        tmp = os.path.join(work, "tmp-" + what.split()[0])
        os.makedirs(tmp)
        run_env = dict(env, QUARTO_PATH=fake, TMPDIR=tmp, **extra_env)
        shutil.rmtree(os.path.join(project, ".vorb"), ignore_errors=True)
        proc, err = start(work, project, run_env)
        time.sleep(1.5)
        if not extra_env:
            check(wait_for(err, "[1/3]", 20) is not None, f"{what}: Quarto renders")
        started = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            rc = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            rc = None
        took = time.monotonic() - started
        err.seek(0)
        lines = err.read().splitlines()
        check(rc == 0, f"{what}: exit 0 ({rc})")
        check(took < 1.0, f"{what}: stopped in {took:.2f}s")
        check(lines[-2:] == ["error: build interrupted", "  stopped"],
              f"{what}: the last lines ({lines[-2:]})")
        check(os.listdir(tmp) == [], f"{what}: no work directory left ({os.listdir(tmp)})")
finally:
    shutil.rmtree(work, ignore_errors=True)

finish()
