#!/usr/bin/env bash
# Save-to-reload latency of `vorb preview`: the time from writing a page source to the "building"
# and "reload" events on an open event stream, with a renderer stub that renders in milliseconds
# (bench/fast_quarto), so what is timed is the watcher, its 250 ms quiet period, the snapshot
# check, the pipeline and the swap. Peer, in the same run and paired (the order alternating from
# one round to the next): `vorb build` of a fresh copy of the same project with the same stub, the
# work a user would do by hand without the preview. The reload renders only the changed page, and
# its wait holds the quiet period, so the two are not the same work: the ratios say what the
# preview saves. Wall-clock latency is what a user waits; the CPU ratio (the preview's whole
# process tree against the build's) is the steadier on a busy machine.
# Usage: bench/preview_reload.sh [path/to/vorb] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
rounds=${2:-15}
[ -x "$vorb" ] || { echo "preview_reload.sh: $vorb is not built (make build)" >&2; exit 1; }
python3 - "$vorb" "$rounds" "$PWD/bench/fast_quarto" <<'PY'
import os, resource, shutil, signal, socket, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import print_figure, start_preview, tree_cpu_seconds, write_project_files


def children_cpu_seconds():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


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
    building, reload, peer, reload_cpu, peer_cpu = [], [], [], [], []

    def save_and_reload(r):
        time.sleep(0.6)
        target = os.path.join(project, f"page{1 + r % 19}.qmd")
        cpu, start = tree_cpu_seconds(proc.pid), time.monotonic()
        with open(target, "a") as f:
            f.write(f"\nRound {r}.\n")
        building.append((wait_event("building") - start) * 1000)
        reload.append((wait_event("reload") - start) * 1000)
        reload_cpu.append((tree_cpu_seconds(proc.pid) - cpu) * 1000)

    def build_copy(_):
        copy = os.path.join(work, "copy")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(project, copy)
        cpu, start = children_cpu_seconds(), time.monotonic()
        subprocess.run([vorb, "build", copy], env=env, check=True, stderr=subprocess.DEVNULL)
        peer.append((time.monotonic() - start) * 1000)
        peer_cpu.append((children_cpu_seconds() - cpu) * 1000)

    for r in range(rounds):  # the order alternates from one round to the next
        for step in (build_copy, save_and_reload) if r % 2 else (save_and_reload, build_copy):
            step(r)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=20)

    def line(label, values, unit="ms"):
        print_figure(label, values, unit, 2 if unit == "x" else 1)
    print(f"vorb preview, 20 pages, stub renderer, {rounds} paired rounds")
    line("save -> building event", building)
    line("save -> reload event", reload)
    line("peer: vorb build of the same project", peer)
    line("save -> building, less the 250 ms quiet", [b - 250 for b in building])
    line("ratio (save -> reload) / (vorb build)", [r / p for r, p in zip(reload, peer)], "x")
    line("CPU of the preview and its children a reload", reload_cpu)
    line("CPU of vorb build and its children", peer_cpu)
    line("ratio of CPU, reload / (vorb build)", [r / p for r, p in zip(reload_cpu, peer_cpu)], "x")
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
