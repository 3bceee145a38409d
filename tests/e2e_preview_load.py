"""`vorb preview` under load: 50 open event streams while pages are requested in a loop. Every
request must be answered, the server's memory must stay flat, and Ctrl-C must still stop it at
once with every stream open."""
import http.client
import os
import shutil
import signal
import socket
import tempfile
import time

from preview_support import check, copy_demo, demo_env, finish, serving_address, start, threads

work = tempfile.mkdtemp()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


try:
    project = copy_demo(work)
    proc, err = start(work, project, demo_env(work), ["--no-watch"])
    served = serving_address(err)
    check(served is not None, "the preview serves")
    host, port = served
    address = f"{host}:{port}"

    streams = []
    for _ in range(50):
        s = socket.create_connection((host, port))
        s.sendall(f"GET /_vorb/preview/events HTTP/1.1\r\nHost: {address}\r\n\r\n".encode())
        streams.append(s)
    opened = 0
    for s in streams:
        s.settimeout(10)
        data = b""
        while b"event: ok" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        opened += b"event: ok" in data
    check(opened == 50, f"50 event streams open ({opened})")

    paths = ["/p/demo/", "/p/demo/methods", "/p/demo/methods/sampling", "/p/demo/figures/histogram.svg",
             "/favicon.ico"]
    answered = 0
    samples = []
    total = 600
    for i in range(total):
        conn = http.client.HTTPConnection(host, port, timeout=10)
        conn.request("GET", paths[i % len(paths)])
        response = conn.getresponse()
        response.read()
        answered += response.status == 200
        conn.close()
        if i + 1 in (150, total):
            time.sleep(0.5)  # let finished connection threads end
            samples.append(rss_kb(proc.pid))
    check(answered == total, f"every page request answered ({answered}/{total})")
    growth = samples[1] - samples[0]
    print(f"memory after 150 requests: {samples[0]} kB, after {total}: {samples[1]} kB")
    if os.environ.get("VORB_SANITIZED"):
        print("skip: memory stays flat (a sanitized build holds freed memory back)")
    else:
        check(growth < 8 * 1024, f"memory stays flat (grew {growth} kB)")
    check(threads(proc.pid) < 50 + 20, f"no thread left per finished request ({threads(proc.pid)})")

    started = time.monotonic()
    proc.send_signal(signal.SIGINT)
    rc = proc.wait(timeout=20)
    check(rc == 0, f"Ctrl-C with 50 open streams exits 0 (got {rc})")
    check(time.monotonic() - started < 5, "and stops promptly")
    err.seek(0)
    check(err.read().endswith("  stopped\n"), "stopped line")
    for s in streams:
        s.close()
    check(not [n for n in os.listdir(work) if n.startswith("vorb-preview-")], "work directory removed")
finally:
    shutil.rmtree(work, ignore_errors=True)

finish()
