#!/usr/bin/env bash
# The layout shift of a page of 500 inline roots (the page tests/e2e_layout_shift_browser.sh
# checks) as a reader's phone loads it, for two builds side by side: each build's
# `vorb preview --no-watch` of its own copy of the demo with that page, loaded in alternating order
# in Chromium at 390 pixels, over the loopback and over a throttled phone connection
# (maths_cls.mjs). Prints every load's cumulative layout shift and the frames it paints while its
# fonts are held, the page's median and range per build, and the first's over the second's.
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
bash tests/roots_page.sh >"$page"
PAGE="$page" CLS_WIDTH=390 bash bench/maths_cls.sh "$first" "$second" "$rounds"
