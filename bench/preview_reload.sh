#!/usr/bin/env bash
# Save-to-reload latency of `vorb preview`: the time from writing a page source to the "building"
# and "reload" events on an open event stream, with a renderer stub that renders in milliseconds
# (bench/fast_quarto), so what is timed is the watcher, its 250 ms quiet period, the snapshot
# check, the pipeline and the swap. Peer, in the same run and paired: `vorb build` of the same
# project with the same stub. Usage: bench/preview_reload.sh [path/to/vorb] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
rounds=${2:-15}
[ -x "$vorb" ] || { echo "preview_reload.sh: $vorb is not built (make build)" >&2; exit 1; }
python3 - "$vorb" "$rounds" "$PWD/bench/fast_quarto" <<'PY'
import os, shutil, signal, socket, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import print_figure, start_preview, write_project_files

vorb, rounds, stub = sys.argv[1], int(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="vorb-bench-")
try:
    project = os.path.join(work, "project")
    os.makedirs(project)
    write_project_files(project)
    for i in range(20):
        name = "index.qmd" if i == 0 else f"page{i}.qmd"
        open(os.path.join(project, name), "w").write(f"---\ntitle: Page {i}\n---\n\nText {i}.\n")
    env = dict(os.environ, QUARTO_PATH=stub, TMPDIR=work, NO_COLOR="1")
    err = open(os.path.join(work, "preview.err"), "w+")
    proc, host, port = start_preview(vorb, project, env, err, ready="watching for changes", tries=600)
    address = f"{host}:{port}"
    stream = socket.create_connection((host, port))
    stream.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {address}\r\n\r\n".encode())
    buffer = b""

    def wait_event(name):
        global buffer
        needle = b"event: " + name.encode() + b"\n"
        while needle not in buffer:
            chunk = stream.recv(65536)
            if not chunk:
                sys.exit("preview_reload.sh: the event stream ended")
            buffer += chunk
        buffer = buffer[buffer.index(needle) + len(needle):]
        return time.monotonic()

    wait_event("ok")
    building, reload, peer = [], [], []
    for r in range(rounds):
        time.sleep(0.6)
        target = os.path.join(project, f"page{1 + r % 19}.qmd")
        start = time.monotonic()
        with open(target, "a") as f:
            f.write(f"\nRound {r}.\n")
        building.append((wait_event("building") - start) * 1000)
        reload.append((wait_event("reload") - start) * 1000)
        copy = os.path.join(work, "copy")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(project, copy)
        start = time.monotonic()
        subprocess.run([vorb, "build", copy], env=env, check=True, stderr=subprocess.DEVNULL)
        peer.append((time.monotonic() - start) * 1000)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=20)

    def line(label, values, unit="ms"):
        print_figure(label, values, unit, 2 if unit == "x" else 1)
    print(f"vorb preview, 20 pages, stub renderer, {rounds} paired rounds")
    line("save -> building event", building)
    line("save -> reload event", reload)
    line("peer: vorb build of the same project", peer)
    line("save -> building, less the 250 ms quiet", [b - 250 for b in building])
    ratios = [r / p for r, p in zip(reload, peer)]
    line("ratio (save -> reload) / (vorb build)", ratios, "x")
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
