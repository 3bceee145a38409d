#!/usr/bin/env bash
# What a large data file that a change does not touch costs vorb, through Quarto's stand-in. The
# file (SIZE, default 1 GiB, allocated with fallocate so it is made in a moment) sits in a project
# whose home page links to it, so it is an asset of every build.
#
# 1. Rebuilds: two previews run side by side, one of a project of four pages, the other of the same
#    pages and the data file. Each round saves the same page in both (the order alternating from
#    round to round) and times the save to the "reload" event. Printed: each side's median and
#    range, the paired ratio (with the file / without), and the disk space the work folder of the
#    preview with the file holds (du counts a hard-linked file once).
# 2. Ctrl-C: `vorb build` of the project with the file, SIGINT sent the moment a long step is seen
#    under way: "copy" when the project copy's temporary file of the data file appears, "hash" when
#    the staged build holds the asset (it is then being measured), "pack" when the temporary package
#    appears. Printed per step: the time from the signal to the end of the process (median and
#    range over ROUNDS runs) and the exit statuses (130 expected).
# Everything is made in a scratch folder and removed at the end.
# Usage: bench/large_file.sh [path/to/vorb] [rounds] [size]
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
rounds=${2:-3}
size=${3:-1G}
[ -x "$vorb" ] || { echo "large_file.sh: $vorb is not built (make build)" >&2; exit 1; }
python3 - "$vorb" "$rounds" "$size" "$PWD/tools/quarto/quarto" <<'PY'
import glob, os, shutil, signal, socket, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import print_figure, start_preview, write_project_files

vorb, rounds, size, quarto = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
work = tempfile.mkdtemp(prefix="vorb-bench-")
procs = []


def project(name, data):
    root = os.path.join(work, name)
    os.makedirs(root)
    write_project_files(root)
    for i in range(4):
        page = "index.qmd" if i == 0 else f"page{i}.qmd"
        link = "\n[The data](data.bin)\n" if data and i == 0 else ""
        with open(os.path.join(root, page), "w") as f:
            f.write(f"---\ntitle: Page {i}\n---\n\nText {i}.\n{link}")
    if data:
        subprocess.run(["fallocate", "-l", size, os.path.join(root, "data.bin")], check=True)
    tmp = os.path.join(work, name + "-tmp")
    os.makedirs(tmp)
    return root, dict(os.environ, QUARTO_PATH=quarto, TMPDIR=tmp, NO_COLOR="1")


class Preview:
    def __init__(self, name, data):
        self.root, env = project(name, data)
        self.tmp = env["TMPDIR"]
        self.err = open(os.path.join(work, name + ".err"), "w+")
        self.proc, host, port = start_preview(vorb, self.root, env, self.err,
                                              ready="watching for changes", tries=6000)
        procs.append(self.proc)
        self.stream = socket.create_connection((host, port))
        self.stream.sendall(
            f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
        self.buffer = b""
        self.wait_event("ok")
        self.times = []

    def wait_event(self, name):
        needle = b"event: " + name.encode() + b"\n"
        while needle not in self.buffer:
            chunk = self.stream.recv(65536)
            if not chunk:
                sys.exit("large_file.sh: the event stream ended:\n" + open(self.err.name).read())
            self.buffer += chunk
        self.buffer = self.buffer[self.buffer.index(needle) + len(needle):]

    def save(self, r):
        time.sleep(0.6)  # past the watcher's quiet period
        start = time.monotonic()
        with open(os.path.join(self.root, "page2.qmd"), "a") as f:
            f.write(f"\nRound {r}.\n")
        self.wait_event("reload")
        self.times.append(time.monotonic() - start)

    def stop(self):
        self.stream.close()
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=60)


try:
    plain, data = Preview("plain", False), Preview("data", True)
    for r in range(rounds):
        for side in (plain, data) if r % 2 else (data, plain):
            side.save(r)
    du = subprocess.run(["du", "-sb", data.tmp], capture_output=True, text=True).stdout
    plain.stop()
    data.stop()
    print(f"vorb preview, one-page save to reload, stand-in renderer, {rounds} paired rounds")
    print_figure("without a data file", [t * 1000 for t in plain.times], "ms", 0)
    print_figure(f"with a {size} data file", [t * 1000 for t in data.times], "ms", 0)
    print_figure("ratio with / without", [d / p for d, p in zip(data.times, plain.times)], "x", 2)
    print(f"disk space of its work folder (copy, render, build): {int(du.split()[0]) / 2**30:.2f} GiB")

    root, env = project("build", True)
    steps = {
        "copy": os.path.join(env["TMPDIR"], ".tmp*", "src", ".data.bin.vorb-*"),
        "hash": os.path.join(root, ".vorb", ".build.vorb-*", "assets", "data.bin"),
        "pack": os.path.join(root, ".vorb", ".build.tar.zst.vorb-*"),
    }
    print(f"vorb build, Ctrl-C in each long step with a {size} data file, {rounds} runs each")
    for step, pattern in steps.items():
        times, statuses = [], []
        for _ in range(rounds):
            shutil.rmtree(os.path.join(root, ".vorb"), ignore_errors=True)
            proc = subprocess.Popen([vorb, "build", root], env=env, stderr=subprocess.DEVNULL)
            procs.append(proc)
            deadline = time.monotonic() + 600
            while not glob.glob(pattern) and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.002)
            if proc.poll() is not None:
                sys.exit(f"large_file.sh: the build ended before its {step} step was seen")
            start = time.monotonic()
            proc.send_signal(signal.SIGINT)
            statuses.append(proc.wait(timeout=60))
            times.append((time.monotonic() - start) * 1000)
        print_figure(f"{step}: signal to exit", times, "ms", 0)
        print(f"{'':44} exit statuses {statuses}")
finally:
    for p in procs:
        if p.poll() is None:
            p.kill()
    shutil.rmtree(work, ignore_errors=True)
PY
