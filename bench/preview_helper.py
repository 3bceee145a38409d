"""Shared pieces of the preview benchmarks.

Every preview benchmark goes through `start_preview`, so they start the server, wait for it and read
its address the same way; `write_project_files`, `make_prose_project` and `print_figure` give them
one project skeleton, one project of prose pages and one way of printing a figure.
"""
import os
import statistics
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


def tree_cpu_seconds(pid):
    """User + system CPU seconds of the live process PID and of its live descendants, each with the
    time of the children it has waited for: a server's whole cost so far, however it splits its
    work into processes."""
    tick = os.sysconf("SC_CLK_TCK")
    stats = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:  # it ended meanwhile
                continue
            stats[int(entry)] = (int(fields[1]), sum(int(x) for x in fields[11:15]))
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += stats.get(p, (0, 0))[1]
        todo.extend(c for c, (parent, _) in stats.items() if parent == p)
    return total / tick


def write_project_files(project):
    """Writes the vorb.toml and _quarto.yml of a project with slug "bench" into PROJECT."""
    with open(os.path.join(project, "vorb.toml"), "w") as f:
        f.write('[project]\nslug = "bench"\ntitle = "Bench"\n')
    with open(os.path.join(project, "_quarto.yml"), "w") as f:
        f.write("project:\n  type: website\n")


def make_prose_project(work, count):
    """Makes WORK/project with the files of write_project_files and COUNT pages of six paragraphs
    of prose (index.qmd, page001.qmd, ...); its path."""
    project = os.path.join(work, "project")
    os.makedirs(project)
    write_project_files(project)
    para = "Words of a paragraph that is long enough to look like prose in a page. " * 12
    for i in range(count):
        name = "index.qmd" if i == 0 else f"page{i:03}.qmd"
        body = "\n\n".join(f"{para} ({i}.{k})" for k in range(6))
        with open(os.path.join(project, name), "w") as f:
            f.write(f"---\ntitle: Page {i}\n---\n\n{body}\n")
    return project


def print_figure(label, values, unit, decimals, label_width=44, number_width=8):
    """Prints one line: LABEL, the median of VALUES and their range, with DECIMALS digits."""
    d = decimals
    print(f"{label:<{label_width}} median {statistics.median(values):{number_width}.{d}f} {unit}"
          f"  range {min(values):.{d}f} to {max(values):.{d}f}")
