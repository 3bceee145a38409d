#!/usr/bin/env bash
# Tabs open across a stop and a start of the preview reload when the build they show changed
# meanwhile, and only then, in headless Chromium (Debian's chromium, driven by playwright-core from
# scripts/setup), with the browser's shared worker and without it. The node script starts and stops
# the preview itself, to start it again on the same port.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo

checks=$((checks + 1))
HOME="$work" node "$VORB_SOURCE_DIR/tests/preview_restart_browser.mjs" "$work/demo" "$work/preview.err" ||
  fail "browser run (preview log: $(tail -5 "$work/preview.err"))"
finish
