#!/usr/bin/env bash
# The filter's cost beside Pandoc's own JSON round trip, on one large page (about 1 MB of Pandoc
# JSON with prose, formulas, terms, cross-references, callouts and a table). Pandoc runs the filter
# twice per page, so each stage should cost a small fraction of `pandoc -f json -t json` (the goal:
# a tenth). Each stage is set beside the round trip on the very input that stage gets in a render,
# as Pandoc writes it: the pre stage on Pandoc's JSON of the page as read, the post stage on
# Pandoc's JSON of the page after the pre stage and the cross-reference filter. Both commands of a
# pair read the same bytes and run ROUNDS times, alternating (bench/paired_runs.py); prints each
# stage's median CPU ratio to Pandoc (process start-up included on both sides) and the range.
#
# With PREVIOUS=path/to/an/older/vorb, each stage is also set beside the older build's, in runs
# paired the same way.
#
#   bench/filter_bench.sh [path/to/vorb]     (default: build/vorb; ROUNDS=9; PREVIOUS unset)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
vorb=$(realpath "${1:-${VORB:-build/vorb}}")
[ -x "$vorb" ] || { echo "filter_bench.sh: $vorb is not built (make build)" >&2; exit 1; }
rounds=${ROUNDS:-${PAIRS:-9}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$vorb" "$work/bin/vorb"
cd "$work"  # a project of one page: the filter reads the project's settings from here
printf '[project]\nslug = "bench"\ntitle = "Bench"\n' >vorb.toml
printf 'project:\n  type: website\n' >_quarto.yml
"$vorb" sync-extension . >/dev/null 2>&1

python3 - page.md <<'PY'
import sys
parts = ["---\ntitle: A long page\nauthor: [A, B]\ncategories: [x]\n---\n"]
for i in range(260):
    parts.append(f"""
## Section {i} {{#sec-s{i}}}

Gradient descent minimises $f(x) = \\sum_{{k=1}}^n (x_k - \\mu)^2$ step by step; see
@fig-f{i} and [the notes](vorb:group/notes#s{i}). A [Term {i % 7}]{{.term}} with *emphasis*,
**strong text**, `code` and a footnote.^[Footnote {i} with $\\alpha_{i}$.]

[$$\\int_0^1 x^{i % 5} \\, dx = \\frac{{1}}{{{i % 5 + 1}}} \\qquad({i})$$]{{#eq-e{i}}}

::: {{.callout-note}}
Remember $e^{{i\\pi}} + 1 = 0$ and the other identities of section {i}.
:::

::: {{#fig-f{i}}}
A figure caption for figure {i}.
:::

| a | b | c |
|---|---|---|
| {i} | $x_{i}$ | text |
""")
open(sys.argv[1], "w").write("".join(parts))
PY
pandoc -f markdown -t json page.md >pre.json
PATH="$work/bin:$PATH" pandoc -f markdown -t json --lua-filter _extensions/vorb/vorb-pre.lua \
  --lua-filter "$root/tools/quarto/crossref.lua" page.md >post.json
for stage in pre post; do
  echo "vorb filter $stage beside pandoc's JSON round trip, on the $(wc -c <"$stage.json")" \
    "bytes of Pandoc JSON it gets in a render:"
  python3 "$here/paired_runs.py" --rounds "$rounds" --stdin "$stage.json" \
    --label "pandoc -f json -t json" --label "vorb filter $stage html" \
    --peer "pandoc -f json -t json" --cmd "$vorb filter $stage html"
  if [ -n "${PREVIOUS:-}" ]; then
    previous=$(realpath "$PREVIOUS")
    echo "vorb filter $stage beside the previous build's ($previous), on the same input:"
    python3 "$here/paired_runs.py" --rounds "$rounds" --stdin "$stage.json" \
      --label "previous vorb filter $stage html" --label "vorb filter $stage html" \
      --peer "$previous filter $stage html" --cmd "$vorb filter $stage html"
  fi
done
