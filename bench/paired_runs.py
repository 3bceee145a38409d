#!/usr/bin/env python3
"""Times commands against a peer in interleaved runs and prints ratios.

  paired_runs.py --peer CMD --cmd CMD [--cmd CMD ...] [--rounds R] [--per-round K] [--stdin FILE]
                 [--label NAME ...]   (names shown for the peer and the commands, in that order)

Each round runs the peer and every command K times, interleaved (the order alternates from one pass
to the next), so a machine that gets busier or quieter affects both sides of a ratio alike. A
round's ratio is the median time of the command over the median time of the peer in that round.
Prints, for each command, the median ratio and the range over the rounds, for wall-clock time and
for CPU time (user + system of the child, which a busy machine disturbs less).
"""
import argparse
import os
import shlex
import statistics
import time


def run_once(argv, stdin_path):
    fd_in = os.open(stdin_path or os.devnull, os.O_RDONLY)
    fd_out = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, fd_in, 0), (os.POSIX_SPAWN_DUP2, fd_out, 1),
               (os.POSIX_SPAWN_DUP2, fd_out, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    os.close(fd_in)
    os.close(fd_out)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"paired_runs: {' '.join(argv)} failed")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--peer", required=True)
    p.add_argument("--cmd", action="append", required=True)
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--per-round", type=int, default=1)
    p.add_argument("--warmup", type=int, default=2)
    p.add_argument("--stdin")
    p.add_argument("--label", action="append", default=[])
    a = p.parse_args()
    commands = [a.peer] + a.cmd
    names = dict(zip(commands, a.label))
    argvs = [shlex.split(c) for c in commands]
    for _ in range(a.warmup):
        for argv in argvs:
            run_once(argv, a.stdin)
    ratios = {c: {"wall": [], "cpu": []} for c in a.cmd}
    times = {c: [] for c in commands}
    for _ in range(a.rounds):
        walls = {c: [] for c in commands}
        cpus = {c: [] for c in commands}
        for k in range(a.per_round):
            order = list(zip(commands, argvs))
            if k % 2:
                order.reverse()
            for c, argv in order:
                wall, cpu = run_once(argv, a.stdin)
                walls[c].append(wall)
                cpus[c].append(cpu)
        for c in commands:
            times[c].extend(walls[c])
        for c in a.cmd:
            ratios[c]["wall"].append(statistics.median(walls[c]) / statistics.median(walls[a.peer]))
            peer_cpu = statistics.median(cpus[a.peer])
            if peer_cpu > 0:
                ratios[c]["cpu"].append(statistics.median(cpus[c]) / peer_cpu)
    width = max(len(names.get(c, c)) for c in commands)
    print(f"{a.rounds} rounds of {a.per_round} interleaved run(s) each; ratios to the first line:")
    print(f"  {names.get(a.peer, a.peer):{width}}  {statistics.median(times[a.peer]) * 1000:8.2f} ms")
    for c in a.cmd:
        line = f"  {names.get(c, c):{width}}  {statistics.median(times[c]) * 1000:8.2f} ms"
        for kind in ("wall", "cpu"):
            r = sorted(ratios[c][kind])
            if r:
                line += f"   {kind} {statistics.median(r):.3f} ({r[0]:.3f}-{r[-1]:.3f})"
        print(line)


if __name__ == "__main__":
    main()
