#!/usr/bin/env bash
# `vorb build` and `vorb check` end to end: the demo project through the Quarto stand-in and the real
# pandoc, fake Quartos for the failure paths, and the package checked with zstd, tar and b3sum.
source "$(dirname "$0")/testlib.sh"

standin="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# --- The demo through the stand-in ---
copy_project "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
QUARTO_PATH="$standin" run build "$work/demo" --git-sha abc123
expect_rc 0 "demo build"
package="$work/demo/.vorb/build.tar.zst"
summary=$(tail -n 1 <<<"$err")
if [[ "$summary" =~ ^✓\ built\ ([0-9]+)\ pages\ and\ ([0-9]+)\ assets\ →\ (.*)\ \((blake3:[0-9a-f]{8})\)$ ]]; then
  expect_eq "${BASH_REMATCH[3]}" "$package" "summary names the package"
  expect_eq "${BASH_REMATCH[4]}" "blake3:$(b3sum --no-names "$package" | cut -c1-8)" "digest prefix is b3sum's"
  expect_eq "${BASH_REMATCH[1]}" 3 "demo page count"
else
  fail "demo summary line: $summary"
fi
tar --zstd -tf "$package" >"$work/listing" || fail "tar cannot read the package"
expect_contains "$(cat "$work/listing")" "manifest.json" "package lists the manifest"
expect_contains "$(cat "$work/listing")" "pages/index.html" "package lists the root page"
manifest="$work/demo/.vorb/build/manifest.json"
"$VORB" schema manifest >"$work/manifest.schema.json"
/usr/bin/python3 - "$work/manifest.schema.json" "$manifest" "$work/demo/.vorb/build" <<'PY' || fail "manifest check"
import json, subprocess, sys
from jsonschema import Draft202012Validator
schema = json.load(open(sys.argv[1]))
manifest = json.load(open(sys.argv[2]))
Draft202012Validator(schema).validate(manifest)
assert manifest["git_sha"] == "abc123", manifest.get("git_sha")
for page in manifest["pages"]:
    digest = subprocess.run(["b3sum", "--no-names", sys.argv[3] + "/pages/" + page["file"]],
                            capture_output=True, text=True, check=True).stdout.strip()
    assert page["content_hash"] == "blake3:" + digest, page["file"]
PY
no_work_dirs "demo build"

# --out elsewhere leaves nothing in the project but the build lock; outside Git no commit is
# recorded.
copy_project "$VORB_SOURCE_DIR/examples/demo" "$work/demo2"
QUARTO_PATH="$standin" run build "$work/demo2" --out "$work/out2"
expect_rc 0 "build with --out"
expect_eq "$(ls -A "$work/demo2/.vorb")" "lock" "--out leaves only the lock in the project"
[ -f "$work/out2/build.tar.zst" ] || fail "--out has no package"
expect_lacks "$(cat "$work/out2/build/manifest.json")" '"git_sha"' "no commit outside Git"

# --- A project without vorb.toml: a warning, but --ci refuses it ---
copy_project "$VORB_SOURCE_DIR/examples/demo" "$work/bare"
rm "$work/bare/vorb.toml"
QUARTO_PATH="$standin" run build "$work/bare"
expect_rc 0 "build without vorb.toml"
expect_contains "$err" "warning:" "defaults warning"
rm -rf "$work/bare/.vorb"
QUARTO_PATH="$standin" run build "$work/bare" --ci
expect_rc 1 "--ci without vorb.toml"
[ ! -e "$work/bare/.vorb/build.tar.zst" ] || fail "--ci wrote a package"
printf '[project]\nslug = "Bad Slug"\n' >"$work/bare/vorb.toml"
QUARTO_PATH="$standin" run build "$work/bare"
expect_rc 1 "broken vorb.toml"
expect_contains "$err" "error: vorb.toml: " "broken vorb.toml text"

# --- No Quarto anywhere ---
QUARTO_PATH= PATH="$work/empty-path" run build "$work/demo"
expect_rc 1 "no quarto"
expect_eq "$err" 'error: Quarto is not installed: run `vorb self update` to install the bundled Quarto, or install it from https://quarto.org/docs/get-started/' "no quarto message"

# --- A fake Quarto that warns and errs but exits 0 ---
mkdir -p "$work/fake"
cat >"$work/fake/quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
printf '<article class="vorb-article">\n<p>hi</p>\n<script type="application/json" id="vorb-page" data-vorb-key="'"$VORB_RECORD_KEY"'">{"title":"Index"}</script>\n</article>\n' >"$out/index.html"
printf '<article class="vorb-article">\n<p>b</p>\n<script type="application/json" id="vorb-page" data-vorb-key="'"$VORB_RECORD_KEY"'">{"title":"B"}</script>\n</article>\n' >"$out/b.html"
echo "WARNING: before any page" >&2
echo "[1/2] index.qmd" >&2
printf '\033[31mERROR: index broke\033[0m\n' >&2
echo "WARNING (main.lua:1): index warns" >&2
echo "[2/2] b.qmd" >&2
echo "vorb-filter: unknown term" >&2
echo "ERROR: b broke" >&2
SH
chmod +x "$work/fake/quarto"
# A minimal project with its extension, so that only the renderer's diagnostics show.
mkdir -p "$work/faked"
printf 'project:\n  type: website\n' >"$work/faked/_quarto.yml"
printf '[project]\nslug = "faked"\ntitle = "Faked"\n' >"$work/faked/vorb.toml"
printf -- '---\ntitle: Index\n---\n' >"$work/faked/index.qmd"
printf -- '---\ntitle: B\n---\n' >"$work/faked/b.qmd"
"$VORB" sync-extension "$work/faked" 2>/dev/null || fail "sync-extension"
QUARTO_PATH="$work/fake/quarto" run build "$work/faked"
expect_rc 1 "build with error diagnostics"
expected="warning: before any page
error: b.qmd: b broke
warning: b.qmd: unknown term
error: index.qmd: index broke
warning: index.qmd: index warns
error: build failed"
expect_eq "$(grep -E '^(error|warning):' <<<"$err")" "$expected" "diagnostics sorted, then build failed"
[ ! -e "$work/faked/.vorb/build.tar.zst" ] || fail "a failed build wrote a package"
no_work_dirs "failed build"
# check counts what the build printed and fails on errors, with or without --strict.
rm -rf "$work/faked/.vorb"
for strict in "" --strict; do
  QUARTO_PATH="$work/fake/quarto" run check "$work/faked" $strict
  expect_rc 1 "check with error diagnostics $strict"
  expect_eq "$(tail -n 1 <<<"$err")" "error: 2 pages, 2 errors, 3 warnings" "check summary $strict"
done
expect_eq "$(ls -A "$work/faked/.vorb")" "lock" "check leaves only the lock behind"

# A repeated warning prints once but counts twice; one error and one warning read in the singular.
fake_lines() {  # fake_lines LINE...: a fake Quarto that renders two pages and prints the lines
  sed -n '1,/^printf .*b.html/p' "$work/fake/quarto" >"$work/fake/quarto.new"
  for line in "$@"; do printf 'echo "%s" >&2\n' "$line" >>"$work/fake/quarto.new"; done
  mv "$work/fake/quarto.new" "$work/fake/quarto"
  chmod +x "$work/fake/quarto"
}
fake_lines "WARNING: same" "WARNING: same"
QUARTO_PATH="$work/fake/quarto" run check "$work/faked"
expect_rc 0 "check with a repeated warning"
expect_eq "$(grep -c '^warning: same$' <<<"$err")" 1 "a repeated warning prints once"
expect_eq "$(tail -n 1 <<<"$err")" "✓ 2 pages, 0 errors, 2 warnings" "a repeated warning counts twice"
QUARTO_PATH="$work/fake/quarto" run check "$work/faked" --strict
expect_rc 1 "check --strict with a repeated warning"
fake_lines "ERROR: one" "WARNING: one"
QUARTO_PATH="$work/fake/quarto" run check "$work/faked"
expect_rc 1 "check with one error"
expect_eq "$(tail -n 1 <<<"$err")" "error: 2 pages, 1 error, 1 warning" "singular summary"
no_work_dirs "check"

# --- A fake Quarto that fails after 100 lines ---
cat >"$work/fake/quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
i=1; while [ $i -le 100 ]; do echo "line $i" >&2; i=$((i+1)); done
exit 1
SH
QUARTO_PATH="$work/fake/quarto" run build "$work/faked"
expect_rc 1 "failed render"
expect_eq "$err" "error: quarto render failed: line 1 (--verbose shows all of Quarto's output)
  line 98
  line 99
  line 100" "failed render reports its first line and the last lines under it"
QUARTO_PATH="$work/fake/quarto" run build "$work/faked" --verbose
expect_rc 1 "failed render, verbose"
expected=""
for i in $(seq 1 100); do expected+="  line $i"$'\n'; done
expected+="error: quarto render failed: line 1"
expect_eq "$err" "$expected" "failed render shows all of Quarto's lines with --verbose"

# --- check ---
copy_project "$VORB_SOURCE_DIR/examples/demo" "$work/checked"
cat >>"$work/checked/index.qmd" <<'MD'

See [the missing page](missing.qmd), ![](figures/histogram.svg), [zeta]{.term} and
[a page of ours that is not there](vorb:demo/nope).
MD
QUARTO_PATH="$standin" run check "$work/checked"
expect_contains "$err" "zeta" "unknown glossary term reported"
expect_contains "$err" "missing.qmd" "broken link reported"
expect_contains "$err" "alt" "missing alt text reported"
expect_contains "$err" 'warning: index.qmd: `vorb:demo/nope`: no page `nope` in this project' \
  "link into this project checked"
expect_rc 0 "check with warnings only"
expect_contains "$(tail -n 1 <<<"$err")" "✓ 3 pages, 0 errors," "check summary"
QUARTO_PATH="$standin" run check "$work/checked" --strict
expect_rc 1 "check --strict with warnings"
expect_contains "$(tail -n 1 <<<"$err")" "error: 3 pages, 0 errors," "strict summary"
[ ! -e "$work/checked/.vorb/build" ] || fail "check left a build behind"
no_work_dirs "check"

finish
