#!/usr/bin/env bash
# What authors write reaches readers: a formula the converter cannot read is typeset by Pandoc's
# own converter, a heading's formula keeps its TeX in the section title, authors' ids and the
# build's tooltip ids stay on the served page, anchors and image maps keep their names, and a heading
# id that the site's own page uses is reported by `check` and left out of "On this page". Built with
# the Quarto stand-in and the real pandoc, served by `vorb preview`.
source "$(dirname "$0")/testlib.sh"

export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
project="$work/ids"
mkdir -p "$TMPDIR" "$project"
printf '[project]\nslug = "ids"\ntitle = "Ids"\nkind = "project"\n\n[access]\ntier = "public"\n' \
  >"$project/vorb.toml"
printf 'project:\n  type: website\nformat: vorb-html\n' >"$project/_quarto.yml"
printf 'entropy:\n  term: Entropy\n  definition: The expected surprise.\n' >"$project/glossary.yml"
cat >"$project/index.qmd" <<'QMD'
---
title: Ids
---

Nested powers $x^2^3$ and the [entropy]{.term}.

## Callouts and $\alpha$-divergences

Text.

## Vorb install

Run it.

## Main

<a name="title">An anchor</a> and a map: <map name="open"><area href="#vorb-install" alt="Install"></map>

See [the install](#vorb-install).
QMD

# --- build: MathML for the formula, TeX in the section title ---
run build "$project"
expect_rc 0 "build"
build="$project/.vorb/build"
/usr/bin/python3 - "$build" <<'PY' || fail "built page and manifest"
import json, re, sys
build = sys.argv[1]
manifest = json.load(open(build + "/manifest.json"))
page = manifest["pages"][0]
html = open(build + "/pages/" + page["file"]).read()
# Pandoc's converter typesets the formula ours refused: MathML, no TeX shown in dollar signs.
m = re.search(r'<math[^>]*>(?:(?!</math>).)*<annotation encoding="application/x-tex">x\^2\^3</annotation>', html, re.S)
assert m and "<msup>" in m.group(0), html
assert "$x^2^3$" not in html, html
titles = {s["id"]: s["title"] for s in page["sections"]}
assert titles["callouts-and-alpha-divergences"] == "Callouts and \\alpha-divergences", titles
assert titles["vorb-install"] == "Vorb install", titles
PY

# --- check (after the build installed the extension): one warning for the formula, one for the
# heading whose id the site uses ---
run check "$project"
expect_rc 0 "check passes (warnings only)"
expect_contains "$err" "could not convert maths \`x^2^3\`" "the formula's warning"
expect_eq "$(grep -c 'x^2^3' <<<"$err")" 1 "one line names the formula"
expect_contains "$err" "index.qmd" "the warning names the page"
expect_contains "$err" 'heading "Main" has the id `main`, which the site uses for its own page elements, so the served page drops it; give the heading another id by writing {#an-id} after its text' \
  "check names the heading and the id"
expect_lacks "$err" "vorb-install\`" "an author's vorb- id is no problem"
expect_contains "$err" "0 errors, 2 warnings" "check counts both warnings"

# --- the served page: ids kept, names kept, "On this page" links only to what is there ---
start_preview "$project"
curl -sf "$base/p/ids/" >"$work/served.html" || fail "the root page is not served"
checks=$((checks + 1))
/usr/bin/python3 - "$work/served.html" <<'PY' || fail "served page"
import re, sys
html = open(sys.argv[1]).read()
ids = re.findall(r'\sid="([^"]*)"', html)
assert "vorb-install" in ids, ids
assert "vorb-term-1" in ids, ids
for described in re.findall(r'aria-describedby="([^"]*)"', html):
    assert described in ids, described
assert ids.count("main") == 1, ids  # the site's own main, not the heading's section
assert '<a name="title">' in html and '<map name="open">' in html, html
contents = re.findall(r'<nav aria-label="On this page" class="vorb-toc">.*?</nav>', html, re.S)
assert len(contents) == 2, html  # the phone drawer and the rail
for nav in contents:
    links = re.findall(r'href="#([^"]*)"', nav)
    assert links == ["callouts-and-alpha-divergences", "vorb-install"], links
    assert "Callouts and \\alpha-divergences" in nav, nav
PY
finish
