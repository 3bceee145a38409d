#!/usr/bin/env bash
# The layout shift of the demo's two maths pages (methods and methods/sampling) as a reader's phone
# loads them, for two builds side by side: each build's `vorb preview --no-watch` of its own copy of
# the demo, loaded in alternating order in Chromium, over the loopback and over a throttled phone
# connection (maths_cls.mjs).
# Prints every load's cumulative layout shift (and the frames it paints while its fonts are held),
# each page's median and range per build, and the first build's figure over the second's per round.
# PAGE=FILE loads, in place of those two, FILE added to each copy as the page `extra`.
# Usage: bench/maths_cls.sh path/to/vorb path/to/other/vorb [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/maths_cls.sh VORB OTHER_VORB [rounds]" >&2; exit 2; }
first=$(realpath "$1")
second=$(realpath "$2")
rounds=${3:-5}
[ -d node_modules/playwright-core ] || { echo "maths_cls.sh: playwright-core is missing (make setup)" >&2; exit 1; }
python3 - "$first" "$second" "$rounds" "${PAGE:-}" <<'PY'
import os, shutil, subprocess, sys, tempfile
sys.path.insert(0, "bench")
from preview_helper import start_preview

first, second, rounds, page = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="vorb-cls-")
procs = []
try:
    env = dict(os.environ, QUARTO_PATH=os.path.abspath("tools/quarto/quarto"), NO_COLOR="1")
    sides = []
    for i, program in enumerate((first, second)):
        demo = os.path.join(work, f"demo{i}")
        shutil.copytree("examples/demo", demo,
                        ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
        if page:
            shutil.copy(page, os.path.join(demo, "extra.qmd"))
        err = open(os.path.join(work, f"preview{i}.err"), "w+")
        proc, host, port = start_preview(program, demo, env, err, ["--no-watch"])
        procs.append(proc)
        base = f"http://{host}:{port}/p/demo"
        pages = f"{base}/extra" if page else f"{base}/methods,{base}/methods/sampling"
        sides.append(f"{'first' if i == 0 else 'second'}={pages}")
    print(f"first: {first}\nsecond: {second}")
    subprocess.run(["node", "bench/maths_cls.mjs", rounds, *sides], check=True)
finally:
    for proc in procs:
        proc.terminate()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
