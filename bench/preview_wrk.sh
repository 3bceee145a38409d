#!/usr/bin/env bash
# Page requests per second of `vorb preview` on a 200-page build (renderer stub bench/fast_quarto),
# measured with wrk on an article page, with 20 event streams held open and without them (the peer),
# in alternating paired runs. Every page request reads the fragment, runs the sanitising passes and
# renders the whole document. Usage: bench/preview_wrk.sh [path/to/vorb] [pairs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
pairs=${2:-5}
seconds=${3:-5}
[ -x "$vorb" ] || { echo "preview_wrk.sh: $vorb is not built (make build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "preview_wrk.sh: wrk is missing (scripts/setup)" >&2; exit 1; }
python3 - "$vorb" "$pairs" "$seconds" "$PWD/bench/fast_quarto" <<'PY'
import os, re, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import start_preview

vorb, pairs, seconds, stub = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
work = tempfile.mkdtemp(prefix="vorb-bench-")
try:
    project = os.path.join(work, "project")
    os.makedirs(project)
    open(os.path.join(project, "vorb.toml"), "w").write('[project]\nslug = "bench"\ntitle = "Bench"\n')
    open(os.path.join(project, "_quarto.yml"), "w").write("project:\n  type: website\n")
    para = "Words of a paragraph that is long enough to look like prose in a page. " * 12
    for i in range(200):
        name = "index.qmd" if i == 0 else f"page{i:03}.qmd"
        body = "\n\n".join(f"{para} ({i}.{k})" for k in range(6))
        open(os.path.join(project, name), "w").write(f"---\ntitle: Page {i}\n---\n\n{body}\n")
    env = dict(os.environ, QUARTO_PATH=stub, TMPDIR=work, NO_COLOR="1")
    err = open(os.path.join(work, "preview.err"), "w+")
    proc, host, port = start_preview(vorb, project, env, err, ["--no-watch"])
    address = f"{host}:{port}"
    url = f"http://{address}/p/bench/page100"

    def wrk():
        out = subprocess.run(["wrk", "-t2", "-c8", f"-d{seconds}s", url], capture_output=True,
                             text=True, check=True).stdout
        if "Non-2xx" in out or "Socket errors" in out:
            sys.exit("preview_wrk.sh: failed requests:\n" + out)
        return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))

    wrk()  # warm-up
    plain, streaming = [], []
    for _ in range(pairs):
        plain.append(wrk())
        streams = []
        for _ in range(20):
            s = socket.create_connection((host, port))
            s.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {address}\r\n\r\n".encode())
            streams.append(s)
        for s in streams:
            s.settimeout(10)
            s.recv(4096)  # the first event: the stream is open
        streaming.append(wrk())
        for s in streams:
            s.close()
        time.sleep(0.5)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=20)

    def line(label, values, unit):
        d = 2 if unit == "x" else 1
        print(f"{label:<42} median {statistics.median(values):9.{d}f} {unit}"
              f"  range {min(values):.{d}f} to {max(values):.{d}f}")
    print(f"vorb preview, 200-page build, wrk -t2 -c8 -d{seconds}s on one article, {pairs} pairs")
    line("peer: no event stream open", plain, "req/s")
    line("20 event streams open", streaming, "req/s")
    line("ratio with streams / without", [s / p for s, p in zip(streaming, plain)], "x")
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
