#!/usr/bin/env bash
# Prints the page of 500 inline roots that the layout-shift check and bench/roots_cls.sh load: fifty
# paragraphs of square, cube and nested roots, roots under scripts and in fractions. With --zoomed,
# the same roots once more under an author's zoom of 1.5.
# Usage: tests/roots_page.sh [--zoomed] >page.qmd
set -euo pipefail
roots=('\sqrt{x}' '\sqrt{a+b}' '\sqrt[3]{y}' '\sqrt{1+\sqrt{t}}' 'e^{\sqrt{k}}' '\frac{1}{\sqrt{n}}'
  '\sqrt{x_{i}^{2}}' '\sqrt[n]{\hat{z}}' '\sqrt{\mathbf{v}}' '\sqrt{2}')
printf -- '---\ntitle: Roots\n---\n\n'
for p in $(seq 1 50); do
  printf 'Paragraph %d holds' "$p"
  for r in "${roots[@]}"; do printf ' $%s$ and' "$r"; done
  printf ' its end.\n\n'
done
if [ "${1:-}" = --zoomed ]; then
  printf '::: {#zoomed style="zoom: 1.5"}\nUnder a zoom:'
  for r in "${roots[@]}"; do printf ' $%s$ and' "$r"; done
  printf ' its end.\n:::\n'
fi
