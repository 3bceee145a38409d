"""`vorb preview` keeps a connection whose client pauses in the middle of a large file, as a paused
download or a media element with a full buffer does: a client that reads 2 MiB of a 20 MiB file,
takes nothing for 20 s and reads on gets every byte, and the server answers others meanwhile. A
test of its own, so that its pause runs beside the other tests."""
import hashlib
import http.client
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from preview_support import check, copy_demo, demo_env, finish, serving_address, start

work = tempfile.mkdtemp()
proc = None
try:
    project = copy_demo(work)
    os.makedirs(os.path.join(project, "data"), exist_ok=True)
    big = os.urandom(1 << 20) * 20
    with open(os.path.join(project, "data", "big.bin"), "wb") as f:
        f.write(big)
    settings = os.path.join(project, "_quarto.yml")
    with open(settings) as f:
        text = f.read()
    with open(settings, "w") as f:
        f.write(text.replace("project:\n", "project:\n  resources: [data/big.bin]\n", 1))

    proc, err = start(work, project, demo_env(work), ["--no-watch"])
    served = serving_address(err)
    check(served is not None, "the preview serves")
    host, port = served

    client = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 << 10)
    client.settimeout(30)
    client.connect((host, port))
    client.sendall(f"GET /p/demo/data/big.bin HTTP/1.1\r\nHost: {host}:{port}\r\n"
                   "Connection: close\r\n\r\n".encode())
    got = b""
    while len(got) < (2 << 20):
        chunk = client.recv(64 << 10)
        if not chunk:
            break
        got += chunk
    check(len(got) >= (2 << 20), f"2 MiB arrive before the pause ({len(got)} bytes)")

    paused = time.monotonic()
    while time.monotonic() - paused < 20:
        time.sleep(1)
        # Others are answered while the reader pauses.
        conn = http.client.HTTPConnection(host, port, timeout=10)
        conn.request("GET", "/p/demo/")
        status = conn.getresponse().status
        conn.close()
        if status != 200:
            check(False, f"a page during the pause answers {status}")
            break

    try:
        while True:
            chunk = client.recv(1 << 20)
            if not chunk:
                break
            got += chunk
        error = None
    except OSError as e:
        error = e
    client.close()
    check(error is None, f"the connection is kept through a 20 s pause ({error})")
    head, _, body = got.partition(b"\r\n\r\n")
    check(head.startswith(b"HTTP/1.1 200 "), "the answer is a 200")
    check(len(body) == len(big) and hashlib.sha256(body).digest() == hashlib.sha256(big).digest(),
          f"every byte of the 20 MiB file arrives ({len(body)} of {len(big)})")
finally:
    if proc is not None:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=30)
    shutil.rmtree(work, ignore_errors=True)
finish()
