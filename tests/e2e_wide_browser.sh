#!/usr/bin/env bash
# Formulas, code and tables wider than their column, in headless Chromium (playwright-core from
# scripts/setup), served by `vorb preview` from a copy of the demo with the pages
# tests/data/reading/long.qmd (two long inline formulas in English, Japanese, Arabic, Hindi and
# Chinese prose) and print.qmd (a long code line, a wide table and a wide display formula).
# wide_browser.mjs checks that from 320 to 480 pixels every formula's ink is inside the column or
# in a box of its own that scrolls and is a tab stop, that each formula stays one to a screen
# reader, and that printed on A4 nothing is wider than the page.
# WIDE_SCREENSHOTS=DIR keeps screenshots (and the printed pages as PDF).
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core axe-core
standin_demo
for page in long print; do cp "$VORB_TEST_DATA/reading/$page.qmd" "$work/demo/$page.qmd"; done

start_preview "$work/demo"
[ -n "$base" ] || { fail "no serving line: $(cat "$work/preview.err")"; finish; exit 1; }

browser_checks wide_browser.mjs "${WIDE_SCREENSHOTS:-}" "wide content in the browser" "$base"
finish
