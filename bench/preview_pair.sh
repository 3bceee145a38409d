#!/usr/bin/env bash
# The request path of two builds of `vorb preview` side by side, on the same 200-page build
# (renderer stub bench/fast_quarto): page requests per second and the server's CPU time a request
# (its whole process tree) under wrk -t2 -c50 with keep-alive, and the time of one request on a
# connection of its own ("Connection: close", 200 in a row, the median), for a page and for the
# favicon. The two run in alternating pairs, each pair in the other order; the figures are the
# ratios of the first program to the second, median and range over the pairs. Meant for comparing
# a change with the build before it.
# Usage: bench/preview_pair.sh path/to/vorb path/to/other/vorb [pairs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/preview_pair.sh VORB OTHER_VORB [pairs] [seconds]" >&2; exit 2; }
first=$(realpath "$1")
second=$(realpath "$2")
pairs=${3:-6}
seconds=${4:-5}
command -v wrk >/dev/null || { echo "preview_pair.sh: wrk is missing (scripts/setup)" >&2; exit 1; }
python3 - "$first" "$second" "$pairs" "$seconds" "$PWD/bench/fast_quarto" <<'PY'
import os, re, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from preview_helper import make_prose_project, print_figure, start_preview, tree_cpu_seconds

first, second, pairs, seconds, stub = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
work = tempfile.mkdtemp(prefix="vorb-bench-")
procs = []
try:
    project = make_prose_project(work, 200)
    env = dict(os.environ, QUARTO_PATH=stub, TMPDIR=work, NO_COLOR="1")
    for i, program in enumerate((first, second)):
        err = open(os.path.join(work, f"preview{i}.err"), "w+")
        procs.append(start_preview(program, project, env, err, ["--no-watch"]))

    def rate_and_cpu(proc, port):
        before = tree_cpu_seconds(proc.pid)
        out = subprocess.run(["wrk", "-t2", "-c50", f"-d{seconds}s",
                              f"http://127.0.0.1:{port}/p/bench/page100"],
                             capture_output=True, text=True).stdout
        cpu = tree_cpu_seconds(proc.pid) - before
        if "Non-2xx" in out or "Socket errors" in out:
            sys.exit("preview_pair.sh: failed requests:\n" + out)
        count = int(re.search(r"(\d+) requests in", out).group(1))
        return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)), cpu / count * 1e6

    def alone(port, path):
        times = []
        for _ in range(200):
            started = time.perf_counter()
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                          "Connection: close\r\n\r\n".encode())
                while s.recv(65536):
                    pass
            times.append(time.perf_counter() - started)
        return statistics.median(times) * 1e3

    results = [{"rate": [], "cpu": [], "page": [], "favicon": []} for _ in procs]
    for proc, _, port in procs:  # warm up
        rate_and_cpu(proc, port)
    for pair in range(pairs):
        order = (0, 1) if pair % 2 == 0 else (1, 0)
        for i in order:
            proc, _, port = procs[i]
            rate, cpu = rate_and_cpu(proc, port)
            results[i]["rate"].append(rate)
            results[i]["cpu"].append(cpu)
            results[i]["page"].append(alone(port, "/p/bench/page100"))
            results[i]["favicon"].append(alone(port, "/favicon.ico"))
    print(f"first: {first}\nsecond: {second}\n{pairs} pairs, wrk -t2 -c50 -d{seconds}s")
    for key, label, unit in (("rate", "page requests, keep-alive", "req/s"),
                             ("cpu", "server CPU a request", "us"),
                             ("page", "a page on a connection of its own", "ms"),
                             ("favicon", "the favicon on a connection of its own", "ms")):
        for i, name in ((0, "first"), (1, "second")):
            print_figure(f"{label}, {name}", results[i][key], unit, 3 if unit == "ms" else 1, 54)
        print_figure(f"{label}, first / second", [a / b for a, b in
                     zip(results[0][key], results[1][key])], "x", 3, 54)
finally:
    for proc, _, _ in procs:
        proc.send_signal(signal.SIGINT)
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
