"""Starts `vorb preview` for a benchmark and says where it listens.

Both preview benchmarks go through `start_preview`, so they start the server, wait for it and read
its address the same way.
"""
import subprocess
import sys
import time


def start_preview(vorb, project, env, err, extra_args=(), ready="serving http://", tries=1200):
    """Runs `vorb preview PROJECT --port 0 EXTRA_ARGS` with stderr to the open file ERR and waits
    until ERR holds READY. Returns (process, host, port); exits the script with the server's output
    when it does not get there within TRIES x 50 ms."""
    proc = subprocess.Popen([vorb, "preview", project, "--port", "0", *extra_args], env=env,
                            stderr=err)
    text = ""
    for _ in range(tries):
        err.seek(0)
        text = err.read()
        if ready in text and "serving http://" in text:
            address = text.split("serving http://")[1].split("/")[0]
            host, port = address.rsplit(":", 1)
            return proc, host, int(port)
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    sys.exit("the preview did not start:\n" + text)
