#!/usr/bin/env bash
# Page requests per second of `vorb preview` against a static server (nginx) sending the same
# rendered page bytes, both with keep-alive, in alternating paired runs of wrk on a 200-page build
# (renderer stub bench/fast_quarto), the two in an order that alternates from one pair to the next;
# besides the rates (which a busy machine disturbs, and which depend on how many cores each server
# gets), the CPU time a request costs each server's whole process tree (nginx: master and
# workers). Every preview request reads the fragment, runs the sanitising passes and renders the
# whole document; nginx sends a file. Also: ten sequential requests on one connection (the page
# and the reload script) on both, and the preview's rate with 20 event streams held open. nginx
# comes from apt (nginx-light); without it, and without root to install it, the static peer is
# skipped with a message.
# Usage: bench/preview_wrk.sh [path/to/vorb] [pairs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
pairs=${2:-5}
seconds=${3:-5}
[ -x "$vorb" ] || { echo "preview_wrk.sh: $vorb is not built (make build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "preview_wrk.sh: wrk is missing (scripts/setup)" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$nginx" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "preview_wrk.sh: installing nginx-light for the static peer" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nginx-light >/dev/null
fi
[ -x "$nginx" ] || { echo "preview_wrk.sh: nginx is missing; the static peer is skipped" >&2; nginx=; }
python3 - "$vorb" "$pairs" "$seconds" "$PWD/bench/fast_quarto" "$nginx" <<'PY'
import http.client, os, re, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import make_prose_project, print_figure, start_preview, tree_cpu_seconds

vorb, pairs, seconds, stub, nginx = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
work = tempfile.mkdtemp(prefix="vorb-bench-")
static_proc = None
try:
    project = make_prose_project(work, 200)
    env = dict(os.environ, QUARTO_PATH=stub, TMPDIR=work, NO_COLOR="1")
    err = open(os.path.join(work, "preview.err"), "w+")
    proc, host, port = start_preview(vorb, project, env, err, ["--no-watch"])
    address = f"{host}:{port}"
    page_path = "/p/bench/page100"

    def fetch(port_, path):
        c = http.client.HTTPConnection("127.0.0.1", port_, timeout=10)
        c.request("GET", path)
        r = c.getresponse()
        body = r.read()
        c.close()
        return r.status, body

    status, page = fetch(port, page_path)
    assert status == 200, status
    _, script = fetch(port, "/_vorb/preview/reload.js")

    static_port = None
    if nginx:
        root = os.path.join(work, "static")
        os.makedirs(os.path.join(root, "p/bench"))
        open(os.path.join(root, "p/bench/page100"), "wb").write(page)
        open(os.path.join(root, "reload.js"), "wb").write(script)
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        static_port = s.getsockname()[1]
        s.close()
        conf = os.path.join(work, "nginx.conf")
        open(conf, "w").write(f"""
user root; worker_processes auto; daemon off; pid {work}/nginx.pid; error_log {work}/nginx.err;
events {{ worker_connections 1024; }}
http {{
  access_log off; keepalive_requests 1000000; keepalive_timeout 60;
  client_body_temp_path {work}/nginx-body; proxy_temp_path {work}/nginx-proxy;
  fastcgi_temp_path {work}/nginx-fcgi; uwsgi_temp_path {work}/nginx-uwsgi; scgi_temp_path {work}/nginx-scgi;
  server {{ listen 127.0.0.1:{static_port}; root {root}; default_type text/html; }}
}}
""")
        static_proc = subprocess.Popen([nginx, "-c", conf, "-p", work, "-e", f"{work}/nginx.err"],
                                       stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                if fetch(static_port, "/p/bench/page100")[1] == page:
                    break
            except OSError:
                pass
            time.sleep(0.05)
        else:
            sys.exit("preview_wrk.sh: nginx did not serve the page")

    def wrk(port_, path, server):
        """Requests per second, and the CPU microseconds a request costs the server process SERVER
        with every process under it."""
        cpu = tree_cpu_seconds(server)
        out = subprocess.run(["wrk", "-t2", "-c50", f"-d{seconds}s", f"http://127.0.0.1:{port_}{path}"],
                             capture_output=True, text=True, check=True).stdout
        cpu = tree_cpu_seconds(server) - cpu
        if "Non-2xx" in out or "Socket errors" in out:
            sys.exit("preview_wrk.sh: failed requests:\n" + out)
        requests = int(re.search(r"(\d+) requests in", out).group(1))
        return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)), cpu * 1e6 / requests

    def sequential_ms(port_, path, count=10):
        """Median milliseconds of COUNT requests one after another on one kept-alive connection."""
        c = http.client.HTTPConnection("127.0.0.1", port_, timeout=10)
        c.request("GET", path); c.getresponse().read()  # the connection is open
        times = []
        for _ in range(count):
            t = time.perf_counter()
            c.request("GET", path)
            r = c.getresponse()
            r.read()
            times.append((time.perf_counter() - t) * 1000)
            assert r.status == 200 and not r.will_close
        c.close()
        return statistics.median(times)

    def streams_open():
        opened = []
        for _ in range(20):
            s = socket.create_connection((host, port))
            s.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {address}\r\n\r\n".encode())
            opened.append(s)
        for s in opened:
            s.settimeout(10)
            s.recv(4096)  # the first event: the stream is open
        return opened

    sides = [("preview", port, page_path, proc.pid)]
    if static_port:
        sides.append(("nginx", static_port, "/p/bench/page100", static_proc.pid))
    for _, port_, path, server in sides:  # warm-up
        wrk(port_, path, server)
    rates = {"preview": [], "nginx": []}
    cpu = {"preview": [], "nginx": []}
    streaming, streaming_cpu = [], []
    seq = {"preview page": [], "preview reload.js": [], "nginx page": [], "nginx reload.js": []}
    for r in range(pairs):
        for side, port_, path, server in sides[::-1] if r % 2 else sides:  # alternating order
            rate, per_request = wrk(port_, path, server)
            rates[side].append(rate)
            cpu[side].append(per_request)
        opened = streams_open()
        rate, per_request = wrk(port, page_path, proc.pid)
        streaming.append(rate)
        streaming_cpu.append(per_request)
        for s in opened:
            s.close()
        seq["preview page"].append(sequential_ms(port, page_path))
        seq["preview reload.js"].append(sequential_ms(port, "/_vorb/preview/reload.js"))
        if static_port:
            seq["nginx page"].append(sequential_ms(static_port, "/p/bench/page100"))
            seq["nginx reload.js"].append(sequential_ms(static_port, "/reload.js"))
        time.sleep(0.5)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=20)

    def line(label, values, unit):
        print_figure(label, values, unit, 2 if unit in ("x", "ms") else 1, number_width=9)
    print(f"vorb preview, 200-page build, page of {len(page)} bytes, wrk -t2 -c50 -d{seconds}s "
          f"keep-alive, {pairs} pairs")
    line("vorb preview", rates["preview"], "req/s")
    line("vorb preview, server CPU a request", cpu["preview"], "us")
    if static_port:
        line("peer: nginx, same page bytes", rates["nginx"], "req/s")
        line("peer: nginx, server CPU a request", cpu["nginx"], "us")
        ratio = lambda a, b: [x / y for x, y in zip(a, b)]
        line("ratio preview / nginx, req/s", ratio(rates["preview"], rates["nginx"]), "x")
        line("ratio preview / nginx, CPU a request", ratio(cpu["preview"], cpu["nginx"]), "x")
    else:
        print("peer: nginx not available, skipped")
    line("vorb preview, 20 event streams open", streaming, "req/s")
    line("ratio with streams / without, req/s",
         [s / p for s, p in zip(streaming, rates["preview"])], "x")
    line("ratio with streams / without, CPU",
         [s / p for s, p in zip(streaming_cpu, cpu["preview"])], "x")
    print("ten sequential requests on one connection, median of each run:")
    for label, values in seq.items():
        if values:
            line("  " + label, values, "ms")
finally:
    if static_proc:
        static_proc.terminate()
        static_proc.wait(timeout=10)
    shutil.rmtree(work, ignore_errors=True)
PY
