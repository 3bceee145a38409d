#!/usr/bin/env bash
# Any number of tabs of one preview reload after a save, and one more still loads, in headless
# Chromium (Debian's chromium, driven by playwright-core from scripts/setup), with the browser's
# shared worker and without it. PREVIEW_SCREENSHOT=FILE keeps a screenshot of the 9th tab.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo
start_preview "$work/demo"

browse_preview "browser run" preview_tabs_browser.mjs "$base" "$work/demo" "${PREVIEW_SCREENSHOT:-}"
finish
