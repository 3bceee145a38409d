#!/usr/bin/env bash
# A reader that pauses in the middle of a large file, as a paused download or a media element with
# a full buffer does: clients each read 2 MiB of a 20 MiB file, take nothing for PAUSE seconds and
# read on. For each program and pause, the bytes of the body each client got and whether they were
# all of it, as the median and range over the rounds. The pauses of one program run at once, so a
# round lasts about the longest pause. With "nginx" (nginx-light from apt, installed when missing
# and root; skipped, saying so, without it), nginx serves the same file from a folder with its
# default send_timeout (60 s).
# Usage: bench/preview_paused_reader.sh [path/to/vorb] [nginx] [rounds]
# PAUSES="6 11 20 45 70" sets the pauses in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/nginx_peer.sh
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
[ $# -gt 0 ] && shift
rounds=1
programs=("$vorb")
for arg in "$@"; do
  if [[ $arg =~ ^[0-9]+$ ]]; then
    rounds=$arg
  elif [ "$arg" = nginx ]; then
    nginx=$(nginx_peer preview_paused_reader.sh)
    [ -n "$nginx" ] && programs+=("$nginx")
  fi
done
[ -x "$vorb" ] || { echo "preview_paused_reader.sh: $vorb is not built (make build)" >&2; exit 1; }
python3 - "$PWD" "$rounds" "${PAUSES:-6 11 20 45 70}" "${programs[@]}" <<'PY'
import os, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time
sys.path.insert(0, "bench")
from preview_helper import start_preview

source, rounds, pauses, programs = sys.argv[1], int(sys.argv[2]), [int(p) for p in sys.argv[3].split()], sys.argv[4:]
BIG = "data/big.bin"
SIZE = 20 << 20


def paused_read(port, pause, out):
    """Reads 2 MiB of the big file's answer, pauses, reads on; out[pause] = body bytes got."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 << 10)
    s.settimeout(pause + 60)
    s.connect(("127.0.0.1", port))
    s.sendall(f"GET /p/demo/{BIG} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
    got = b""
    try:
        while len(got) < (2 << 20) and (chunk := s.recv(65536)):
            got += chunk
        time.sleep(pause)
        while chunk := s.recv(1 << 20):
            got += chunk
    except OSError:
        pass
    s.close()
    out[pause] = len(got.partition(b"\r\n\r\n")[2])


def start_nginx(program, work):
    root = os.path.join(work, "static")
    os.makedirs(os.path.join(root, "p/demo/data"), exist_ok=True)
    shutil.copy(os.path.join(work, "demo", BIG), os.path.join(root, "p/demo", BIG))
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
user root; worker_processes 1; daemon off; pid {work}/nginx.pid; error_log {work}/nginx.err;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {work}/nginx-body; proxy_temp_path {work}/nginx-proxy;
  fastcgi_temp_path {work}/nginx-fcgi; uwsgi_temp_path {work}/nginx-uwsgi; scgi_temp_path {work}/nginx-scgi;
  server {{ listen 127.0.0.1:{port}; root {root}; default_type application/octet-stream; }}
}}
""")
    proc = subprocess.Popen([program, "-c", conf, "-p", work, "-e", f"{work}/nginx.err"],
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            time.sleep(0.05)
    proc.kill()
    sys.exit("preview_paused_reader.sh: nginx did not serve")


work = tempfile.mkdtemp(prefix="vorb-bench-")
results = {}  # (program, pause) -> [bytes]
try:
    project = os.path.join(work, "demo")
    shutil.copytree(os.path.join(source, "examples/demo"), project,
                    ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
    os.makedirs(os.path.join(project, "data"))
    with open(os.path.join(project, BIG), "wb") as f:
        f.write(os.urandom(SIZE))
    settings = os.path.join(project, "_quarto.yml")
    with open(settings) as f:
        text = f.read()
    with open(settings, "w") as f:
        f.write(text.replace("project:\n", f"project:\n  resources: [{BIG}]\n", 1))
    env = dict(os.environ, QUARTO_PATH=os.path.join(source, "tools/quarto/quarto"), TMPDIR=work,
               NO_COLOR="1")
    for _ in range(rounds):
        for program in programs:
            with open(os.path.join(work, "preview.err"), "w+") as err:
                if os.path.basename(program) == "nginx":
                    proc, port = start_nginx(program, work)
                else:
                    proc, _, port = start_preview(program, project, env, err, ["--no-watch"])
                out = {}
                readers = [threading.Thread(target=paused_read, args=(port, p, out)) for p in pauses]
                for r in readers:
                    r.start()
                for r in readers:
                    r.join()
                proc.send_signal(signal.SIGINT if os.path.basename(program) != "nginx" else signal.SIGQUIT)
                try:
                    proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            for p in pauses:
                results.setdefault((program, p), []).append(out.get(p, 0))
finally:
    shutil.rmtree(work, ignore_errors=True)

print(f"rounds: {rounds}; a {SIZE >> 20} MiB file; 2 MiB read, then a pause, then the rest")
for program in programs:
    print(program)
    for p in pauses:
        got = sorted(results[(program, p)])
        whole = sum(g == SIZE for g in got)
        print(f"  pause {p:3} s: {statistics.median(got) / 1e6:7.2f} MB got "
              f"({got[0] / 1e6:.2f}-{got[-1] / 1e6:.2f}), whole in {whole} of {len(got)}")
PY
