"""`vorb preview` against what a browser, another site or a crowd of clients may send: only the
preview's own host names are answered, forms from other origins are refused, idle connections and
a full set of event streams leave it responsive, a leaving client frees its stream at once, and
Ctrl-C stops a first build at any moment."""
import http.client
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

vorb = os.environ["VORB"]
source = os.environ["VORB_SOURCE_DIR"]
work = tempfile.mkdtemp()
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def start(project, env, extra=()):
    err = open(os.path.join(work, "preview.err"), "w+")
    proc = subprocess.Popen([vorb, "preview", project, "--port", "0", *extra], env=env, stderr=err)
    return proc, err


def wait_for(err, text, seconds):
    for _ in range(int(seconds * 20)):
        err.seek(0)
        content = err.read()
        if text in content:
            return content
        time.sleep(0.05)
    err.seek(0)
    return None


def raw(port, request, timeout=5):
    """Sends REQUEST on a new connection; returns (status, body) of the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request.encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
        status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/") else 0
        return status, body


def stream_open(s):
    s.settimeout(10)
    data = b""
    while b"\n\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


try:
    project = os.path.join(work, "demo")
    shutil.copytree(os.path.join(source, "examples/demo"), project,
                    ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
    env = dict(os.environ, QUARTO_PATH=os.path.join(source, "tools/quarto/quarto"), TMPDIR=work,
               NO_COLOR="1")
    proc, err = start(project, env, ["--no-watch"])
    text = wait_for(err, "serving http://", 90)
    check(text is not None, "the preview serves")
    port = int(text.split("serving http://")[1].split("/")[0].rsplit(":", 1)[1])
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

    # 500 connections that never send anything hold no worker: a request is still answered soon.
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(500)]
    started = time.monotonic()
    status, _ = raw(port, f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n")
    took = time.monotonic() - started
    check(status == 200 and took < 1.0, f"500 idle connections, then a page in {took:.3f}s ({status})")
    for s in idle:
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
        proc, err = start(project, run_env)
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

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
