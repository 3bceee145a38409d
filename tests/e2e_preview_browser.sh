#!/usr/bin/env bash
# The preview's live reload in headless Chromium (Debian's chromium, driven by playwright-core
# from scripts/setup): a saved source reloads the open page, a failed build shows the banner; the
# theme switch returns to pages whose names hold "#" or a blank.
# PREVIEW_SCREENSHOTS=DIR also keeps screenshots of the article, light and dark.
source "$(dirname "$0")/testlib.sh"

[ -d "$VORB_SOURCE_DIR/node_modules/playwright-core" ] || { echo "FAIL: run scripts/setup (playwright-core)"; exit 1; }
export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
rm -rf "$work/demo/.vorb" "$work/demo/.quarto" "$work/demo/_site"
# Pages whose names a URL must encode, one with a title that HTML must escape.
printf -- "---\ntitle: 'Methods \"m\" <&>'\n---\n\nThe hash page.\n" >"$work/demo/c#d.qmd"
printf -- '---\ntitle: My notes\n---\n\nThe spaced page.\n' >"$work/demo/my notes.qmd"

"$VORB" preview "$work/demo" --port 0 2>"$work/preview.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 900); do grep -q "serving" "$work/preview.err" && break; sleep 0.1; done
base=$(grep -o 'http://[0-9.:]*' "$work/preview.err" | head -1)
[ -n "$base" ] || fail "no serving line: $(cat "$work/preview.err")"

checks=$((checks + 1))
HOME="$work" node "$VORB_SOURCE_DIR/tests/preview_browser.mjs" "$base" "$work/demo" \
  "${PREVIEW_SCREENSHOTS:-}" || fail "browser run (preview log: $(tail -5 "$work/preview.err"))"
kill -INT "$pid"
wait "$pid"
rc=$?
expect_rc 0 "Ctrl-C"
finish
