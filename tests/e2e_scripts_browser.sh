#!/usr/bin/env bash
# Inline formulas in Japanese, Chinese and English prose, in headless Chromium (playwright-core from
# scripts/setup), served by `vorb preview` from a copy of the demo with the pages
# tests/data/reading/ja.qmd, zh.qmd and brackets.qmd and a Japanese glossary term whose definition
# holds 「$P(A)$」. scripts_browser.mjs checks that each formula is grouped with nothing but the
# punctuation beside it, that from 320 to 480 pixels no page scrolls sideways and no line starts
# with that punctuation, and that the definition's tooltip stays inside itself.
# SCRIPTS_SCREENSHOTS=DIR keeps screenshots.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo
for page in ja zh brackets; do cp "$VORB_TEST_DATA/reading/$page.qmd" "$work/demo/$page.qmd"; done
cat >>"$work/demo/glossary.yml" <<'YAML'
kakuritsu:
  term: 確率
  definition: 事象の起こりやすさを表す数で、事象Aの確率を「$P(A)$」と書き、その値は0以上1以下であり、全事象の確率は1、互いに排反な事象の和の確率はそれぞれの確率の和に等しい。
YAML

start_preview "$work/demo"
[ -n "$base" ] || { fail "no serving line: $(cat "$work/preview.err")"; finish; exit 1; }

browser_checks scripts_browser.mjs "${SCRIPTS_SCREENSHOTS:-}" "formulas in other scripts, in the browser" "$base"
finish
