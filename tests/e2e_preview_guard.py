"""`vorb preview` against what a browser, another site or a crowd of clients may send: only the
preview's own host names are answered, forms and event streams from other origins are refused,
HEAD gets GET's head alone, pipelined requests are answered in order, requests are framed as
HTTP/1.1 says and bounded while they are read, crowds of silent, trickling, slowly sending or
never reading clients leave it responsive with its memory flat (also when they ask for a file far
larger than the memory they may cost), memory held by a crowd of slow heads goes back to the
system once they close, `Connection` tokens are read whatever their case and in lists, a new event
stream past the cap
takes the place of the oldest, a leaving client frees its stream at once, and Ctrl-C stops a first
build at any moment."""
import fcntl
import os
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import termios
import threading
import time

from preview_support import (check, copy_demo, demo_env, finish, serving_address, start, threads,
                             wait_for)

work = tempfile.mkdtemp()
proc = None


def read_until(s, done):
    """Reads from S until DONE(data) holds or the peer closes; the data. (Gathered in a bytearray:
    adding each piece to a bytes value copies all read so far, which for a file of megabytes read
    in small pieces costs a minute.)"""
    data = bytearray()
    while not done(data):
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    return bytes(data)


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


def statuses_of(data):
    """The status codes of the answers in DATA, in order, each read with its body."""
    statuses = []
    while data.startswith(b"HTTP/1.1 "):
        head, _, data = data.partition(b"\r\n\r\n")
        statuses.append(int(head[9:12]))
        length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                       if line.lower().startswith(b"content-length:")), 0)
        data = data[length:]
    return statuses + (["rest"] if data else [])


def exchange(port, request, wait=5):
    """Sends REQUEST on a new connection and reads until the server closes it or WAIT seconds
    pass; (what was read, whether the server closed)."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as s:
        try:
            s.sendall(request)
        except ConnectionResetError:
            pass
        data, closed = bytearray(), False
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    closed = True
                    break
                data += chunk
        except (socket.timeout, ConnectionResetError):
            pass
        return bytes(data), closed


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def settles(ok, seconds=15):
    """Whether OK() comes to hold within SECONDS (a busy machine may take a while)."""
    deadline = time.monotonic() + seconds
    while not ok():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def pending_bytes(sock):
    """The bytes that have come to SOCK and wait to be read."""
    return struct.unpack("i", fcntl.ioctl(sock, termios.FIONREAD, b"\0\0\0\0"))[0]


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class PeakRss:
    """Samples the RSS of PID every 20 ms while in a with block; `peak` is the highest."""

    def __init__(self, pid):
        self.pid, self.peak, self.done = pid, rss_kb(pid), threading.Event()

    def __enter__(self):
        def sample():
            while not self.done.wait(0.02):
                self.peak = max(self.peak, rss_kb(self.pid))
        self.thread = threading.Thread(target=sample)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()


try:
    project = copy_demo(work)
    # A file of the build far larger than what a connection may cost.
    big_file = os.urandom(24 << 20)
    os.makedirs(os.path.join(project, "data"))
    with open(os.path.join(project, "data/big.bin"), "wb") as f:
        f.write(big_file)
    with open(os.path.join(project, "_quarto.yml")) as f:
        settings = f.read()
    with open(os.path.join(project, "_quarto.yml"), "w") as f:
        f.write(settings.replace("project:\n", "project:\n  resources: [data/big.bin]\n", 1))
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
    check(status == 404 and b"Not available in preview" in body,
          f"PROPFIND on an unrouted path: the 404 notice ({status})")
    status, body = raw(port, "PROPFIND /search HTTP/1.1\r\nHost: evil.example\r\n\r\n")
    check(status == 421 and body == b"", f"PROPFIND with another Host: 421 ({status})")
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
    statuses = statuses_of(data)
    check(statuses == wanted, f"20 pipelined requests: 20 answers in order ({statuses})")

    # Framing as HTTP/1.1 says: what could be read two ways is refused with the connection closed,
    # and a body is the request's own, never read as a request.
    form = f"POST /_vorb/theme HTTP/1.1\r\nHost: {own}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    after = f"GET /favicon.ico HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n"
    smuggled = f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\n\r\n"
    for what, request, wanted in [
        ("Transfer-Encoding: Chunked is chunked",
         form + "Transfer-Encoding: Chunked\r\n\r\nb\r\ntheme=dark&\r\n0\r\n\r\n" + after, [303, 200]),
        ("a form of 8 KiB", form + "Content-Length: 8192\r\n\r\ntheme=dark&x=" + "a" * 8179 + after,
         [303, 200]),
        ("a body on GET", f"GET /favicon.ico HTTP/1.1\r\nHost: {own}\r\nContent-Length: {len(smuggled)}"
         f"\r\n\r\n{smuggled}", [413]),
        ("a body on HEAD", f"HEAD /favicon.ico HTTP/1.1\r\nHost: {own}\r\nTransfer-Encoding: chunked"
         f"\r\n\r\n{len(smuggled):x}\r\n{smuggled}\r\n0\r\n\r\n", [413]),
        ("two different Content-Lengths", form + "Content-Length: 11\r\nContent-Length: 5\r\n\r\n"
         "theme=dark&" + smuggled, [400]),
        ("Content-Length: 1 0", form + "Content-Length: 1 0\r\n\r\ntheme=dark" + smuggled, [400]),
        ("Transfer-Encoding beside Content-Length", form + "Content-Length: 4\r\n"
         "Transfer-Encoding: chunked\r\n\r\n5\r\ntheme\r\n0\r\n\r\n" + smuggled, [400]),
        ("a coding list not ending in chunked", form + "Transfer-Encoding: chunked, identity\r\n\r\n"
         + smuggled, [400]),
        ("an unknown coding", form + "Transfer-Encoding: gzip, chunked\r\n\r\n" + smuggled, [501]),
        ("Transfer-Encoding in HTTP/1.0", "POST /_vorb/theme HTTP/1.0\r\nTransfer-Encoding: chunked"
         "\r\n\r\n0\r\n\r\n" + smuggled, [400]),
        ("a bad request line", f"GET /  HTTP/1.1 x\r\nHost: {own}\r\n\r\nGET /p/ HTTP/1.1\r\n\r\n"
         + smuggled, [400]),
        ("obsolete line folding", f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nX: a\r\n b\r\n\r\n"
         + smuggled, [400]),
        ("a blank before a colon", f"GET /p/demo/ HTTP/1.1\r\nHost : {own}\r\n\r\n" + smuggled, [400]),
        ("two Hosts", f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nHost: evil.example\r\n\r\n"
         + smuggled, [400]),
        ("HTTP/2.0 in a request line", f"GET /p/demo/ HTTP/2.0\r\nHost: {own}\r\n\r\n" + smuggled,
         [505]),
    ]:
        data, closed = exchange(port, request.encode())
        got = statuses_of(data)
        refused = wanted[-1] >= 400
        check(got == wanted and closed and (not refused or b"Connection: close\r\n" in data),
              f"{what}: {wanted} and the connection closed ({got}, closed: {closed})")

    # Connection tokens are matched without case, in lists and over several fields: HTTP/1.0
    # stays open only when asked to, HTTP/1.1 closes when asked to.
    second = f"GET /favicon.ico HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n"
    for version, fields, wanted in [
        ("1.0", ["keep-alive"], [200, 200]),
        ("1.0", ["Keep-Alive"], [200, 200]),
        ("1.0", ["KEEP-ALIVE"], [200, 200]),
        ("1.0", ["TE, keep-alive"], [200, 200]),
        ("1.0", ["TE", "Keep-alive"], [200, 200]),
        ("1.0", ["keep-alive, close"], [200]),
        ("1.0", ["keep-alive", "Close"], [200]),
        ("1.0", ["keep-alives"], [200]),
        ("1.0", [], [200]),
        ("1.1", ["close"], [200]),
        ("1.1", ["Close"], [200]),
        ("1.1", ["CLOSE"], [200]),
        ("1.1", ["keep-alive ,CLOSE"], [200]),
        ("1.1", ["TE", "close"], [200]),
        ("1.1", ["closed"], [200, 200]),
        ("1.1", ["Keep-Alive"], [200, 200]),
        ("1.1", [], [200, 200]),
    ]:
        fields_text = "".join(f"Connection: {v}\r\n" for v in fields)
        request = f"GET /favicon.ico HTTP/{version}\r\nHost: {own}\r\n{fields_text}\r\n"
        data, closed = exchange(port, (request + second).encode())
        got = statuses_of(data)
        check(got == wanted and closed, f"HTTP/{version} with Connection {fields}: {wanted} "
              f"and closed ({got}, closed: {closed})")
        if version == "1.0" and len(wanted) == 2:
            check(b"\r\nConnection: Keep-Alive\r\n" in data.split(b"\r\n\r\n")[0],
                  f"HTTP/1.0 with Connection {fields}: the answer says the connection stays open")

    # A file is sent as the client takes it: 50 clients that ask for 24 MiB three times and never
    # read cost no more than a small buffer each, and a client that reads gets the whole file.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4000 and hard > soft:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    big = f"GET /p/demo/data/big.bin HTTP/1.1\r\nHost: {own}\r\n\r\n"
    idle_rss = rss_kb(proc.pid)
    with PeakRss(proc.pid) as rss:
        unread = []
        for _ in range(50):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", port))
            s.sendall((big * 3).encode())
            unread.append(s)
        # The figure is read once the server is sending to every one of them.
        check(settles(lambda: all(pending_bytes(s) > 0 for s in unread), 60),
              "the server sends the file to each of the 50 clients")
        status, body = raw(port, big.replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n"), 30)
    check(status == 200 and body == big_file, f"the whole file to a client that reads ({status}, "
          f"{len(body)} bytes)")
    grew = rss.peak - idle_rss
    print(f"memory: idle {idle_rss} kB, peak with 50 unread files {rss.peak} kB")
    if not os.environ.get("VORB_SANITIZED"):
        check(grew < 8 * 1024, f"50 clients not reading a 24 MiB file raise the memory by less than "
              f"8 MiB ({grew} kB)")
    for s in unread:
        s.close()

    # A crowd of slow heads holds what they sent; once they close it goes back to the system, also
    # when the crowd leaves in two parts, the second a small one. Each figure is read once the
    # server has settled (the heads read, the connections closed), not after a fixed sleep.
    idle_rss, idle_fds = rss_kb(proc.pid), open_fds(proc.pid)
    slow_heads = [socket.create_connection(("127.0.0.1", port)) for _ in range(1500)]
    line = b"X-Slow: " + b"a" * 2040 + b"\r\n"
    for piece in [f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\n".encode()] + [line] * 8:
        for s in slow_heads:
            s.send(piece)
    # Held once the server has read them: the figure grew past 16 MiB and stands still.
    samples = [idle_rss]
    settles(lambda: samples.append(rss_kb(proc.pid)) or (samples[-1] - idle_rss > 16 * 1024 and
                                                         len(samples) > 5 and
                                                         samples[-1] == samples[-5]))
    held = max(samples)
    for s in slow_heads[:1300]:
        s.close()
    # (A sanitized build holds freed memory back: there only the connections are waited for.)
    sanitized = bool(os.environ.get("VORB_SANITIZED"))
    first_part_back = settles(lambda: open_fds(proc.pid) <= idle_fds + 200 and
                              (sanitized or rss_kb(proc.pid) - idle_rss < 8 * 1024))
    for s in slow_heads[1300:]:
        s.close()

    # What each of them kept is judged against what each held.
    def back():
        return open_fds(proc.pid) <= idle_fds and rss_kb(proc.pid) - idle_rss < (held - idle_rss) / 16
    settles(lambda: open_fds(proc.pid) <= idle_fds if sanitized else back())
    after = rss_kb(proc.pid)
    print(f"memory: idle {idle_rss} kB, with 1,500 slow heads {held} kB, once they closed {after} kB")
    if not sanitized:
        check(held - idle_rss > 16 * 1024 and first_part_back and back(),
              f"what 1,500 slow heads held goes back once they close, 1,300 and then 200 "
              f"({after - idle_rss} kB kept of {held - idle_rss} kB)")

    # Limits hold while a request is read: past them it is answered and closed before more of it
    # is kept, so floods leave the memory where it was.
    def header_flood(results):
        """Sends 40-byte header lines until the server answers or closes; what it answered."""
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\n".encode())
            line = b"X-Flood: " + b"a" * 29 + b"\r\n"
            try:
                for _ in range(20000):
                    s.sendall(line * 25)
            except OSError:
                pass
            try:
                results.append(read_until(s, lambda data: False))
            except OSError as e:
                results.append(repr(e).encode())

    idle_rss = rss_kb(proc.pid)
    with PeakRss(proc.pid) as rss:
        results = []
        floods = [threading.Thread(target=header_flood, args=(results,)) for _ in range(3)]
        for t in floods:
            t.start()
        for t in floods:
            t.join()
        big = exchange(port, (form + "Content-Length: 209715200\r\n\r\n").encode() + b"x" * (8 << 20))
        over = exchange(port, (form + "Content-Length: 8193\r\n\r\n").encode())
    check(all(r.startswith(b"HTTP/1.1 431 ") for r in results),
          f"three floods of header lines: 431 each ({[r[:30] for r in results]})")
    check(statuses_of(big[0]) == [413] and big[1],
          f"a 200 MB body: 413 before it is read, which the sender still gets ({big[0][:30]})")
    check(statuses_of(over[0]) == [413] and over[1], f"a form past 8 KiB: 413 ({over[0][:30]})")
    grew = rss.peak - idle_rss
    print(f"memory: idle {idle_rss} kB, peak during the floods {rss.peak} kB")
    if os.environ.get("VORB_SANITIZED"):
        print("skip: memory stays flat (a sanitized build holds freed memory back)")
    else:
        check(grew < 4 * 1024, f"the floods raise the memory by less than 4 MiB ({grew} kB)")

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

    def pages_while_sending(clients, piece):
        """For four seconds, sends PIECE(second) on each of CLIENTS once a second and asks for a
        page in between; the (status, seconds) of each page."""
        answers = []
        for second in range(4):
            for s in clients:
                try:
                    s.send(piece(second))
                except OSError:
                    pass
            time.sleep(0.5)
            answers.append(timed_page())
            time.sleep(0.5)
        return answers

    # 150 clients sending their request a byte a second, for four seconds.
    tricklers = [socket.create_connection(("127.0.0.1", port)) for _ in range(150)]
    line = f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nX-Slow: ".encode()
    answers = pages_while_sending(tricklers, lambda second: line[second:second + 1])
    worst = max(took for _, took in answers)
    check(all(status == 200 for status, _ in answers) and worst < 1.0,
          f"150 trickling clients: every page answered, the slowest in {worst:.3f}s ({answers})")
    for s in tricklers:
        s.close()

    # 40 clients sending a chunked form a chunk every 2 s, and 40 that pipeline 500 page requests
    # and never read the answers: a page is answered at once all the while, and the memory stays
    # where it was.
    before = [timed_page() for _ in range(3)]
    idle_rss = rss_kb(proc.pid)
    with PeakRss(proc.pid) as rss:
        slow = [socket.create_connection(("127.0.0.1", port)) for _ in range(40)]
        for s in slow:
            s.sendall((form + "Transfer-Encoding: chunked\r\n\r\n").encode())
        hoarders = [socket.create_connection(("127.0.0.1", port)) for _ in range(40)]
        ask = f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\n\r\n".encode() * 500
        for s in hoarders:
            s.sendall(ask)
        during = pages_while_sending(slow, lambda second: b"1\r\na\r\n" if second % 2 == 0 else b"")
    worst = max(took for _, took in during)
    check(all(status == 200 for status, _ in during) and worst < 1.0,
          f"slow senders and readers that never read: every page answered, the slowest in "
          f"{worst:.3f}s (before: {max(t for _, t in before):.3f}s)")
    grew = rss.peak - idle_rss
    print(f"memory: idle {idle_rss} kB, peak with slow senders and readers {rss.peak} kB")
    if not os.environ.get("VORB_SANITIZED"):
        check(grew < 8 * 1024, f"slow senders and readers raise the memory by less than 8 MiB ({grew} kB)")
    for s in slow + hoarders:
        s.close()

    # Event streams answer only the preview's own pages.
    for header in ("Origin: http://evil.example", "Sec-Fetch-Site: cross-site",
                   f"Origin: http://localhost:{port}"):
        status, body = raw(port, f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {own}\r\n{header}\r\n\r\n")
        check(status == 403 and body == b"", f"an event stream asked with {header}: 403 ({status})")

    # Event streams have a cap of their own: past it the stream open longest gives way to the new
    # one, pages are still served, and a stream whose client leaves frees its worker within a
    # second.
    before = threads(proc.pid)
    streams = []
    for _ in range(64):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {own}\r\n"
                  "Sec-Fetch-Site: same-origin\r\n\r\n".encode())
        streams.append(s)
    opened = sum(b"event: ok" in stream_open(s) for s in streams)
    check(opened == 64, f"64 event streams open ({opened})")
    newest = socket.create_connection(("127.0.0.1", port))
    newest.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {own}\r\n\r\n".encode())
    check(b"event: ok" in stream_open(newest), "one stream more opens too")
    ended = set()
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline and not ended:
        for s in select.select(streams, [], [], 0.1)[0]:
            if s.recv(65536) == b"":
                ended.add(s)
    time.sleep(0.3)  # and no other
    for s in select.select(streams, [], [], 0)[0]:
        if s.recv(65536) == b"":
            ended.add(s)
    check(len(ended) == 1, f"and one of the 64 older streams ends ({len(ended)})")
    streams.append(newest)
    status, _ = raw(port, f"GET /p/demo/ HTTP/1.1\r\nHost: {own}\r\nConnection: close\r\n\r\n")
    check(status == 200, f"pages are served with every stream taken ({status})")
    held = threads(proc.pid)
    for s in streams:
        s.close()
    # Each worker leaves on its own: wait for the last of them, not for the first sixty.
    settles(lambda: held - threads(proc.pid) >= 60 and threads(proc.pid) <= before + 2, 10)
    after = threads(proc.pid)
    check(held - after >= 60, f"closed streams free their workers ({held} -> {after})")
    check(after <= before + 2, f"no worker left behind ({before} before, {after} after)")

    proc.send_signal(signal.SIGINT)
    check(proc.wait(timeout=10) == 0, "Ctrl-C ends the preview with 0")

    # Ctrl-C during a first build: before Quarto has started rendering (it is still answering
    # --version), and while it renders. Both stop at once, with exit 0 and no work directory left:
    # the stop waits for neither Quarto's 30 s nor a grace period. (The stop's own work, the ending
    # of Quarto's process tree, takes longer on a busy machine: the bound is a guard, well below
    # the 30 s, not a measure.)
    fake = os.path.join(work, "slow-quarto")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\n"
                "if [ \"$1\" = --version ]; then\n"
                "  [ -n \"$SLOW_VERSION\" ] && : >\"$SLOW_VERSION\" && sleep 30; echo 1.8.26; exit 0\n"
                "fi\n"
                "echo '[1/3] index.qmd' >&2\nsleep 30\n")
    os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
    asked = os.path.join(work, "version-asked")
    for what, extra_env in [("before Quarto renders", {"SLOW_VERSION": asked}),
                            ("while Quarto renders", {})]:
        tmp = os.path.join(work, "tmp-" + what.split()[0])
        os.makedirs(tmp)
        run_env = dict(env, QUARTO_PATH=fake, TMPDIR=tmp, **extra_env)
        shutil.rmtree(os.path.join(project, ".vorb"), ignore_errors=True)
        proc, err = start(work, project, run_env)
        if extra_env:
            check(settles(lambda: os.path.exists(asked), 60), f"{what}: Quarto is asked its version")
        else:
            check(wait_for(err, "[1/3]", 60) is not None, f"{what}: Quarto renders")
        started = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            rc = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            rc = None
        took = time.monotonic() - started
        err.seek(0)
        lines = err.read().splitlines()
        check(rc == 0, f"{what}: exit 0 ({rc})")
        check(took < 5.0, f"{what}: stopped at once, in {took:.2f}s")
        check(lines[-2:] == ["error: build interrupted", "  stopped"],
              f"{what}: the last lines ({lines[-6:]})")
        check(os.listdir(tmp) == [], f"{what}: no work directory left ({os.listdir(tmp)})")
finally:
    if proc is not None and proc.poll() is None:  # a failure on the way: the preview it started ends with it
        proc.kill()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)

finish()
