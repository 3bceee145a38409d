#!/usr/bin/env bash
# What the theme's script moves while a page loads, in headless Chromium (playwright-core from
# scripts/setup), served by `vorb preview`: a page of 500 inline roots (square, cube and nested
# roots, roots under scripts and in fractions) and the same roots under an author's zoom.
# layout_shift_browser.mjs loads it at 390 pixels as a reader's phone does, with the web fonts
# arriving before its first paint, late (the text's first or the maths' first, one at a time in a
# fixed order, so that each load meets the same swaps) or never, over a slow connection, in two
# pieces while the view moves down through it, and in two pieces with the fonts arriving between
# them, and checks that no frame it paints shows a root in
# its view the script has not trimmed (judged after the frame, when no font changed and the view
# did not move meanwhile), that where the fonts come one at a time the page moves no more with the
# script than with it blocked, and that the script did trim every root.
# SHIFT_SCREENSHOTS=DIR keeps screenshots.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo
bash "$VORB_SOURCE_DIR/tests/roots_page.sh" --zoomed >"$work/demo/roots.qmd"

start_preview "$work/demo"
[ -n "$base" ] || { fail "no serving line: $(cat "$work/preview.err")"; finish; exit 1; }

browser_checks layout_shift_browser.mjs "${SHIFT_SCREENSHOTS:-}" "layout shift of the theme's script" \
  "$base/p/demo/roots"
finish
