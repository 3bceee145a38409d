#!/usr/bin/env bash
# Pages as a reader on a small phone meets them, in headless Chromium (playwright-core from
# scripts/setup), served by `vorb preview` from a copy of the demo with two more pages: one of
# inline formulas touching punctuation (tests/data/reading/pairs.qmd) and one of 44 display
# formulas, four of them wider than a phone. reading_browser.mjs checks that no line starts with the
# punctuation after a formula or ends with the bracket before one, that every page reflows at 320
# pixels, that a formula's box is a tab stop only while it scrolls, that Tab goes through the
# header in the order it reads, and that the search link's shortcuts lead where the link does.
# READING_SCREENSHOTS=DIR keeps screenshots.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo
cp "$VORB_TEST_DATA/reading/pairs.qmd" "$work/demo/pairs.qmd"
{
  printf -- '---\ntitle: Forty-four formulas\n---\n\n'
  for i in $(seq 1 44); do
    if ((i % 11 == 0)); then
      printf '$$\nF_{%d}(x) = \\sum_{k=1}^{n} \\left( x_k^2 + y_k^2 + z_k^2 + u_k^2 + v_k^2 + w_k^2 \\right) + \\int_0^1 t^{%d} \\, dt\n$$\n\n' "$i" "$i"
    else
      printf 'Formula %d:\n\n$$\nf_{%d}(x) = x^{%d} + 1\n$$\n\n' "$i" "$i" "$i"
    fi
  done
} >"$work/demo/formulas.qmd"

start_preview "$work/demo"
[ -n "$base" ] || { fail "no serving line: $(cat "$work/preview.err")"; finish; exit 1; }

browser_checks reading_browser.mjs "${READING_SCREENSHOTS:-}" "reading checks in the browser" "$base" "$work/demo"
finish
