#!/usr/bin/env bash
# What the theme's script costs a phone on a page of 500 inline roots (tests/roots_page.sh): the
# build's `vorb preview --no-watch` of a copy of the demo with that page, loaded in Chromium at 390
# pixels with the CPU slowed 4x, with the theme's script and with it refused, in alternating order
# (script_cost.mjs). Prints each load's long tasks, longest task, load time and layout shift, their
# median and range per side, and per round the script's long tasks less and over the blocked load's.
# Usage: bench/script_cost.sh path/to/vorb [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/script_cost.sh VORB [rounds]" >&2; exit 2; }
program=$(realpath "$1")
rounds=${2:-5}
[ -d node_modules/playwright-core ] || { echo "script_cost.sh: playwright-core is missing (make setup)" >&2; exit 1; }
python3 - "$program" "$rounds" <<'PY'
import os, shutil, subprocess, sys, tempfile
sys.path.insert(0, "bench")
from preview_helper import start_preview

program, rounds = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="vorb-script-cost-")
proc = None
try:
    env = dict(os.environ, QUARTO_PATH=os.path.abspath("tools/quarto/quarto"), NO_COLOR="1")
    demo = os.path.join(work, "demo")
    shutil.copytree("examples/demo", demo, ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
    with open(os.path.join(demo, "roots.qmd"), "w") as page:
        subprocess.run(["bash", "tests/roots_page.sh"], stdout=page, check=True)
    err = open(os.path.join(work, "preview.err"), "w+")
    proc, host, port = start_preview(program, demo, env, err, ["--no-watch"])
    print(f"vorb: {program}")
    subprocess.run(["node", "bench/script_cost.mjs", rounds, f"http://{host}:{port}/p/demo/roots"], check=True)
finally:
    if proc:
        proc.terminate()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
