#!/usr/bin/env bash
# A sheet of formulas typical of research notes (bench/maths_sheet.tex, or SHEET) rendered by vorb
# and by KaTeX side by side in headless Chromium at 2x, as screenshots of a few rows each to look at
# (ZOOM=N: one close-up per formula at N times, see maths_sheet.mjs):
#   bash bench/maths_sheet.sh [OUT_DIR]     (VORB=path/to/vorb, default build/vorb)
# KaTeX comes from npm, installed into the build tree on first use.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
vorb="${VORB:-$root/build/vorb}"
build="$(cd "$(dirname "$vorb")" && pwd)"
out="$(mkdir -p "${1:-$build/maths-sheet}" && cd "${1:-$build/maths-sheet}" && pwd)"
node_dir="$build/bench-node"
if [ ! -d "$node_dir/node_modules/katex" ]; then
  mkdir -p "$node_dir"
  npm install --silent --no-audit --no-fund --prefix "$node_dir" katex@0.19 >&2
fi
cmake --build "$build" --target vorb_site >/dev/null  # the maths font files
node "$here/maths_sheet.mjs" "${SHEET:-$here/maths_sheet.tex}" "$(cd "$(dirname "$vorb")" && pwd)/$(basename "$vorb")" \
  "$build" "$node_dir/node_modules" "$out"
