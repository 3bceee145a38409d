#!/usr/bin/env bash
# What a page pays for fonts, in headless Chromium (playwright-core from scripts/setup): three pages
# of one project served by `vorb preview`, without maths, with common maths, and with the same maths
# and one double-struck letter, each loaded with an empty cache (fonts_browser.mjs).
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core
export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/fonts"
printf '[project]\nslug = "fonts"\ntitle = "Fonts"\nkind = "project"\n\n[access]\ntier = "public"\n' \
  >"$work/fonts/vorb.toml"
printf 'project:\n  type: website\nformat: vorb-html\n' >"$work/fonts/_quarto.yml"
printf -- '---\ntitle: Fonts\n---\n\nA page of words alone.\n' >"$work/fonts/index.qmd"
for page in common double-struck; do
  printf -- '---\ntitle: Maths\n---\n\nFor $x_i \\le \\alpha$ we have $\\sum_{i=1}^n x_i^2 \\ge 0$' \
    >"$work/fonts/$page.qmd"
done
printf ' and $\\mathbb{E}[x] = 0$' >>"$work/fonts/double-struck.qmd"
printf '.\n' | tee -a "$work/fonts/common.qmd" >>"$work/fonts/double-struck.qmd"

"$VORB" preview "$work/fonts" --port 0 --no-watch 2>"$work/preview.err" >/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 900); do grep -q "serving" "$work/preview.err" && break; sleep 0.1; done
url=$(grep -o 'http://[0-9.:]*/p/[^ ]*' "$work/preview.err" | head -1)
[ -n "$url" ] || { fail "no serving line: $(cat "$work/preview.err")"; finish; exit 1; }

checks=$((checks + 1))
HOME="$work" node "$VORB_SOURCE_DIR/tests/fonts_browser.mjs" "$url" || fail "font checks in the browser"
finish
