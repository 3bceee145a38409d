#!/usr/bin/env bash
# The preview's live reload in headless Chromium (Debian's chromium, driven by playwright-core
# from scripts/setup): a saved source reloads the open page, a failed build shows the banner; the
# theme switch returns to pages whose names hold "#" or a blank; only islands whose props the
# sanitiser checked are mounted; before any good build the banner says only that the build failed.
# PREVIEW_SCREENSHOTS=DIR also keeps screenshots of the article, light and dark.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
standin_demo
# Pages whose names a URL must encode, one with a title that HTML must escape.
printf -- "---\ntitle: 'Methods \"m\" <&>'\n---\n\nThe hash page.\n" >"$work/demo/c#d.qmd"
printf -- '---\ntitle: My notes\n---\n\nThe spaced page.\n' >"$work/demo/my notes.qmd"
# An island whose data file is a project resource, and one written by hand, which the loader
# must not mount: the pass did not check its props.
mkdir -p "$work/demo/data"
printf 'run,loss\nfirst,0.5\nsecond,0.25\n' >"$work/demo/data/runs.csv"
sed -i 's|^  type: website$|&\n  resources:\n    - "data/*.csv"|' "$work/demo/_quarto.yml"
cat >"$work/demo/islands.qmd" <<'QMD'
---
title: Islands
---

::: {.island type="datatable" src="data/runs.csv"}
The runs.
:::

```{=html}
<div data-vorb-island="datatable"><script type="application/json">{"src": "/p/demo/data/runs.csv"}</script><p>hand-written</p></div>
```
QMD

# A project whose first build fails: its "No build yet" page has no last good build to show.
cp -r "$work/demo" "$work/broken"
printf '[project\n' >"$work/broken/vorb.toml"
"$VORB" preview "$work/broken" --port 0 2>"$work/broken.err" &
broken_pid=$!
for _ in $(seq 1 300); do grep -q "serving" "$work/broken.err" && break; sleep 0.1; done
broken_base=$(grep -o 'http://[0-9.:]*' "$work/broken.err" | head -1)
[ -n "$broken_base" ] || fail "no serving line for the broken project: $(cat "$work/broken.err")"

start_preview "$work/demo"
trap 'kill "$pid" "$broken_pid" 2>/dev/null; rm -rf "$work"' EXIT

checks=$((checks + 1))
HOME="$work" PREVIEW_NO_BUILD="$broken_base" node "$VORB_SOURCE_DIR/tests/preview_browser.mjs" \
  "$base" "$work/demo" "${PREVIEW_SCREENSHOTS:-}" ||
  fail "browser run (preview log: $(tail -5 "$work/preview.err"))"
for p in "$pid" "$broken_pid"; do
  kill -INT "$p"
  wait "$p"
  rc=$?
  expect_rc 0 "Ctrl-C"
done
finish
