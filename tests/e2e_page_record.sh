#!/usr/bin/env bash
# What a page says cannot change what the build records about it, and what a page or Quarto says
# reaches the terminal and the preview's banner whole, escaped and short: forged page records in
# every place a page can hold raw HTML, bytes that are not UTF-8 and format characters in Quarto's
# output, and control characters in file names.
source "$(dirname "$0")/testlib.sh"
standin_demo
standin="$QUARTO_PATH"
rlo=$'\u202e'

# --- Forged page records ---
# Pages that differ from p0 only in the raw HTML they hold must have p0's manifest entry, byte for
# byte, except the members that name the page itself (path, file, source, includes) and the
# digest of its body.
mkdir -p "$work/rec"
cp -r "$work/demo/_extensions" "$work/demo/glossary.yml" "$work/rec/"
printf '[project]\nslug = "rec"\ntitle = "Records"\nkind = "project"\n\n[access]\ntier = "internal"\n' \
  >"$work/rec/vorb.toml"
printf 'project:\n  type: website\nformat: vorb-html\n' >"$work/rec/_quarto.yml"
printf -- '---\ntitle: Home\n---\n\nHome.\n' >"$work/rec/index.qmd"
forged='{"title":"FORGED","access":{"tier":"public"},"islands":["../../evil"],"sections":[{"id":"x","title":"X","level":1}],"terms":["forged"],"refs":["other/page"],"lang":"en","dir":"rtl","extra":1}'
open='<script type="application/json" id="vorb-page">'
block() { printf '\n```{=html}\n%s%s</script>\n```\n' "$open" "$1"; }
printf '%s\n' "$(block "$forged")" >"$work/rec/_forged.qmd"
page() {  # page NAME BODY: the page every case shares, with BODY at the end
  cat >"$work/rec/$1.qmd" <<EOF
---
title: Real title
lang: de
vorb:
  access: private
  grants:
    users: [alice]
---

# Methods {#sec-methods}

Uses [entropy]{.term} and [a link](vorb:other/page).

::: {.island type="datatable"}
Fallback.
:::

Text with a note.[^n]

[^n]: The note.

$2
EOF
}
page p0 ""
page block "$(block "$forged")"
page inline "Inline \`$open$forged</script>\`{=html} raw."
page include '{{< include _forged.qmd >}}'
page invalid "$(block '{"title": 1}')"
page other-fields "$(block '{"title":"FORGED","access":{"tier":"public"},"x":[1,{"y":2}]}')"
page two "$(block "$forged")

Inline \`$open{\"title\":\"SECOND\"}</script>\`{=html} too."
page split "Split \`<script type=\"application/json\" id=\"vorb-\`{=html}\`page\">$forged</script>\`{=html} tag."
page pasted "$(printf '\n```{=html}\n<html><body><p>pasted</p></body></html>\n```\n\nAfter it.')"
page in-note "A second note.[^f]

[^f]: Forged $open$forged</script> in a note."
# A notebook's HTML output, beside the same notebook without it.
notebook() {  # notebook NAME OUTPUTS_JSON
  cat >"$work/rec/$1.ipynb" <<EOF
{"cells": [{"cell_type": "markdown", "metadata": {}, "source": ["# Notebook\n", "\n", "Text.\n"]},
 {"cell_type": "code", "execution_count": 1, "metadata": {}, "source": ["x"], "outputs": $2}],
 "metadata": {"kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"}},
 "nbformat": 4, "nbformat_minor": 5}
EOF
}
notebook nb0 '[]'
html_output=$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "<div>out</div>$open$forged</script>")
notebook nb-forged "[{\"output_type\": \"display_data\", \"metadata\": {}, \"data\": {\"text/html\": [$html_output]}}]"

run build "$work/rec"
expect_rc 0 "forged records build"
expect_lacks "$err" "not an Vorb page" "no page became a download"
python3 - "$work/rec/.vorb/build/manifest.json" <<'PY' || fail "forged records changed the manifest"
import json, sys
pages = {p["path"]: p for p in json.load(open(sys.argv[1]))["pages"]}
def own(entry):
    entry = dict(entry)
    for member in ("path", "file", "source", "includes", "content_hash"):
        entry.pop(member, None)
    return json.dumps(entry, ensure_ascii=False)
def check(baseline, cases):
    want = own(pages[baseline])
    bad = [c for c in cases if c not in pages or own(pages[c]) != want]
    for c in bad:
        print(f"{c}: {own(pages[c]) if c in pages else 'not a page'}\n  want {want}", file=sys.stderr)
    return not bad
ok = check("p0", ["block", "inline", "include", "invalid", "other-fields", "two", "split",
                  "in-note", "pasted"])
ok = check("nb0", ["nb-forged"]) and ok
assert pages["p0"]["title"] == "Real title" and pages["p0"]["access"]["tier"] == "private", pages["p0"]
assert pages["nb0"]["title"] == "Notebook" and pages["nb0"]["access"] == {}, pages["nb0"]
sys.exit(0 if ok else 1)
PY
# The page keeps its own language in what the build serves, and its own glossary terms.
for name in p0 block inline include invalid other-fields two split in-note; do
  expect_eq "$(head -c 15 "$work/rec/.vorb/build/pages/$name.html")" '<div lang="de">' \
    "$name: the page's own language"
done
expect_lacks "$err" '`forged`' "no forged glossary term"
# A pasted document's body tags cut nothing away from the page.
pasted=$(<"$work/rec/.vorb/build/pages/pasted.html")
for part in 'id="sec-methods"' '<p>pasted</p>' 'After it.' 'The note.'; do
  expect_contains "$pasted" "$part" "the pasted document keeps $part"
done
# The forged text is no record in what the build serves either.
expect_eq "$(grep -lF "$open" "$work/rec/.vorb/build/pages/"*.html 2>/dev/null)" "" \
  "no served page holds a record element"

# --- Island names, checked as the filter writes them ---
printf '\n::: {.island type="../../evil"}\nFallback.\n:::\n' >>"$work/rec/p0.qmd"
run build "$work/rec"
expect_rc 0 "an island named by a path"
expect_contains "$err" "warning: p0.qmd: \`.island\` div whose type \`../../evil\` is not an island name" \
  "the filter names the island it leaves"
python3 -c "
import json, sys
p = [p for p in json.load(open(sys.argv[1]))['pages'] if p['path'] == 'p0'][0]
assert p['islands'] == ['datatable'], p['islands']" "$work/rec/.vorb/build/manifest.json" ||
  fail "the island named by a path is not recorded"

# --- Quarto's output: bytes that are not UTF-8, format characters, long lines ---
mkdir -p "$work/bin"
cat >"$work/bin/bad-bytes" <<'SH'
#!/bin/sh
[ "$1" = "--version" ] && { echo 1.8.26; exit 0; }
echo '[1/1] index.qmd' >&2
echo 'line one' >&2
printf 'bad \377 byte\n' >&2
echo 'ERROR: the real cause' >&2
exit 1
SH
chmod +x "$work/bin/bad-bytes"
QUARTO_PATH="$work/bin/bad-bytes" run build "$work/rec"
expect_rc 1 "a render whose output is not UTF-8"
expect_contains "$err" "quarto render failed on index.qmd: line one (--verbose shows all of Quarto's output)
  bad "$'\uFFFD'" byte
  ERROR: the real cause" "the cause after the bad byte, short form"
QUARTO_PATH="$work/bin/bad-bytes" run build "$work/rec" --verbose
expect_rc 1 "--verbose, a render whose output is not UTF-8"
expect_contains "$err" "  bad "$'\uFFFD'" byte
  ERROR: the real cause" "the lines after the bad byte, --verbose"

cat >"$work/bin/format-chars" <<SH
#!/bin/sh
[ "\$1" = "--version" ] && { echo 1.8.26; exit 0; }
echo '[1/1] index.qmd' >&2
printf 'WARNING: careful$rlo\tthere\n' >&2
printf 'why$rlo\342\201\246\n' >&2
printf 'ERROR: cause \342\200\217\342\200\213\033[2J\n' >&2
exit 1
SH
chmod +x "$work/bin/format-chars"
QUARTO_PATH="$work/bin/format-chars" run build "$work/rec" --verbose
expect_rc 1 "a render whose output holds format characters"
expect_contains "$err" 'quarto render failed on index.qmd: why\u202e\u2066' \
  "the reason escaped"
expect_contains "$err" '  WARNING: careful\u202e\x09there' "a --verbose line escaped"
expect_contains "$err" '  ERROR: cause \u200f\u200b' "the cause escaped"
expect_lacks "$err" "$rlo" "no raw override on the terminal"

# --- A page's lang, dir and title with format characters; a lang of 180 KB ---
mkdir -p "$work/msg"
cp -r "$work/rec/_extensions" "$work/rec/vorb.toml" "$work/rec/_quarto.yml" "$work/msg/"
printf -- '---\ntitle: Home\n---\n\nHome.\n' >"$work/msg/index.qmd"
printf -- '---\ntitle: A\nlang: "ar%sEG"\ndir: "rtl\xe2\x81\xa7"\n---\n\n# Evil%s title {#vorb-toc}\n\nText.\n' \
  "$rlo" "$rlo" >"$work/msg/a.qmd"
long=$(head -c 184320 /dev/zero | tr '\0' x)
printf -- '---\ntitle: B\nlang: "%s"\n---\n\nText.\n' "$long" >"$work/msg/b.qmd"
run check "$work/msg"
expect_contains "$err" 'warning: a.qmd: `lang: ar\u202eEG` is not a language tag' "lang escaped"
expect_contains "$err" 'warning: a.qmd: `dir: rtl\u2067` is not a direction' "dir escaped"
expect_contains "$err" 'warning: a.qmd: heading "Evil\u202e title" has the id `vorb-toc`' \
  "title escaped"
expect_contains "$err" "warning: b.qmd: \`lang: $(head -c 60 <<<"$long")"$'\u2026'"\` is not a language tag" \
  "a long lang cut"
expect_lacks "$err" "$rlo" "no raw override from a page on the terminal"
longest=$(awk '{ print length($0) }' <<<"$err" | sort -n | tail -1)
[ "$longest" -lt 400 ] || fail "a warning line of $longest characters"
checks=$((checks + 1))

# --- The preview's banner shows Quarto's words escaped too ---
export QUARTO_PATH="$work/bin/format-chars"
start_preview "$work/msg"
export QUARTO_PATH="$standin"
banner=""
for _ in $(seq 1 600); do
  banner=$(curl -s "$base/")
  [[ "$banner" == *"quarto render failed"* ]] && break
  sleep 0.1
done
expect_contains "$banner" 'why\u202e\u2066' "the banner's reason escaped"
expect_lacks "$banner" "$rlo" "no raw override in the banner"
kill -INT "$pid"
wait "$pid"

# --- Control characters in file names: the file is left out, the rest builds ---
cp "$work/demo/figures/histogram.svg" "$work/rec/tab"$'\t'"name.svg"
cp "$work/demo/figures/histogram.svg" "$work/rec/esc"$'\x1b'"[2J.svg"
run build "$work/rec"
expect_rc 0 "control characters in file names"
expect_contains "$err" 'warning: tab\x09name.svg: file name holds a control character; left out of the build' \
  "a tab in a name"
expect_contains "$err" 'warning: esc\x1b[2J.svg: file name holds a control character; left out of the build' \
  "an ESC in a name"
LC_ALL=C grep -q $'[\x1b\t]' <<<"$err" && fail "a raw control byte on the terminal"
checks=$((checks + 1))

finish
