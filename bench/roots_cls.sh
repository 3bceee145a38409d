#!/usr/bin/env bash
# The layout shift of a page of 500 inline roots (the page tests/e2e_layout_shift_browser.sh
# checks) as a reader's phone loads it, for two builds side by side: each build's
# `vorb preview --no-watch` of its own copy of the demo with that page, loaded in alternating order
# in Chromium at 390 pixels, over the loopback and over a throttled phone connection
# (maths_cls.mjs). Prints every load's cumulative layout shift and the page's median and range per
# build.
# Usage: bench/roots_cls.sh path/to/vorb path/to/other/vorb [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/roots_cls.sh VORB OTHER_VORB [rounds]" >&2; exit 2; }
first=$(realpath "$1")
second=$(realpath "$2")
rounds=${3:-5}
[ -d node_modules/playwright-core ] || { echo "roots_cls.sh: playwright-core is missing (make setup)" >&2; exit 1; }
page=$(mktemp)
trap 'rm -f "$page"' EXIT
roots=('\sqrt{x}' '\sqrt{a+b}' '\sqrt[3]{y}' '\sqrt{1+\sqrt{t}}' 'e^{\sqrt{k}}' '\frac{1}{\sqrt{n}}'
  '\sqrt{x_{i}^{2}}' '\sqrt[n]{\hat{z}}' '\sqrt{\mathbf{v}}' '\sqrt{2}')
{
  printf -- '---\ntitle: Roots\n---\n\n'
  for p in $(seq 1 50); do
    printf 'Paragraph %d holds' "$p"
    for r in "${roots[@]}"; do printf ' $%s$ and' "$r"; done
    printf ' its end.\n\n'
  done
} >"$page"
CLS_WIDTH=390 python3 - "$first" "$second" "$rounds" "$page" <<'PY'
import os, shutil, subprocess, sys, tempfile
sys.path.insert(0, "bench")
from preview_helper import start_preview

first, second, rounds, page = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="vorb-roots-cls-")
procs = []
try:
    env = dict(os.environ, QUARTO_PATH=os.path.abspath("tools/quarto/quarto"), NO_COLOR="1")
    sides = []
    for i, program in enumerate((first, second)):
        demo = os.path.join(work, f"demo{i}")
        shutil.copytree("examples/demo", demo,
                        ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
        shutil.copy(page, os.path.join(demo, "roots.qmd"))
        err = open(os.path.join(work, f"preview{i}.err"), "w+")
        proc, host, port = start_preview(program, demo, env, err, ["--no-watch"])
        procs.append(proc)
        sides.append(f"{'first' if i == 0 else 'second'}=http://{host}:{port}/p/demo/roots")
    print(f"first: {first}\nsecond: {second}")
    subprocess.run(["node", "bench/maths_cls.mjs", rounds, *sides], check=True)
finally:
    for proc in procs:
        proc.terminate()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)
PY
