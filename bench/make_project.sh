#!/usr/bin/env bash
# Writes the benchmarks' generated project: PAGES notes of three sections each (a term, inline and
# display maths with a project macro, a link to the next note), a glossary, vorb.toml and the
# vorb-html extension written by VORB.
#   bench/make_project.sh DIR PAGES VORB
set -euo pipefail
if [ $# -ne 3 ]; then  # `make bench` runs every script here without arguments
  echo "make_project.sh: a helper of build_bench.sh and build_share.sh" \
    "(make_project.sh DIR PAGES VORB)" >&2
  exit 0
fi
proj=$1
pages=$2
vorb=$3
mkdir -p "$proj/notes"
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
"$vorb" sync-extension "$proj" >/dev/null 2>&1
