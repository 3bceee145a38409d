#!/usr/bin/env bash
# The filter's cost beside Pandoc's own JSON round trip, on one large page (about 1 MB of Pandoc
# JSON with prose, formulas, terms, cross-references, callouts and a table). Pandoc runs the filter
# twice per page, so each stage should cost a small fraction of `pandoc -f json -t json` (the goal:
# a tenth). The three commands run interleaved, PAIRS times (bench/paired_runs.py); prints each
# stage's median ratio to Pandoc and the range over the pairs.
#
#   bench/filter_bench.sh [path/to/vorb]     (default: build/vorb; PAIRS=15)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
vorb=${1:-build/vorb}
pairs=${PAIRS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/page.md" <<'PY'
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
pandoc -f markdown -t json "$work/page.md" | "$vorb" filter pre html > "$work/page.json"
echo "page: $(wc -c < "$work/page.json") bytes of Pandoc JSON" >&2

echo "filter beside pandoc's JSON round trip, on that page:"
python3 "$here/paired_runs.py" --rounds "$pairs" --per-round 1 --stdin "$work/page.json" \
  --peer "pandoc -f json -t json" --cmd "$vorb filter pre html" --cmd "$vorb filter post html"
