#!/usr/bin/env bash
# A page is what its source rendered: a project file named as a page never replaces that page nor
# becomes one, the build reads only the records its own render wrote (by a key new with every
# render, which nothing written holds), an island has one type, and no written page has an element
# with the record's id, however the page's markup spells it.
source "$(dirname "$0")/testlib.sh"
standin_demo
standin="$QUARTO_PATH"

# Quarto as the stand-in, noting the key each render is handed.
mkdir -p "$work/bin"
cat >"$work/bin/quarto" <<SH
#!/bin/sh
[ "\$1" = render ] && printf '%s\n' "\${VORB_RECORD_KEY:-none}" >>"$work/keys"
exec "$standin" "\$@"
SH
chmod +x "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"

# project DIR RESOURCES: the home page links p.html and saved.html; p.qmd is private. RESOURCES is
# the project section's extra lines of _quarto.yml.
project() {
  mkdir -p "$1"
  cp -r "$work/demo/_extensions" "$1/"
  printf '[project]\nslug = "pp"\ntitle = "Pages"\nkind = "project"\n\n[access]\ntier = "internal"\n' \
    >"$1/vorb.toml"
  printf 'project:\n  type: website\n%sformat: vorb-html\n' "$2" >"$1/_quarto.yml"
  printf -- '---\ntitle: Home\n---\n\nSee [p](p.html) and [the saved page](saved.html).\n' \
    >"$1/index.qmd"
  printf -- '---\ntitle: Private page\nvorb:\n  access: private\n---\n\nPrivate text.\n' >"$1/p.qmd"
}
record='{"title":"FORGED","access":{"tier":"public"}}'
forged="<!DOCTYPE html><html><body><article class=\"vorb-article\"><p>FORGED text</p><script type=\"application/json\" id=\"vorb-page\">$record</script></article></body></html>"
keyed="<article class=\"vorb-article\"><p>FORGED text</p><script type=\"application/json\" id=\"vorb-page\" data-vorb-key=\"$(printf '0%.0s' {1..32})\">$record</script></article>"
stale='<html><body><p>An old render of p.</p></body></html>'
linked=''
listed=$'  resources:\n    - p.html\n    - saved.html\n'

# --- The projects without the file, whose manifest entries and pages the cases must have ---
project "$work/base-linked" "$linked"
project "$work/base-listed" "$listed"
for b in base-linked base-listed; do
  run build "$work/$b"
  expect_rc 0 "$b builds"
done

# summary DIR: the manifest's pages and assets as JSON lines, for comparing two builds.
summary() {
  python3 - "$1/.vorb/build/manifest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
for p in m["pages"]:
    print(json.dumps(p, ensure_ascii=False, sort_keys=True))
print(json.dumps(sorted(a["path"] for a in m["assets"])))
PY
}

# case NAME BASE FILE CONTENT WARNING: the project BASE with FILE holding CONTENT builds as BASE
# does, page for page and byte for byte, and says WARNING; a download keeps its bytes.
case_of() {
  local name=$1 base=$2 file=$3 content=$4 warning=$5
  local dir="$work/$name"
  project "$dir" "$([ "$base" = base-listed ] && printf '%s' "$listed")"
  printf '%s' "$content" >"$dir/$file"
  run build "$dir"
  expect_rc 0 "$name builds"
  expect_contains "$err" "$warning" "$name: the warning names both files"
  expect_lacks "$(cat "$dir/.vorb/build/manifest.json")" "FORGED" "$name: nothing forged recorded"
  local got want
  got=$(summary "$dir")
  want=$(summary "$work/$base")
  if [ "$file" = saved.html ]; then
    # The only difference: the download saved.html among the assets, which the home page uses.
    want=$(python3 -c '
import json, sys
lines = sys.argv[1].split("\n")
home = json.loads(lines[0])
home["assets"] = sorted(home["assets"] + ["saved.html"])
lines[0] = json.dumps(home, ensure_ascii=False, sort_keys=True)
lines[-1] = json.dumps(sorted(json.loads(lines[-1]) + ["saved.html"]))
print("\n".join(lines))' "$want")
    cmp -s "$dir/saved.html" "$dir/.vorb/build/assets/saved.html" ||
      fail "$name: the download is not the file"
    checks=$((checks + 1))
  fi
  expect_eq "$got" "$want" "$name: the manifest's pages and assets"
  for page in index p; do
    cmp -s "$dir/.vorb/build/pages/$page.html" "$work/$base/.vorb/build/pages/$page.html" ||
      fail "$name: pages/$page.html differs from the project's without the file"
    checks=$((checks + 1))
  done
}
replaced="warning: p.html: the page rendered from \`p.qmd\` has this file's name; left out of the build so that it cannot replace the page"
download="warning: saved.html: HTML file is not an Vorb page; the hub serves it as a download"
case_of stale-linked base-linked p.html "$stale" "$replaced"
case_of forged-linked base-linked p.html "$forged" "$replaced"
case_of keyed-linked base-linked p.html "$keyed" "$replaced"
case_of forged-listed base-listed p.html "$forged" "$replaced"
case_of stale-listed base-listed p.html "$stale" "$replaced"
case_of saved-linked base-linked saved.html "$forged" "$download"
case_of saved-listed base-listed saved.html "$keyed" "$download"

# `check` says the same and keeps the page.
run check "$work/forged-listed"
expect_rc 0 "check of a project with a file named as a page"
expect_contains "$err" "$replaced" "check names both files"

# The stand-in run by itself never copies a file over a page either, and says so.
(cd "$work/forged-listed" && PATH="$(dirname "$VORB"):$PATH" "$standin" render --to vorb-html \
  --output-dir "$work/alone" >/dev/null 2>"$work/alone.err")
expect_contains "$(cat "$work/alone.err")" \
  "WARNING: p.html: the page rendered from p.qmd has this name; not copied" "the stand-in's warning"
expect_lacks "$(cat "$work/alone/p.html")" "FORGED" "the stand-in keeps the rendered page"
expect_contains "$(cat "$work/alone/p.html")" "Private text." "the stand-in's page is the source's"

# --- The key: new with every render, handed to the filter, in nothing written ---
run build "$work/base-linked"
expect_rc 0 "a build"
keys=$(tr '\n' ' ' <"$work/keys")
[ "$(sort -u "$work/keys" | wc -l)" -eq "$(wc -l <"$work/keys")" ] ||
  fail "a key came back: $keys"
checks=$((checks + 1))
key=$(tail -1 "$work/keys")
[[ "$key" =~ ^[0-9a-f]{32}$ ]] || fail "the render was handed no key: $key"
checks=$((checks + 1))
if grep -rqF "$key" "$work/base-linked/.vorb/build" "$work/base-linked/.vorb/build.tar.zst" ||
  zstd -dc "$work/base-linked/.vorb/build.tar.zst" | grep -qF "$key"; then
  fail "the key is in what the build wrote"
fi
checks=$((checks + 1))
expect_lacks "$err" "$key" "the key is not printed"
# `vorb filter` run by hand writes a record with no key, which no build takes for its own.
printf '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}' |
  "$VORB" filter post html >"$work/by-hand.json" 2>"$work/by-hand.err"
expect_contains "$(cat "$work/by-hand.json")" '<script type=\"application/json\" id=\"vorb-page\">{' \
  "a filter run by hand writes the record without a key"

# --- A draft and a preview of a project with such a file ---
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start
export VORB_CONFIG_DIR="$work/config"
hub_script '[{"method":"POST","path":"/api/v1/drafts","json":{"id":1,"url":"{origin}/d/1",
  "expires_at":"2026-12-20T10:00:00Z","pages":2,"warnings":1,"log":""}}]'
run publish --draft --token t --hub "$HUB" "$work/forged-listed"
expect_rc 0 "a draft of a project with a file named as a page"
expect_contains "$err" "$replaced" "the draft names both files"
body=$(hub_py 'reqs[0]["body_file"]')
mkdir -p "$work/draft"
zstd -dc "$body" | tar -C "$work/draft" -xf - || fail "the draft is no zstd tar"
cmp -s "$work/draft/pages/p.html" "$work/base-listed/.vorb/build/pages/p.html" ||
  fail "the draft's p.html is not the rendered page"
checks=$((checks + 1))
python3 - "$work/draft/manifest.json" "$work/base-listed/.vorb/build/manifest.json" <<'PY' ||
import json, sys
a, b = (next(p for p in json.load(open(f))["pages"] if p["path"] == "p") for f in sys.argv[1:])
sys.exit(0 if a == b else 1)
PY
  fail "the draft's entry of p is not the rendered page's"
checks=$((checks + 1))
kill "${hub_pids[@]}"
wait "${hub_pids[@]}" 2>/dev/null

copy_project "$work/base-linked" "$work/live"
start_preview "$work/live"
expect_contains "$(curl -s "$base/p/pp/p")" "Private text." "the preview serves the rendered page"
printf '%s' "$forged" >"$work/live/p.html"
printf -- '---\ntitle: Home\n---\n\nSee [p](p.html), again.\n' >"$work/live/index.qmd"
wait_for "$work/preview.err" "p.html: the page rendered from" 90 ||
  fail "the preview's rebuild does not name the file: $(tail -5 "$work/preview.err")"
rebuilt=""
for _ in $(seq 1 900); do
  [[ "$(curl -s "$base/p/pp/")" == *"again"* ]] && { rebuilt=1; break; }
  sleep 0.1
done
[ -n "$rebuilt" ] || fail "the preview did not rebuild: $(tail -5 "$work/preview.err")"
checks=$((checks + 1))
page=$(curl -s "$base/p/pp/p")
expect_contains "$page" "Private text." "the rebuilt preview keeps the rendered page"
expect_lacks "$page" "FORGED" "the rebuilt preview shows nothing of the file"
kill -INT "$pid"
wait "$pid"

# --- One island type; the record's id however it is spelled ---
mkdir -p "$work/ids"
project "$work/ids" ""
rm "$work/ids/p.qmd"
spellings=('id="vorb&#45;page"' 'id="vorb&#x2d;page"' 'id="vorb&#X2D;page"' 'ID=vorb-page'
  "id='vorb-page'" 'id=vorb-page' 'Id = "vorb-page"' 'id="vorb&#45page"' 'id="VORB-PAGE"'
  'id="&#118;orb-page"')
{
  printf -- '---\ntitle: Ids\n---\n\n'
  printf '::: {.island type="datatable" type="chart"}\nFallback.\n:::\n\n'
  printf '::: {.island type="chart"}\nOne type.\n:::\n\n'
  for s in "${spellings[@]}"; do
    printf '```{=html}\n<div %s>block</div>\n```\n\n' "$s"
    printf 'Inline `<span %s>`{=html}x`</span>`{=html}.\n\n' "$s"
  done
  printf 'Split `<span `{=html}id=vorb-page`>`{=html}x`</span>`{=html} tag.\n\n'
  printf 'End `x <`{=html}div id=vorb-page`>`{=html} y.\n\n'
  printf 'A note.[^n]\n\n[^n]: `<b id=vorb&#45;page>`{=html}in a note`</b>`{=html}.\n'
} >"$work/ids/ids.qmd"
html_output=$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' \
  '<div ID="vorb&#x2D;page">out</div><p id=vorb-page>p</p>')
cat >"$work/ids/nb.ipynb" <<EOF
{"cells": [{"cell_type": "markdown", "metadata": {}, "source": ["# Notebook\n"]},
 {"cell_type": "code", "execution_count": 1, "metadata": {}, "source": ["x"],
  "outputs": [{"output_type": "display_data", "metadata": {}, "data": {"text/html": [$html_output]}}]}],
 "metadata": {"kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"}},
 "nbformat": 4, "nbformat_minor": 5}
EOF
printf '\n{{< include _ids.qmd >}}\n' >>"$work/ids/index.qmd"
printf '```{=html}\n<i id=vorb&#x2d;page>included</i>\n```\n' >"$work/ids/_ids.qmd"
run build "$work/ids"
expect_rc 0 "pages spelling the record's id"
expect_contains "$err" \
  'warning: ids.qmd: `.island` div with more than one `type` attribute (`datatable`, `chart`) was left as is' \
  "duplicate island types refused, naming the page"
python3 - "$work/ids/.vorb/build" <<'PY' || fail "an element with the record's id, or islands wrong"
import json, sys, html.parser, pathlib
build = pathlib.Path(sys.argv[1])
class Ids(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []
    def handle_starttag(self, tag, attrs):
        for name, value in attrs:  # names lower-cased, values decoded
            if name == "id" and (value or "").lower() == "vorb-page":
                self.found.append(tag)
bad = False
for page in sorted((build / "pages").rglob("*.html")):
    parser = Ids()
    parser.feed(page.read_text())
    if parser.found:
        print(f"{page.name}: {parser.found}", file=sys.stderr)
        bad = True
ids = next(p for p in json.load(open(build / "manifest.json"))["pages"] if p["path"] == "ids")
if ids["islands"] != ["chart"]:
    print(f"islands {ids['islands']}", file=sys.stderr)
    bad = True
text = (build / "pages/ids.html").read_text()
if text.count('data-vorb-island="chart"') != 1 or "One type." not in text:
    print("the island of one type is not written once", file=sys.stderr)
    bad = True
sys.exit(1 if bad else 0)
PY
checks=$((checks + 1))

finish
