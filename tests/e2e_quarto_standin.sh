#!/usr/bin/env bash
# What authors write, through `vorb build` with the Quarto stand-in and the real pandoc: callout
# titles, numbered sections, figures, tables, equations and theorems, cross-references within a
# page and to another page, fig-alt, and the warning for a reference that resolves nowhere.
source "$(dirname "$0")/testlib.sh"

standin="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# --- A thesis project with two pages of our own ---
project="$work/thesis"
"$VORB" init "$project" --template thesis 2>/dev/null || fail "init thesis"
cp "$VORB_SOURCE_DIR/examples/demo/figures/histogram.svg" "$project/chapters/plot.svg"
cat >"$project/chapters/a.qmd" <<'QMD'
---
title: Analysis
---

## Setting {#sec-setting}

See @fig-plot, @tbl-methods, @eq-energy, @thm-line, @lem-bound, @def-mean, @fig-pair and
@sec-results;
the other page has @fig-other.

![A plot of the samples](plot.svg){#fig-plot fig-alt="Histogram of 500 samples"}

| Method | Cost |
|--------|------|
| exact  | high |

: Methods used {#tbl-methods}

$$ E = mc^2 $$ {#eq-energy}

::: {#thm-line}
## Line
Every line is straight.
:::

::: {#lem-bound}
The bound holds.
:::

::: {#def-mean}
The mean is the average.
:::

::: {#fig-pair}
![](plot.svg){fig-alt="Two histograms"}

Two plots side by side
:::

::: {.callout-tip title="Numerical stability"}
Subtract the maximum first.
:::

::: {.callout-note}
## Before you start
Read the setting.
:::

## Results {#sec-results}

### Detail {#sec-detail}

## Appendix {.unnumbered}
QMD
cat >"$project/chapters/b.qmd" <<'QMD'
---
title: Other
---

## Other plot

![Another plot](plot.svg){#fig-other}

As @fig-plot showed, and as @eq-nothere does not.
QMD

QUARTO_PATH="$standin" run build "$project"
expect_rc 0 "thesis build"
# Exactly one warning, the unresolved reference; no citation processor complaint.
expect_eq "$(grep -c '^warning:' <<<"$err")" 1 "one warning"
expect_contains "$err" "warning: chapters/b.qmd: Unable to resolve crossref @eq-nothere" \
  "unresolved reference warning"
expect_lacks "$err" "Citeproc" "no citation warning"

pages="$project/.vorb/build/pages"
a=$(tr '\n' ' ' <"$pages/chapters/a.html")
b=$(tr '\n' ' ' <"$pages/chapters/b.html")
for needle in \
  '<div class="markdown-alert-title"> Numerical stability </div>' \
  '<div class="markdown-alert-title"> Before you start </div>' \
  '<figcaption>Figure 1: A plot of the samples</figcaption>' \
  'alt="Histogram of 500 samples"' \
  '<caption>Table 1: Methods used</caption>' \
  '<span class="theorem-title"><strong>Theorem 1 (Line)</strong></span> Every line' \
  '<span class="theorem-title"><strong>Lemma 1</strong></span> The bound' \
  '<span class="theorem-title"><strong>Definition 1</strong></span> The mean' \
  '<span class="vorb-equation-number">(1)</span>' \
  '<a href="#fig-plot" class="quarto-xref">Figure 1</a>' \
  '<a href="#tbl-methods" class="quarto-xref">Table 1</a>' \
  '<a href="#eq-energy" class="quarto-xref">Equation 1</a>' \
  '<a href="#thm-line" class="quarto-xref">Theorem 1</a>' \
  '<a href="#sec-results" class="quarto-xref">Section 2</a>' \
  '<a href="#fig-pair" class="quarto-xref">Figure 2</a>' \
  '<figcaption> Figure 2: Two plots side by side </figcaption>' \
  '<span class="header-section-number">2.1</span> Detail' \
  'href="b.html#fig-other" class="quarto-xref">Figure 1</a>'; do
  expect_contains "$a" "$needle" "analysis page: $needle"
done
expect_lacks "$a" "{#tbl-methods}" "table label is not printed"
expect_lacks "$a" "?)" "no citation placeholders"
expect_contains "$b" '<a href="a.html#fig-plot" class="quarto-xref">Figure 1</a>' "cross-page link"
expect_contains "$b" '<strong>?@eq-nothere</strong>' "unresolved reference in the text"

# The page records: numbered sections (the template's chapters too) and the targets with the
# text of the first link to each.
/usr/bin/python3 - "$project/.vorb/build/manifest.json" <<'PY' || fail "page records"
import json, sys
pages = {p["file"]: p for p in json.load(open(sys.argv[1]))["pages"]}
a = pages["chapters/a.html"]
assert a["crossrefs"] == [
    {"id": "fig-plot", "kind": "fig", "text": "Figure 1"},
    {"id": "tbl-methods", "kind": "tbl", "text": "Table 1"},
    {"id": "eq-energy", "kind": "eq", "text": "Equation 1"},
    {"id": "thm-line", "kind": "thm", "text": "Theorem 1"},
    {"id": "lem-bound", "kind": "lem", "text": "Lemma 1"},
    {"id": "def-mean", "kind": "def", "text": "Definition 1"},
    {"id": "fig-pair", "kind": "fig", "text": "Figure 2"},
], a["crossrefs"]
assert [(s["id"], s["title"], s.get("number")) for s in a["sections"]] == [
    ("sec-setting", "Setting", "1"), ("sec-results", "Results", "2"),
    ("sec-detail", "Detail", "2.1"), ("appendix", "Appendix", None)], a["sections"]
for chapter in ("01-introduction", "02-methods", "03-results"):
    sections = pages[f"chapters/{chapter}.html"]["sections"]
    assert sections == [{"id": "overview", "title": "Overview", "level": 2, "number": "1"}], sections
assert "number" not in pages["index.html"]["sections"][0], "the abstract is unnumbered"
assert pages["chapters/b.html"]["crossrefs"] == [{"id": "fig-other", "kind": "fig", "text": ""}]
PY

# A build after one page changed numbers that page again, and the others keep their numbers: a
# figure put before fig-other makes it Figure 2, also where the unchanged page refers to it.
sed -i 's|^## Other plot$|&\n\n![A first plot](plot.svg){#fig-first}|' "$project/chapters/b.qmd"
QUARTO_PATH="$standin" run build "$project"
expect_rc 0 "thesis build after a change"
a=$(tr '\n' ' ' <"$pages/chapters/a.html")
b=$(tr '\n' ' ' <"$pages/chapters/b.html")
expect_contains "$a" 'href="b.html#fig-other" class="quarto-xref">Figure 2</a>' "the changed page's new number"
expect_contains "$a" '<a href="#fig-pair" class="quarto-xref">Figure 2</a>' "the unchanged page's own numbers"
expect_contains "$b" '<a href="a.html#fig-plot" class="quarto-xref">Figure 1</a>' "cross-page link after the change"

# --- The demo: its page records hold what they held before, and no warning ---
cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
QUARTO_PATH="$standin" run build "$work/demo"
expect_rc 0 "demo build"
expect_lacks "$err" "warning:" "the demo builds without warnings"
/usr/bin/python3 - "$work/demo/.vorb/build/manifest.json" <<'PY' || fail "demo page records"
import json, sys
pages = {p["file"]: (p["crossrefs"], p["sections"]) for p in json.load(open(sys.argv[1]))["pages"]}
assert pages == {
    "index.html": ([{"id": "fig-hist", "kind": "fig", "text": "Figure 1"}], []),
    "methods/index.html": ([{"id": "eq-entropy", "kind": "eq", "text": "Equation 1"}],
                           [{"id": "estimating-entropy", "title": "Estimating entropy", "level": 2}]),
    "methods/sampling.html": ([], []),
}, pages
PY

# --- number-sections set on one page alone numbers that page only ---
notes="$work/notes"
"$VORB" init "$notes" --template note 2>/dev/null || fail "init note"
printf -- '---\ntitle: One\nnumber-sections: true\n---\n\n## First\n\n## Second {#sec-second}\n\nSee @sec-second.\n' \
  >"$notes/numbered.qmd"
printf -- '---\ntitle: Two\n---\n\n## Plain {#sec-plain}\n\nSee @sec-plain.\n' >"$notes/plain.qmd"
QUARTO_PATH="$standin" run build "$notes"
expect_rc 0 "notes build"
numbered=$(tr '\n' ' ' <"$notes/.vorb/build/pages/numbered.html")
plain=$(tr '\n' ' ' <"$notes/.vorb/build/pages/plain.html")
expect_contains "$numbered" '<a href="#sec-second" class="quarto-xref">Section 2</a>' "page setting"
expect_lacks "$plain" "header-section-number" "other pages stay unnumbered"
expect_contains "$plain" '<a href="#sec-plain" class="quarto-xref">Plain</a>' \
  "an unnumbered section is referred to by its title"

# --- project.resources: the files it names are copied into the output, so an island finds them;
# a title with quotation marks and markup characters comes out as written ---
mkdir -p "$notes/data/raw"
printf 'a,b\n1,2\n' >"$notes/data/runs.csv"
printf 'x\n' >"$notes/data/raw/big.csv"
printf 'x\n' >"$notes/data/notes.txt"
sed -i 's|^  type: website$|&\n  resources:\n    - "data/**/*.csv"\n    - "!data/raw/"|' \
  "$notes/_quarto.yml"
cat >"$notes/island.qmd" <<'QMD'
---
title: 'Methods "m" <&>'
---

::: {.island type="datatable" src="data/runs.csv"}
The table of runs.
:::
QMD
QUARTO_PATH="$standin" run build "$notes"
expect_rc 0 "notes build with resources"
expect_lacks "$err" "isn't in the build" "the island's data file is in the build"
[ -f "$notes/.vorb/build/assets/data/runs.csv" ] || fail "data/runs.csv is an asset"
[ ! -e "$notes/.vorb/build/assets/data/raw/big.csv" ] || fail "an excluded resource is not copied"
[ ! -e "$notes/.vorb/build/assets/data/notes.txt" ] || fail "an unlisted file is not copied"
/usr/bin/python3 - "$notes/.vorb/build/manifest.json" <<'PY' || fail "island page record"
import json, sys
pages = {p["file"]: p for p in json.load(open(sys.argv[1]))["pages"]}
page = pages["island.html"]
assert page["title"] == "Methods \u201cm\u201d <&>", page["title"]
assert page["assets"] == ["data/runs.csv"], page["assets"]
PY

# --- A page's language: figures, tables, theorems and the references to them are labelled in the
# page's language (the project's `lang`, or the page's own), Quarto's `language` keys override the
# words, and the fragment of a page in a language of its own is written in one `div` that carries
# its `lang` and `dir`; the manifest has no member for them ---
langs="$work/langs"
"$VORB" init "$langs" --template note 2>/dev/null || fail "init langs"
printf '\nlang: ja\n' >>"$langs/_quarto.yml"
cp "$VORB_SOURCE_DIR/examples/demo/figures/histogram.svg" "$langs/plot.svg"
cat >"$langs/ja.qmd" <<'QMD'
---
title: 表
---

@fig-a と @tbl-b と @thm-c を参照。

![表](plot.svg){#fig-a}

| a | b |
|---|---|
| 1 | 2 |

: 値 {#tbl-b}

::: {#thm-c}
定理の本文。
:::
QMD
cat >"$langs/de.qmd" <<'QMD'
---
title: Deutsch
lang: de-CH
language:
  crossref-fig-prefix: Abb.
---

Siehe @fig-d.

![Ein Bild](plot.svg){#fig-d}
QMD
printf -- '---\ntitle: عربي\nlang: ar\n---\n\nنص عربي.\n' >"$langs/ar.qmd"
printf -- '---\ntitle: Left\nlang: ar\ndir: ltr\n---\n\nText.\n' >"$langs/ar-ltr.qmd"
printf -- '---\ntitle: Bad\nlang: "en US"\ndir: up\n---\n\nText.\n' >"$langs/bad.qmd"
QUARTO_PATH="$standin" run build "$langs"
expect_rc 0 "languages build"
expect_contains "$err" 'warning: bad.qmd: `lang: en US` is not a language tag' "bad lang"
expect_contains "$err" 'warning: bad.qmd: `dir: up` is not a direction (ltr, rtl or auto)' \
  "bad dir"
out="$langs/.vorb/build/pages"
ja=$(tr '\n' ' ' <"$out/ja.html")
de=$(tr '\n' ' ' <"$out/de.html")
for needle in '<div lang="ja">' '<a href="#fig-a" class="quarto-xref">図 1</a>' \
  '<a href="#tbl-b" class="quarto-xref">表 1</a>' '<a href="#thm-c" class="quarto-xref">定理 1</a>' \
  '<figcaption>図 1: 表</figcaption>' '<caption>表 1: 値</caption>' '<strong>定理 1</strong>'; do
  expect_contains "$ja" "$needle" "Japanese page: $needle"
done
expect_lacks "$ja" "Figure" "no English label on the Japanese page"
for needle in '<div lang="de-CH">' '<a href="#fig-d" class="quarto-xref">Abb. 1</a>' \
  '<figcaption>Abbildung 1: Ein Bild</figcaption>'; do
  expect_contains "$de" "$needle" "German page: $needle"
done
expect_eq "$(head -c 27 "$out/ar.html")" '<div lang="ar" dir="rtl"><p' "Arabic page"
expect_eq "$(head -c 27 "$out/ar-ltr.html")" '<div lang="ar" dir="ltr"><p' "an author's dir"
expect_eq "$(head -c 3 "$out/bad.html")" '<p>' "a page with a bad tag has the site's language"
expect_lacks "$(cat "$langs/.vorb/build/manifest.json")" '"lang"' "the manifest is as before"

finish
