#!/usr/bin/env bash
# The filter between two real pandoc runs, the way Quarto's Lua filters call it:
#   pandoc -f markdown -t json | vorb filter pre html | vorb filter post html | pandoc -f json -t html --wrap=none
set -uo pipefail

: "${VORB:?path of the vorb binary}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
unset VORB_MATH
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_eq NAME ACTUAL EXPECTED
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") >&2
  fi
}

to_json() { pandoc -f markdown -t json; }

# Prints the page record of a post-stage document (the last block), read back as JSON.
record_of() {
  python3 -c '
import json, sys
doc = json.load(sys.stdin)
last = doc["blocks"][-1]
assert last["t"] == "RawBlock" and last["c"][0] == "html", last
text = last["c"][1]
head = "<script type=\"application/json\" id=\"vorb-page\">"
assert text.startswith(head) and text.endswith("</script>"), text
print(json.dumps(json.loads(text[len(head):-len("</script>")]), ensure_ascii=False))
'
}

# Sorted, formatting-free JSON, for tree comparisons.
canonical() { python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))'; }

# --- Formats other than HTML come back byte for byte, JSON or not. ---
printf '\\documentclass{article}\n\x01 not JSON' > latex.in
"$VORB" filter pre latex < latex.in > latex.out 2> latex.err
expect_eq "latex: exit status" "$?" 0
cmp -s latex.in latex.out || fail "latex: output differs from input"
expect_eq "latex: stderr" "$(cat latex.err)" ""
for format in htm HTML revealjs; do
  printf 'x' | "$VORB" filter post "$format" > other.out
  expect_eq "$format: unchanged" "$(cat other.out)" "x"
done

# --- A document without callouts, maths or terms keeps its tree through pre. ---
cat > plain.md <<'MD'
---
title: Plain
author: [A, B]
---
# Intro {#intro}

Some *text* with a [link](https://example.org) and a note.^[Footnote.]

| a | b |
|---|---|
| 1 | 2 |

::: {.note}
Not a callout.
:::
MD
to_json < plain.md > plain.json
"$VORB" filter pre html < plain.json > plain.pre
expect_eq "plain: pre keeps the tree" "$(canonical < plain.pre)" "$(canonical < plain.json)"
"$VORB" filter pre html5 < plain.json | pandoc -f json -t html --wrap=none > /dev/null ||
  fail "plain: pandoc refuses the pre stage's output"

# --- Callouts are wrapped wherever they are; the first matching class decides. ---
cat > callouts.md <<'MD'
Text.[^1]

[^1]: A note.

    ::: {.callout-warning}
    In a footnote.
    :::

+--------------------------+
| cell                     |
+==========================+
| ::: {.callout-tip}       |
| In a cell.               |
| :::                      |
+--------------------------+

:::: {.callout-note}
Outer.

::: {.callout-caution .callout-note}
Inner.
:::
::::
MD
to_json < callouts.md | "$VORB" filter pre html > callouts.pre
kinds=$(python3 -c '
import json, sys
kinds = []
def walk(x):
    if isinstance(x, dict):
        if x.get("t") == "Div":
            attr, blocks = x["c"]
            if attr[1] == ["vorb-callout"]:
                inner = blocks[0]["c"][0]
                assert len(blocks) == 1 and attr[0] == "" and len(attr[2]) == 1, x
                kinds.append(dict(attr[2])["kind"] + ":" + ",".join(inner[1]))
        for v in x.values(): walk(v)
    elif isinstance(x, list):
        for v in x: walk(v)
walk(json.load(sys.stdin)["blocks"])
print(" ".join(kinds))
' < callouts.pre)
expect_eq "callouts: markers" "$kinds" \
  "warning:callout-warning tip:callout-tip note:callout-note caution:callout-caution,callout-note"
"$VORB" filter post html < callouts.pre | pandoc -f json -t html --wrap=none > callouts.html
grep -q 'class="markdown-alert markdown-alert-caution"' callouts.html ||
  fail "callouts: no caution alert in the HTML"
grep -q '<div class="markdown-alert-title">' callouts.html || fail "callouts: no alert title"

# --- Front matter gives the page record and exactly one warning. ---
cat > front.md <<'MD'
---
title: "  Results & Methods  "
author:
  - Alice
  - name: Bob
    email: bob@example.org
  - email: nobody@example.org
date: 2026-01-02
categories: [alpha, beta]
tags: [beta, gamma]
order: "2"
description: 'A \</script> test'
vorb:
  access: Secret
  grants:
    teams: [lab/core]
---
# Results {#sec-results}

See @fig-plot and [the intro](vorb:group/intro#setup); a [term]{.term}.

::: {#fig-plot}
Plot.
:::
MD
to_json < front.md | "$VORB" filter pre html | "$VORB" filter post html > front.post 2> front.err
expect_eq "front: exit status" "$?" 0
expect_eq "front: warnings" "$(cat front.err)" \
  'vorb-filter: error: `vorb.access: Secret` is not a tier (public, internal or private)'
expect_eq "front: record" "$(record_of < front.post)" \
  '{"title": "Results & Methods", "authors": ["Alice", "Bob"], "date": "2026-01-02", "tags": ["alpha", "beta", "gamma"], "description": "A </script> test", "order": 2.0, "access": {"grants": {"teams": ["lab/core"]}}, "sections": [{"id": "sec-results", "title": "Results", "level": 1}], "crossrefs": [{"id": "fig-plot", "kind": "fig", "text": ""}], "terms": ["term"], "refs": ["group/intro#setup"], "islands": []}'
pandoc -f json -t html --wrap=none < front.post > front.html
tail -n 1 front.html > front.last
grep -q '^<script type="application/json" id="vorb-page">{"title":"Results \\u0026 Methods",' front.last ||
  fail "front: the record element is not the last block or is not escaped: $(cat front.last)"
grep -q 'A \\u003c/script\\u003e test' front.last || fail "front: </script> not escaped"
expect_eq "front: one closing script tag" "$(grep -o '</script>' front.last | wc -l)" 1
grep -q 'data-vorb-ref="group/intro#setup"' front.html || fail "front: no reference span"
grep -q 'data-vorb-term="term"' front.html || fail "front: no term span"

# --- Maths: MathML with the project's macros; numbered equations; a bad VORB_MATH. ---
cat > maths.md <<'MD'
Inline $\R^n$ and display:

$$\norm{x}$$

[$$E = mc^2 \qquad(1)$$]{#eq-energy}
MD
to_json < maths.md > maths.json
VORB_MATH='{"macros":[["R","\\mathbb{R}"],["norm","\\lVert #1 \\rVert"]],"preamble":""}' \
  "$VORB" filter post html < maths.json > maths.post 2> maths.err
expect_eq "maths: warnings" "$(cat maths.err)" ""
pandoc -f json -t html --wrap=none < maths.post > maths.html
grep -q '<math>.*ℝ' maths.html || fail "maths: inline formula without the macro: $(cat maths.html)"
grep -q '<span class="vorb-display-math"><math display="block">.*‖' maths.html ||
  fail "maths: display formula without the macro"
grep -q '<span id="eq-energy" class="vorb-equation"><span class="vorb-display-math"><math display="block">' maths.html ||
  fail "maths: no equation span"
grep -q '<span class="vorb-equation-number">(1)</span>' maths.html || fail "maths: no equation number"
expect_eq "maths: equation target" "$(record_of < maths.post | python3 -c 'import json,sys; print(json.load(sys.stdin)["crossrefs"])')" \
  "[{'id': 'eq-energy', 'kind': 'eq', 'text': ''}]"

VORB_MATH='{"macros": [' "$VORB" filter post html < maths.json > bad.post 2> bad.err
expect_eq "bad VORB_MATH: exit status" "$?" 0
expect_eq "bad VORB_MATH: one warning" "$(wc -l < bad.err)" 1
grep -q '^vorb-filter: VORB_MATH: .*; continuing without project macros$' bad.err ||
  fail "bad VORB_MATH: warning text: $(cat bad.err)"
record_of < bad.post > /dev/null || fail "bad VORB_MATH: no page record"

# --- Input that cannot be filtered: exit 1, one error line, nothing on stdout. ---
check_refused() {  # NAME EXPECTED-ERROR-PREFIX, input on stdin
  "$VORB" filter "${3:-post}" html > refused.out 2> refused.err
  expect_eq "$1: exit status" "$?" 1
  expect_eq "$1: stdout" "$(wc -c < refused.out)" 0
  expect_eq "$1: one line" "$(wc -l < refused.err)" 1
  case "$(cat refused.err)" in
    "$2"*) ;;
    *) fail "$1: error text: $(cat refused.err)" ;;
  esac
}
printf '{"pandoc-api-version":[1,22],"meta":{},"blocks":[{"t":"Str","c":"\xff"}]}' |
  check_refused "invalid UTF-8" "error: reading Pandoc JSON from stdin: "
printf '\xc3' | check_refused "invalid UTF-8 in latex" "error: reading Pandoc JSON from stdin: " pre
printf '' | check_refused "empty input" "error: reading the Pandoc document: not valid JSON"
printf '{"pandoc-api-version":[1,17],"meta":{},"blocks":[]}' |
  check_refused "old API" "error: reading the Pandoc document: unsupported pandoc-api-version 1.17"

# --- A closed stdout is a write error, not a silent death by SIGPIPE. ---
python3 - "$VORB" plain.json <<'PY' || fail "closed stdout"
import subprocess, sys
vorb, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read() * 1
p = subprocess.Popen([vorb, "filter", "pre", "html"], stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
p.stdout.close()
_, err = p.communicate(data)
assert p.returncode == 1, p.returncode
assert err.decode().startswith("error: writing Pandoc JSON to stdout: "), err
PY

# --- A large page (its input read across the switch to the prepared heap) comes back whole. ---
python3 - "$VORB" <<'PY' || fail "large page round trip"
import json, subprocess, sys
blocks = [{"t": "Para", "c": [{"t": "Str", "c": f"w\u00e9rd{i}-" + "x" * (i % 97)}, {"t": "Space"},
                              {"t": "Code", "c": [["", [], []], f"c{i}"]}]} for i in range(20000)]
doc = {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": blocks}
data = json.dumps(doc).encode()
assert len(data) > 2 << 20, len(data)
out = subprocess.run([sys.argv[1], "filter", "pre", "html"], input=data, capture_output=True)
assert out.returncode == 0, out.stderr
assert json.loads(out.stdout) == doc
PY

# Pandoc starts the filter twice per page: it must not load the libraries only other commands use
# (the HTTP client and server, the archive reader, the Markdown renderer, OpenSSL).
echo '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}' >empty.json
LD_DEBUG=files "$VORB" filter pre html <empty.json >/dev/null 2>loaded.txt
expect_eq "filter start-up loads only what it needs" \
  "$(grep -oE 'file=[^ ]*(curl|archive|httplib|md4c|crypto|ssl)[^ ]*' loaded.txt)" ""
grep -q 'file=libc\.so' loaded.txt || fail "LD_DEBUG listed no loaded file"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all filter checks passed"
