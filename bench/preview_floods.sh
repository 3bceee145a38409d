#!/usr/bin/env bash
# `vorb preview` under the floods a local client (or a page of another site) can send, at full
# size: header lines of 40 bytes on one connection and on three; two 200 MB bodies; a 300 MB form;
# 140 connections sending a chunked body a chunk every 2 s; 140 connections that pipeline 3,000
# page requests and never read; 50 connections that ask for a 20 MiB file (once, or ten times
# pipelined) and never read; 8,000 connections sending a head a line a second; 64 event streams
# asked by another origin. For each: the server's RSS (its process and those under it, read from
# /proc every 10 ms) at rest, at its peak, and 5 s after the flood's connections all closed; how
# the flood's requests were answered; and, for the slow floods and the foreign streams, the time of
# a plain page request (a new connection each, every 250 ms) during the flood against the same
# request just before it in the same run. With more programs (an older build, say, or "nginx",
# which serves a copy of the root page and the file from a folder, as a static server would) all
# are run in turn, each round in another order, and the figures are the median and range over the
# rounds. nginx comes from apt (nginx-light); without it, and without root to install it, it is
# skipped, saying so.
# Each flood lasts at most 10 s; a run of one program takes about two minutes per round.
# Usage: bench/preview_floods.sh [path/to/vorb] [path/to/other/vorb|nginx ...] [rounds]
#   (the last argument is the rounds when it is a number)
# FLOODS=WORD runs only the floods whose description holds WORD; WORD|WORD for either.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/nginx_peer.sh
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
[ $# -gt 0 ] && shift
rounds=3
others=()
for arg in "$@" ${VORB_BEFORE:-}; do
  if [[ $arg =~ ^[0-9]+$ ]]; then
    rounds=$arg
  elif [ "$arg" = nginx ]; then
    nginx=$(nginx_peer preview_floods.sh)
    [ -n "$nginx" ] && others+=("$nginx")
  else
    others+=("$(realpath "$arg")")
  fi
done
[ -x "$vorb" ] || { echo "preview_floods.sh: $vorb is not built (make build)" >&2; exit 1; }
[ ${#others[@]} -gt 0 ] || echo "preview_floods.sh: no other program given; measuring $vorb alone" >&2
python3 - "$PWD" "$rounds" "$vorb" "${others[@]}" <<'PY'
import os, resource, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time
sys.path.insert(0, "bench")
from preview_helper import start_preview

source, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def own_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return 0


def rss_kb(pid):
    """The RSS of PID and of the processes under it (nginx's workers), in kB."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = [int(c) for c in f.read().split()]
    except OSError:
        children = []
    return own_rss_kb(pid) + sum(rss_kb(c) for c in children)


class Peak:
    """The highest RSS of PID while in a with block, sampled every 10 ms."""

    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, rss_kb(pid), threading.Event()

    def __enter__(self):
        def sample():
            while not self.stop.wait(0.01):
                self.peak = max(self.peak, rss_kb(self.pid))
        self.thread = threading.Thread(target=sample, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def connect(port, timeout=30):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def page_time(port, host):
    """Seconds for one plain GET of the project's root page on a new connection (None: failed)."""
    started = time.monotonic()
    try:
        with connect(port, 30) as s:
            s.sendall(f"GET /p/demo/ HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        return time.monotonic() - started if data.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None


class Sampler:
    """Times a plain page request every 250 ms in the background."""

    def __init__(self, port, host):
        self.port, self.host, self.times, self.stop = port, host, [], threading.Event()

    def __enter__(self):
        def loop():
            while not self.stop.is_set():
                self.times.append(page_time(self.port, self.host))
                self.stop.wait(0.25)
        self.thread = threading.Thread(target=loop, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def status_of(s, wait):
    """The status line's code of what S is sent back within WAIT seconds, 'reset', or 'none'."""
    s.settimeout(wait)
    try:
        data = s.recv(64)
    except socket.timeout:
        return "none"
    except OSError:
        return "reset"
    return data[9:12].decode() if data.startswith(b"HTTP/1.1 ") else ("closed" if not data else "?")


def header_lines(port, host, connections):
    def flood(out):
        with connect(port) as s:
            s.sendall(f"GET /p/demo/ HTTP/1.1\r\nHost: {host}\r\n".encode())
            line = b"X-Flood: " + b"a" * 29 + b"\r\n"
            end = time.monotonic() + 10
            try:
                while time.monotonic() < end:
                    s.sendall(line * 100)
            except OSError:
                pass
            out.append(status_of(s, 5))
    out = []
    threads = [threading.Thread(target=flood, args=(out,)) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


def big_bodies(port, host, count, size, form):
    def send(out):
        with connect(port) as s:
            kind = "Content-Type: application/x-www-form-urlencoded\r\n" if form else ""
            s.sendall(f"POST /_vorb/theme HTTP/1.1\r\nHost: {host}\r\n{kind}Content-Length: {size}"
                      "\r\n\r\n".encode())
            chunk, sent = b"a" * (1 << 20), 0
            try:
                while sent < size:
                    readable, writable, _ = select.select([s], [s], [], 30)
                    if readable or not writable:
                        break  # answered (or closed) before the body was all sent
                    sent += s.send(chunk[:size - sent])
            except OSError:
                pass
            out.append(f"{status_of(s, 60)} after {sent >> 20} MiB sent")
    out = []
    threads = [threading.Thread(target=send, args=(out,)) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


def slow_chunks(port, host):
    conns = []
    for _ in range(140):
        s = connect(port)
        s.sendall(f"POST /_vorb/theme HTTP/1.1\r\nHost: {host}\r\nContent-Type: "
                  "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n".encode())
        conns.append(s)
    end = time.monotonic() + 10
    while time.monotonic() < end:
        for s in conns:
            try:
                s.send(b"1\r\na\r\n")
            except OSError:
                pass
        time.sleep(2)
    out = [status_of(s, 0.5) for s in conns]
    for s in conns:
        s.close()
    return out


def never_read(port, host):
    conns = []
    ask = f"GET /p/demo/ HTTP/1.1\r\nHost: {host}\r\n\r\n".encode() * 3000
    for _ in range(140):
        s = connect(port)
        s.setblocking(False)
        try:
            s.send(ask)
        except BlockingIOError:
            pass
        conns.append(s)
    time.sleep(10)
    for s in conns:
        s.close()
    return [f"{len(conns)} connections"]


BIG_FILE = "data/big.bin"  # 20 MiB, in the project's resources
BIG_SIZE = 20 << 20


def unread_file(port, host, times):
    """50 connections each ask for the 20 MiB file TIMES times (pipelined) and never read; they
    are held 10 s."""
    conns = []
    ask = f"GET /p/demo/{BIG_FILE} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode() * times
    for _ in range(50):
        s = connect(port)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(ask)
        conns.append(s)
    time.sleep(10)
    out = [status_of(conns[0], 2)]
    for s in conns:
        s.close()
    return out


def slow_heads(port, host):
    """8,000 connections send a request line and Host, then a header line of 1 KiB a second for
    8 s, and close."""
    conns = []
    line = b"X-Slow: " + b"a" * 1014 + b"\r\n"
    for _ in range(8000):
        try:
            s = connect(port, 5)
            s.setblocking(False)
            s.send(f"GET /p/demo/ HTTP/1.1\r\nHost: {host}\r\n".encode())
            conns.append(s)
        except OSError:
            break
    for _ in range(8):
        started = time.monotonic()
        for s in conns:
            try:
                s.send(line)
            except OSError:
                pass
        time.sleep(max(0.0, 1 - (time.monotonic() - started)))
    for s in conns:
        s.close()
    return [f"{len(conns)} connections opened"]


def foreign_streams(port, host):
    conns, out = [], []
    for _ in range(64):
        s = connect(port)
        s.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {host}\r\n"
                  "Origin: http://evil.example\r\n\r\n".encode())
        conns.append(s)
    time.sleep(0.5)
    with connect(port) as own:
        own.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
        out.append("own page's stream: " + status_of(own, 5))
    foreign = [status_of(s, 0.2) for s in conns]
    out.append("foreign: " + ", ".join(f"{foreign.count(x)} x {x}" for x in sorted(set(foreign))))
    for s in conns:
        s.close()
    return out


floods = [
    ("header lines of 40 bytes, 1 connection, 10 s", lambda p, h: header_lines(p, h, 1), False),
    ("header lines of 40 bytes, 3 connections, 10 s", lambda p, h: header_lines(p, h, 3), False),
    ("2 bodies with Content-Length: 209715200", lambda p, h: big_bodies(p, h, 2, 209715200, False),
     False),
    ("a form body of 300 MB", lambda p, h: big_bodies(p, h, 1, 300 << 20, True), False),
    ("140 chunked bodies, a chunk every 2 s, 10 s", slow_chunks, True),
    ("140 x 3,000 pipelined pages never read, 10 s", never_read, True),
    ("50 x a 20 MiB file asked, never read, 10 s", lambda p, h: unread_file(p, h, 1), True),
    ("50 x a 20 MiB file asked 10 times pipelined, never read, 10 s",
     lambda p, h: unread_file(p, h, 10), True),
    ("8,000 slow heads, a 1 KiB header line a second, 8 s", slow_heads, True),
    ("64 event streams from another origin", foreign_streams, True),
]

# FLOODS=word runs only the floods whose name holds the word (or one of word|word).
floods = [f for f in floods if any(w in f[0] for w in os.environ.get("FLOODS", "").split("|"))]


def start_nginx(program, work, page, host_ip):
    """nginx serving, from a folder, the root page as the preview sent it and the big file."""
    root = os.path.join(work, "static")
    os.makedirs(os.path.join(root, "p/demo", os.path.dirname(BIG_FILE)), exist_ok=True)
    open(os.path.join(root, "p/demo/index.html"), "wb").write(page)
    shutil.copy(os.path.join(work, "demo", BIG_FILE), os.path.join(root, "p/demo", BIG_FILE))
    s = socket.socket()
    s.bind((host_ip, 0))
    port = s.getsockname()[1]
    s.close()
    conf = os.path.join(work, "nginx.conf")
    open(conf, "w").write(f"""
user root; worker_processes auto; worker_rlimit_nofile 20000; daemon off; pid {work}/nginx.pid;
error_log {work}/nginx.err;
events {{ worker_connections 10000; }}
http {{
  access_log off;
  client_body_temp_path {work}/nginx-body; proxy_temp_path {work}/nginx-proxy;
  fastcgi_temp_path {work}/nginx-fcgi; uwsgi_temp_path {work}/nginx-uwsgi; scgi_temp_path {work}/nginx-scgi;
  server {{ listen {host_ip}:{port}; root {root}; default_type text/html; }}
}}
""")
    proc = subprocess.Popen([program, "-c", conf, "-p", work, "-e", f"{work}/nginx.err"],
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        if page_time(port, f"{host_ip}:{port}") is not None:
            return proc, host_ip, port
        time.sleep(0.05)
    proc.kill()
    sys.exit("preview_floods.sh: nginx did not serve the page")


def root_page(port, host):
    with connect(port) as s:
        s.sendall(f"GET /p/demo/ HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data.split(b"\r\n\r\n", 1)[1]


work = tempfile.mkdtemp(prefix="vorb-bench-")
results = {}  # (flood, program) -> list of (rest kB, peak kB, before s, during median s, during max s, outcome)
try:
    project = os.path.join(work, "demo")
    shutil.copytree(os.path.join(source, "examples/demo"), project,
                    ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
    os.makedirs(os.path.join(project, os.path.dirname(BIG_FILE)))
    with open(os.path.join(project, BIG_FILE), "wb") as f:
        f.write(os.urandom(BIG_SIZE))
    with open(os.path.join(project, "_quarto.yml")) as f:
        settings = f.read()
    with open(os.path.join(project, "_quarto.yml"), "w") as f:
        f.write(settings.replace("project:\n", f"project:\n  resources: [{BIG_FILE}]\n", 1))
    page = None  # the root page, as the first preview sent it, for nginx
    env = dict(os.environ, QUARTO_PATH=os.path.join(source, "tools/quarto/quarto"), TMPDIR=work,
               NO_COLOR="1")
    for round_ in range(rounds):
        order = programs if round_ % 2 == 0 else programs[::-1]
        for program in order:
            for name, flood, timed in floods:
                with open(os.path.join(work, "preview.err"), "w+") as err:
                    if os.path.basename(program) == "nginx":
                        proc, host_ip, port = start_nginx(program, work, page, "127.0.0.1")
                    else:
                        proc, host_ip, port = start_preview(program, project, env, err,
                                                            ["--no-watch"])
                        if page is None:
                            page = root_page(port, f"{host_ip}:{port}")
                    host = f"{host_ip}:{port}"
                    with Sampler(port, host) as sampler:
                        time.sleep(2)
                    before = sampler.times
                    rest = rss_kb(proc.pid)
                    with Peak(proc.pid) as peak, Sampler(port, host) as sampler:
                        outcome = flood(port, host)
                    during = sampler.times
                    time.sleep(5)
                    after = rss_kb(proc.pid)
                    proc.send_signal(signal.SIGINT)
                    try:
                        proc.wait(timeout=30)
                    except Exception:
                        proc.kill()
                        proc.wait()
                ok = [t for t in during if t is not None]
                results.setdefault((name, program), []).append((
                    rest, peak.peak, statistics.median([t for t in before[1:] if t]),
                    statistics.median(ok) if ok else float("nan"), max(ok) if ok else float("nan"),
                    len(during) - len(ok), outcome, after))
finally:
    shutil.rmtree(work, ignore_errors=True)


def span(values, fmt):
    values = sorted(values)
    return f"{fmt.format(statistics.median(values))} ({fmt.format(values[0])}-{fmt.format(values[-1])})"


print(f"rounds: {rounds}; programs: " + ", ".join(programs))
for name, _, timed in floods:
    print(f"\n{name}")
    for program in programs:
        runs = results[(name, program)]
        grew = [(peak - rest) / 1024 for rest, peak, *_ in runs]
        print(f"  {program}")
        kept = [(r[7] - r[0]) / 1024 for r in runs]
        print(f"    RSS at rest {span([r[0] / 1024 for r in runs], '{:.1f}')} MiB, "
              f"peak above it {span(grew, '{:.1f}')} MiB, "
              f"5 s after the flood above it {span(kept, '{:.1f}')} MiB")
        if timed:
            ratio = [during / before for _, _, before, during, *_ in runs]
            print(f"    page before {span([r[2] for r in runs], '{:.4f}')} s, during: median "
                  f"{span([r[3] for r in runs], '{:.4f}')} s, slowest {span([r[4] for r in runs], '{:.3f}')} s, "
                  f"unanswered {sum(r[5] for r in runs)}; during/before {span(ratio, '{:.1f}')}")
        outcome = runs[-1][6]
        print("    answered: " + ", ".join(f"{outcome.count(x)} x {x}" if outcome.count(x) > 1 else x
                                           for x in sorted(set(outcome), key=outcome.index)))
    a = results[(name, programs[0])]
    for other in programs[1:]:
        b = results[(name, other)]
        print(f"  {other} over {programs[0]}, paired by round:")
        grew = [((y[1] - y[0]) / 1024 + 1) / ((x[1] - x[0]) / 1024 + 1) for x, y in zip(a, b)]
        kept = [((y[7] - y[0]) / 1024 + 1) / ((x[7] - x[0]) / 1024 + 1) for x, y in zip(a, b)]
        print(f"    (1 MiB + peak growth) {span(grew, '{:.3g}')}; (1 MiB + RSS kept 5 s after) "
              f"{span(kept, '{:.3g}')}")
        if timed:
            for label, i in (("median", 3), ("slowest", 4)):
                ratio = [y[i] / x[i] for x, y in zip(a, b)]
                print(f"    {label} page time during the flood {span(ratio, '{:.3g}')}")
PY
