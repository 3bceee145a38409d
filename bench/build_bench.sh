#!/usr/bin/env bash
# `vorb build` on a generated project of 200 pages, beside the same pandoc runs alone (the Quarto
# stand-in with a pass-through filter) and the same render with vorb's filter, in one hyperfine run:
#   pandoc alone            - the renderer's own cost
#   render with vorb filter - adds the two filter stages per page
#   vorb build              - adds the copy, reading, page passes, manifest and package
# and then vorb's own share of the build (medians).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
VORB=$(realpath "${VORB:-$root/build/vorb}")
standin="$root/tools/quarto/quarto"
pages=${PAGES:-200}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

proj="$tmp/project"
mkdir -p "$proj/notes" "$tmp/passthrough" "$tmp/vorbbin"
printf 'project:\n  type: website\n' >"$proj/_quarto.yml"
printf '[project]\nslug = "bench"\ntitle = "Bench"\n\n[math]\nmacros = { R = %s }\n' "'\\mathbb{R}'" \
  >"$proj/vorb.toml"
printf 'entropy:\n  term: Entropy\n  definition: The expected surprise, $H(X)$.\n' >"$proj/glossary.yml"
for i in $(seq 1 "$pages"); do
  {
    printf -- '---\ntitle: "Note %d"\norder: %d\n---\n\n' "$i" "$i"
    for s in 1 2 3; do
      printf '## Section %d\n\nThe [entropy]{.term} of $X \\in \\R^%d$ is $H(X) = -\\sum_x p(x) \\log p(x)$.\n' "$s" "$s"
      printf 'See [the next note](note-%d.qmd) and **bold** text with a [link](https://example.org).\n\n' "$(( i % pages + 1 ))"
      printf '$$\n\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}\n$$\n\n' 
    done
  } >"$proj/notes/note-$i.qmd"
done
printf -- '---\ntitle: Bench\n---\n\nIndex.\n' >"$proj/index.qmd"
"$VORB" sync-extension "$proj" >/dev/null 2>&1
printf '#!/bin/sh\nexec cat\n' >"$tmp/passthrough/vorb"
chmod +x "$tmp/passthrough/vorb"
ln -s "$VORB" "$tmp/vorbbin/vorb"

hyperfine --warmup 1 --runs "${RUNS:-3}" --export-json "$tmp/times.json" \
  -n "pandoc alone (stand-in, pass-through filter)" \
  "cd '$proj' && PATH='$tmp/passthrough':\$PATH '$standin' render --to vorb-html --output-dir '$tmp/site-a' --no-clean" \
  -n "render with vorb filter" \
  "cd '$proj' && PATH='$tmp/vorbbin':\$PATH '$standin' render --to vorb-html --output-dir '$tmp/site-b' --no-clean" \
  -n "vorb build" \
  "QUARTO_PATH='$standin' '$VORB' build '$proj' --out '$tmp/out'"
# The program's own share of the build: what `vorb build` adds to the renderer's own cost.
python3 - "$tmp/times.json" "$pages" <<'PY'
import json, sys
alone, filtered, build = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
pages = int(sys.argv[2])
print(f"vorb's own share of the build: {(build - alone) / build:.1%} "
      f"({(build - alone) / pages * 1000:.1f} ms a page: filter {(filtered - alone) / pages * 1000:.1f}, "
      f"after the render {(build - filtered) / pages * 1000:.1f})")
PY
