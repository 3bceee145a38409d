#!/usr/bin/env bash
# The pages as readers use them, in headless Chromium with axe-core (both from scripts/setup): the
# demo and one project of each template, light and dark, desktop and phone, have no serious or
# critical accessibility violation, and the keyboard reaches everything it can see and nothing it
# cannot (a11y_browser.mjs). A11Y_SCREENSHOTS=DIR also keeps screenshots of the demo's article.
source "$(dirname "$0")/testlib.sh"

need_node_modules playwright-core axe-core
standin_demo
# A display formula and a five-column table wider than a phone, for the scrolling checks, a
# table without caption, formulas on boxes of their own colour (a theorem, a callout), and
# headings for the contents links to follow; code blocks without a language, one with a line
# wider than any window and one that fits.
cat >>"$work/demo/methods/index.qmd" <<'QMD'

```
estimates = [plug_in(histogram(samples, bins=b), correction="miller-madow") for b in (8, 16, 32, 64, 128, 256, 512, 1024)]  # one estimate per bin count, from the coarsest to the finest
```

```
n = 1000
```

$$
F(x_1, x_2, x_3, x_4, x_5, x_6) = \int_0^1 \int_0^1 \int_0^1 \left( x_1^2 + x_2^2 + x_3^2 + x_4^2 + x_5^2 + x_6^2 \right) \, dx_1 \, dx_2 \, dx_3
$$

::: {#thm-bound}
## A bound
$$
\sum_{i=1}^{n} x_i^2 \ge 0
$$
:::

::: {.callout-note}
$$
\sum_{i=1}^{n} y_i^2 \ge 0
$$
:::

| Estimator | Bias | Variance | Samples | Seconds |
|-----------|------|----------|---------|---------|
| plug-in histogram estimate | 0.0123456 | 0.000123456 | 1000000 | 12.345 |
| nearest-neighbour estimate | 0.0012345 | 0.001234567 | 1000000 | 123.45 |

: Estimators compared on a million samples {#tbl-estimators}

| n | H |
|---|---|
| 2 | 1 |

## Callouts and $\alpha$-divergences

A heading with a formula, whose contents entry shows its TeX.

## Vorb install

An author's id that begins like the site's own, kept.

## Main

An id the site's page uses itself: the heading keeps no id and has no contents entry.
QMD
# The thesis is titled by its folder's long name, which the contents button's bar must shorten.
thesis=estimators-of-entropy-and-mutual-information-from-few-samples
for template in note blog thesis; do
  folder=$template
  [ "$template" = thesis ] && folder=$thesis
  run init --template "$template" "$work/$folder"
  expect_rc 0 "init --template $template"
done

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
for project in demo note blog $thesis; do
  "$VORB" preview "$work/$project" --port 0 2>"$work/$project.err" >/dev/null &
  pids+=($!)
done
urls=()
for project in demo note blog $thesis; do
  for _ in $(seq 1 900); do grep -q "serving" "$work/$project.err" && break; sleep 0.1; done
  url=$(grep -o 'http://[0-9.:]*/p/[^ ]*' "$work/$project.err" | head -1)
  [ -n "$url" ] || { fail "$project: no serving line: $(cat "$work/$project.err")"; finish; exit 1; }
  urls+=("$url")
done

checks=$((checks + 1))
shots=()
[ -n "${A11Y_SCREENSHOTS:-}" ] && shots=(--shots "$A11Y_SCREENSHOTS")
HOME="$work" node "$VORB_SOURCE_DIR/tests/a11y_browser.mjs" "${shots[@]}" "${urls[@]}" ||
  fail "accessibility checks in the browser"
finish
