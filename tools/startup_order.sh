#!/usr/bin/env bash
# Writes cmake/startup_order.txt: the functions of the program that a start, `vorb --version` and
# the two filter stages on a small page run, in the order they first run. The link places them
# together (lld's --symbol-ordering-file), so that Pandoc's two filter runs per page touch a few
# stretches of code instead of pieces all over the program. Run it again after large changes to
# the filter or the start-up; a name that no longer exists is skipped by the link.
#
#   tools/startup_order.sh [path/to/vorb]     (default: build/vorb; needs valgrind and pandoc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vorb=$(realpath "${1:-$root/build/vorb}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
cat >page.md <<'MD'
---
title: A page
---

## Section {#sec-a}

The [entropy]{.term} of $X \in \mathbb{R}^n$ is $H(X) = -\sum_x p(x) \log p(x)$; see @sec-a,
**bold**, *emphasis*, `code` and [a link](https://example.org).^[A note.]

$$
\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2}
$$

::: {.callout-note}
A callout.
:::

| a | b |
|---|---|
| 1 | $x_1$ |
MD
pandoc -f markdown -t json page.md >page.json
"$vorb" filter pre html <page.json >pre.json
export VORB_MATH='{"macros":[["R","\\mathbb{R}"]],"preamble":""}'
trace() { valgrind --tool=callgrind --demangle=no --callgrind-out-file="$1" "${@:2}" >/dev/null 2>&1; }
trace v.cg "$vorb" --version
trace pre.cg "$vorb" filter pre html <page.json
trace post.cg "$vorb" filter post html <pre.json
# Each trace names a function once, where it is first met; keep the program's own.
nm "$vorb" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | sort -u >defined.txt
cat v.cg pre.cg post.cg | sed -nE 's/^c?fn=\([0-9]+\) (.*)$/\1/p' | awk '!seen[$0]++' |
  grep -Fxf defined.txt >"$root/cmake/startup_order.txt"
echo "wrote $(wc -l <"$root/cmake/startup_order.txt") names to cmake/startup_order.txt"
