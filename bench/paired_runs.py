#!/usr/bin/env python3
"""Times commands against a peer in alternating runs and prints the paired ratios.

  paired_runs.py --peer CMD --cmd CMD [--cmd CMD ...] [--rounds R] [--per-round K] [--warmup W]
                 [--stdin FILE] [--label NAME ...] [--self-timed] [--items N [--unit NAME]]

Every command is given the same standard input (FILE, else nothing). Each round runs the peer and
every command K times; the order of the commands is reversed from one pass to the next over the
whole run, so neither side always goes first and a machine that gets busier or quieter affects
both sides of a ratio alike. A round's ratio is the median time of the command over the median
time of the peer in that round; the figures printed are the median ratio and the range over the
rounds.

The time that counts is CPU time: user + system of the process and of every descendant it waited
for (wait4), so a peer that hands its work to child processes is charged for them, start-up
included on both sides. With --self-timed, each command instead prints, as the last line of its
standard output, the CPU seconds and the wall-clock seconds of the work it timed itself (its
start-up left out); every command must then do so. Wall-clock ratios are printed beside the CPU
ones: they are what a user waits, but a busy machine disturbs them more. With --items, each run
does N items of work (the same on every side) and each line also shows items per CPU second.
"""
import argparse
import os
import shlex
import statistics
import tempfile
import time


def run_once(argv, stdin_path, self_timed):
    """Runs ARGV once; returns (wall seconds, CPU seconds)."""
    fd_in = os.open(stdin_path or os.devnull, os.O_RDONLY)
    out = tempfile.TemporaryFile() if self_timed else open(os.devnull, "wb")
    fd_err = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, fd_in, 0), (os.POSIX_SPAWN_DUP2, out.fileno(), 1),
               (os.POSIX_SPAWN_DUP2, fd_err, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    os.close(fd_in)
    os.close(fd_err)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"paired_runs: {shlex.join(argv)} failed")
    cpu = usage.ru_utime + usage.ru_stime
    if self_timed:
        out.seek(0)
        lines = out.read().decode().splitlines()
        try:
            cpu, wall = map(float, lines[-1].split())
        except (IndexError, ValueError):
            raise SystemExit(f"paired_runs: {shlex.join(argv)} did not end with its CPU and wall "
                             "seconds")
    out.close()
    return wall, cpu


def span(values, digits=3):
    r = sorted(values)
    return f"{statistics.median(r):.{digits}f} ({r[0]:.{digits}f}-{r[-1]:.{digits}f})"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--peer", required=True)
    p.add_argument("--cmd", action="append", required=True)
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--per-round", type=int, default=1)
    p.add_argument("--warmup", type=int, default=2)
    p.add_argument("--stdin")
    p.add_argument("--label", action="append", default=[])
    p.add_argument("--self-timed", action="store_true")
    p.add_argument("--items", type=float)
    p.add_argument("--unit", default="items")
    a = p.parse_args()
    if a.rounds < 5:
        p.error("at least 5 rounds")
    commands = [a.peer] + a.cmd
    names = [a.label[i] if i < len(a.label) else c for i, c in enumerate(commands)]
    argvs = [shlex.split(c) for c in commands]
    for _ in range(a.warmup):
        for argv in argvs:
            run_once(argv, a.stdin, a.self_timed)
    order = list(range(len(commands)))
    times = [{"wall": [], "cpu": []} for _ in commands]
    ratios = [{"wall": [], "cpu": []} for _ in commands]
    for _ in range(a.rounds):
        this_round = [{"wall": [], "cpu": []} for _ in commands]
        for _ in range(a.per_round):
            for i in order:
                wall, cpu = run_once(argvs[i], a.stdin, a.self_timed)
                this_round[i]["wall"].append(wall)
                this_round[i]["cpu"].append(cpu)
            order.reverse()
        for i in range(len(commands)):
            for kind in ("wall", "cpu"):
                times[i][kind].extend(this_round[i][kind])
                peer = statistics.median(this_round[0][kind])
                if i and peer > 0:
                    ratios[i][kind].append(statistics.median(this_round[i][kind]) / peer)
    width = max(len(n) for n in names)
    cpu_is = ("the CPU time each command timed itself, start-up left out" if a.self_timed else
              "user + system CPU time of each run's process tree, start-up included")
    print(f"{a.rounds} rounds of {a.per_round} run(s) of each command, alternating; CPU is "
          f"{cpu_is}; ratios this/first line, median (range) over the rounds:")
    for i, name in enumerate(names):
        line = (f"  {name:{width}}  CPU {statistics.median(times[i]['cpu']) * 1000:9.2f} ms"
                f"  wall {statistics.median(times[i]['wall']) * 1000:9.2f} ms")
        if a.items:
            line += f"  {a.items / statistics.median(times[i]['cpu']):13,.0f} {a.unit}/CPU s"
        if i:
            if ratios[i]["cpu"]:
                line += f"   cpu {span(ratios[i]['cpu'])}"
                line += f", first/this {span([1 / r for r in ratios[i]['cpu']], 1)}"
            line += f"   wall {span(ratios[i]['wall'])}"
        print(line)


if __name__ == "__main__":
    main()
