#!/usr/bin/env bash
# CPU time that `vorb preview` spends per KB of page it serves, for projects of 50, 400 and 3,200
# pages in folders of four (renderer stub bench/fast_quarto). Each page's sidebar lists the whole
# navigation, so pages grow with the project; the cost per KB stays flat when a request does work
# in proportion to what it shows. The three servers run side by side and are measured in turn in
# each round, in an order that alternates from one round to the next (pages spread over the
# project, one kept-alive connection, the CPU time of the server and its children from /proc); the
# paired figure is the 3,200-page cost over the 50-page cost of the same round.
# Usage: bench/preview_page_cost.sh [path/to/vorb] [rounds] [seconds per measurement]
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
rounds=${2:-5}
seconds=${3:-2}
[ -x "$vorb" ] || { echo "preview_page_cost.sh: $vorb is not built (make build)" >&2; exit 1; }
python3 - "$vorb" "$rounds" "$seconds" "$PWD/bench/fast_quarto" <<'PY'
import http.client, os, shutil, signal, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import print_figure, start_preview, tree_cpu_seconds, write_project_files

vorb, rounds, seconds, stub = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
sizes = (50, 400, 3200)
work = tempfile.mkdtemp(prefix="vorb-bench-")
servers = {}


def make_project(pages):
    """PAGES pages: the index, then the rest four to a folder. Returns the project and the paths
    of eight pages spread over it."""
    project = os.path.join(work, f"p{pages}")
    os.makedirs(project)
    write_project_files(project)
    open(os.path.join(project, "index.qmd"), "w").write("---\ntitle: Bench\n---\n\nIndex.\n")
    paths = []
    for i in range(1, pages):
        folder = f"f{(i - 1) // 4:04}"
        os.makedirs(os.path.join(project, folder), exist_ok=True)
        text = f"Page {i} of the project, with a paragraph of words to read. " * 20
        open(os.path.join(project, folder, f"page{i}.qmd"), "w").write(
            f"---\ntitle: Page {i}\n---\n\n{text}\n")
        paths.append(f"/p/bench/{folder}/page{i}")
    spread = [paths[k * (len(paths) - 1) // 7] for k in range(8)]
    return project, spread


def measure(port, pid, paths):
    """Requests PATHS in turn for SECONDS; returns (server CPU microseconds per KB, bytes per page)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    for p in paths:  # warm
        c.request("GET", p)
        c.getresponse().read()
    start_cpu, start = tree_cpu_seconds(pid), time.monotonic()
    received = count = 0
    while time.monotonic() - start < seconds:
        c.request("GET", paths[count % len(paths)])
        r = c.getresponse()
        body = r.read()
        assert r.status == 200, r.status
        received += len(body)
        count += 1
    cpu = tree_cpu_seconds(pid) - start_cpu
    c.close()
    return cpu * 1e6 / (received / 1024), received / count


try:
    env = dict(os.environ, QUARTO_PATH=stub, TMPDIR=work, NO_COLOR="1")
    for pages in sizes:
        project, paths = make_project(pages)
        err = open(os.path.join(work, f"preview{pages}.err"), "w+")
        proc, host, port = start_preview(vorb, project, env, err, ["--no-watch"], tries=6000)
        servers[pages] = (proc, port, paths)
    cost = {n: [] for n in sizes}
    page_bytes = {}
    for r in range(rounds):
        for pages in sizes[::-1] if r % 2 else sizes:  # neither size always measured first
            proc, port, paths = servers[pages]
            per_kb, size = measure(port, proc.pid, paths)
            cost[pages].append(per_kb)
            page_bytes[pages] = size

    def line(label, values, unit, d=1):
        print_figure(label, values, unit, d, label_width=36)
    print(f"vorb preview: server CPU per KB of page served, {rounds} rounds of {seconds:g}s, "
          "four pages a folder")
    for pages in sizes:
        line(f"{pages:>5} pages ({page_bytes[pages] / 1024:6.1f} KB a page)", cost[pages], "us/KB")
    line("ratio 3,200 pages / 50 pages", [b / a for a, b in zip(cost[50], cost[3200])], "x", 2)
    line("ratio 400 pages / 50 pages", [b / a for a, b in zip(cost[50], cost[400])], "x", 2)
finally:
    for pages, (proc, _, _) in servers.items():
        stop = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if time.monotonic() - stop > 5:
            print(f"note: the {pages}-page preview took {time.monotonic() - stop:.0f} s to stop",
                  file=sys.stderr)
    shutil.rmtree(work, ignore_errors=True)
PY
