#!/usr/bin/env bash
# The preview's live reload in headless Chromium (Debian's chromium, driven by playwright-core
# from scripts/setup): a saved source reloads the open page, a failed build shows the banner.
# PREVIEW_SCREENSHOTS=DIR also keeps screenshots of the article, light and dark.
source "$(dirname "$0")/testlib.sh"

[ -d "$VORB_SOURCE_DIR/node_modules/playwright-core" ] || { echo "FAIL: run scripts/setup (playwright-core)"; exit 1; }
export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
rm -rf "$work/demo/.vorb" "$work/demo/.quarto" "$work/demo/_site"

start_preview "$work/demo"

checks=$((checks + 1))
HOME="$work" node "$VORB_SOURCE_DIR/tests/preview_browser.mjs" "$base" "$work/demo" \
  "${PREVIEW_SCREENSHOTS:-}" || fail "browser run (preview log: $(tail -5 "$work/preview.err"))"
kill -INT "$pid"
wait "$pid"
rc=$?
expect_rc 0 "Ctrl-C"
finish
