#!/usr/bin/env bash
# The filter's cost beside Pandoc's own JSON round trip, on one large page (about 1 MB of Pandoc
# JSON with prose, formulas, terms, cross-references, callouts and a table). Pandoc runs the filter
# twice per page, so the filter should cost a small fraction of `pandoc -f json -t json` (the goal:
# under one fifth).
#
#   bench/filter_bench.sh [path/to/vorb]     (default: build/vorb)
set -euo pipefail

vorb=${1:-build/vorb}
runs=${RUNS:-7}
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

python3 - "$vorb" "$work/page.json" "$runs" <<'PY'
import subprocess, sys, time
vorb, page, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(page, "rb").read()

def best(cmd):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, input=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, env={"PATH": "/usr/bin:/bin"})
        times.append(time.perf_counter() - start)
    return min(times)

pre = best([vorb, "filter", "pre", "html"])
post = best([vorb, "filter", "post", "html"])
pandoc = best(["pandoc", "-f", "json", "-t", "json"])
print(f"vorb filter pre html   {pre * 1000:8.1f} ms")
print(f"vorb filter post html  {post * 1000:8.1f} ms")
print(f"pandoc -f json -t json {pandoc * 1000:8.1f} ms")
print(f"post / pandoc          {post / pandoc:8.3f}  (goal: under 0.2)")
PY
