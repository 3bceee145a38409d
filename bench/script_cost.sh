#!/usr/bin/env bash
# What the theme's script costs a phone on a page of 500 inline roots (tests/roots_page.sh): each
# build's `vorb preview --no-watch` of its own copy of the demo with that page, loaded in Chromium at
# 390 pixels with the CPU slowed 4x, with the theme's script and with it refused, in alternating
# order (script_cost.mjs). Prints each load's long tasks (every task of 50 ms or more on its main
# thread, from a trace), longest task, load time and layout shift, their median and range per build
# and side, and per round the script's long tasks less and over the blocked load's. A second build (an earlier one) is loaded in the same rounds.
# Usage: bench/script_cost.sh path/to/vorb [path/to/other/vorb] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/script_cost.sh VORB [OTHER_VORB] [rounds]" >&2; exit 2; }
programs=("$(realpath "$1")")
if [ $# -ge 2 ] && ! [[ $2 =~ ^[0-9]+$ ]]; then programs+=("$(realpath "$2")"); shift; fi
rounds=${2:-5}
[ -d node_modules/playwright-core ] || { echo "script_cost.sh: playwright-core is missing (make setup)" >&2; exit 1; }
python3 - "$rounds" "${programs[@]}" <<'PY'
import os, shutil, subprocess, sys, tempfile
sys.path.insert(0, "bench")
from preview_helper import start_preview

rounds, *programs = sys.argv[1:]
work = tempfile.mkdtemp(prefix="vorb-script-cost-")
procs = []
try:
    env = dict(os.environ, QUARTO_PATH=os.path.abspath("tools/quarto/quarto"), NO_COLOR="1")
    builds = []
    for i, program in enumerate(programs):
        demo = os.path.join(work, f"demo{i}")
        shutil.copytree("examples/demo", demo, ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
        with open(os.path.join(demo, "roots.qmd"), "w") as page:
            subprocess.run(["bash", "tests/roots_page.sh"], stdout=page, check=True)
        err = open(os.path.join(work, f"preview{i}.err"), "w+")
        proc, host, port = start_preview(program, demo, env, err, ["--no-watch"])
        procs.append(proc)
        name = "first" if i == 0 else "second"
        print(f"{name}: {program}")
        builds.append(f"{name}=http://{host}:{port}/p/demo/roots")
    subprocess.run(["node", "bench/script_cost.mjs", rounds, *builds], check=True)
finally:
    for proc in procs:
        proc.terminate()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
