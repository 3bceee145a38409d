"""What the Python tests of `vorb preview` share: the check list, a scratch copy of the demo
project, starting the preview and reading its address, and the thread count of a process."""
import os
import shutil
import subprocess
import sys
import time

vorb = os.environ["VORB"]
source = os.environ["VORB_SOURCE_DIR"]
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def finish():
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def copy_demo(work):
    """A copy of the demo project under WORK without what a build leaves; its path."""
    project = os.path.join(work, "demo")
    shutil.copytree(os.path.join(source, "examples/demo"), project,
                    ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
    return project


def demo_env(work):
    return dict(os.environ, QUARTO_PATH=os.path.join(source, "tools/quarto/quarto"), TMPDIR=work,
                NO_COLOR="1")


def wait_for(err, text, seconds):
    """The whole of the open file ERR once it holds TEXT, or None after SECONDS."""
    for _ in range(int(seconds * 20)):
        err.seek(0)
        content = err.read()
        if text in content:
            return content
        time.sleep(0.05)
    return None


def start(work, project, env, extra=()):
    """Runs `vorb preview PROJECT --port 0 EXTRA` with stderr in WORK/preview.err. Returns the
    process and the open stderr file."""
    err = open(os.path.join(work, "preview.err"), "w+")
    proc = subprocess.Popen([vorb, "preview", project, "--port", "0", *extra], env=env, stderr=err)
    return proc, err


def serving_address(err):
    """(host, port) of the serving line, waiting for it; None when it does not come."""
    text = wait_for(err, "serving http://", 90)
    if text is None:
        return None
    host, port = text.split("serving http://")[1].split("/")[0].rsplit(":", 1)
    return host, int(port)
