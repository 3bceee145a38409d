#!/usr/bin/env bash
# vorb's own share of the CPU time of `vorb build` on a generated project of PAGES pages (default
# 10) through the Quarto stand-in, counted in the same run: the build process itself (all its
# threads, not its children) plus every `vorb filter` that Pandoc starts, over the whole process
# tree (Quarto, Pandoc and the filters). Unlike a difference of two timed builds, this needs no
# quiet machine. RUNS builds (default 5); prints each run and the median and range.
#
# How: the build runs from a folder holding a copy of the program as `vorb-real` and, as `vorb`, a
# small wrapper (bench/cpu_log_wrapper.c) that Pandoc's filters find first on PATH; the wrapper
# runs the real program and logs its CPU time, and its own, which is left out of the total. The
# build's own time and its children's are read from /proc when it has exited, before it is reaped.
#
#   bench/build_share.sh [path/to/vorb]     (default: build/vorb; PAGES=10 RUNS=5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vorb=$(realpath "${1:-$root/build/vorb}")
pages=${PAGES:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/bin"
cp "$vorb" "$tmp/bin/vorb-real"
cc -O2 -o "$tmp/bin/vorb" "$root/bench/cpu_log_wrapper.c"
proj="$tmp/project"
"$root/bench/make_project.sh" "$proj" "$pages" "$tmp/bin/vorb-real"

python3 - "$tmp" "$proj" "$root/tools/quarto/quarto" "${RUNS:-5}" <<'PY'
import os, statistics, sys
tmp, proj, standin, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
real = os.path.join(tmp, "bin", "vorb-real")
tick = os.sysconf("SC_CLK_TCK")
shares = []
for run in range(runs):
    log = os.path.join(tmp, f"filters-{run}.log")
    env = dict(os.environ, QUARTO_PATH=standin, VORB_REAL=real, VORB_CPU_LOG=log)
    null = os.open(os.devnull, os.O_WRONLY)
    pid = os.posix_spawn(real, [real, "build", proj, "--out", os.path.join(tmp, f"out-{run}")], env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime, cutime, cstime = (int(x) / tick for x in fields[11:15])
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("build_share: the build failed")
    filters = wrappers = 0.0
    count = 0
    with open(log) as f:
        for line in f:
            program, wrapper = (int(x) / 1e6 for x in line.split())
            filters += program
            wrappers += wrapper
            count += 1
    own = utime + stime + filters
    total = utime + stime + cutime + cstime - wrappers
    shares.append(own / total)
    print(f"  run {run + 1}: {own / total:.1%} of {total:.1f} s CPU (the build process "
          f"{utime + stime:.2f} s, {count} filter runs {filters:.2f} s)")
s = sorted(shares)
print(f"vorb's own share of the CPU time of the build: median {statistics.median(s):.1%} "
      f"(range {s[0]:.1%}-{s[-1]:.1%}, {len(s)} runs)")
PY
