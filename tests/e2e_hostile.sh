#!/usr/bin/env bash
# `vorb build` and `vorb check` on projects built to hurt them and on interrupted runs: no crash,
# no file from outside the project in the package or the work copy, nothing left behind after a
# signal, and every loss or fault reported in a line a terminal prints safely.
source "$(dirname "$0")/testlib.sh"

standin="$VORB_SOURCE_DIR/tools/quarto/quarto"
export QUARTO_PATH="$standin"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
project() {  # project NAME: a fresh copy of the demo
  rm -rf "$work/$1"
  cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/$1"
  rm -rf "$work/$1/.vorb" "$work/$1/_site" "$work/$1/.quarto"
}
expect_no_crash() {  # after a run that must fail cleanly: status 1, no raw control byte
  expect_rc 1 "$1"
  checks=$((checks + 1))
  ! LC_ALL=C grep -q $'\x1b' <<<"$err" || fail "$1: raw escape byte in: ${err:0:300}"
}

# --- The demo and the templates: none of the checks below warns about an ordinary project ---
project demo
run check "$work/demo" --strict
expect_rc 0 "demo passes check --strict"
for template in note blog thesis; do
  "$VORB" init "$work/t-$template" --template "$template" 2>/dev/null || fail "init $template"
  run check "$work/t-$template" --strict
  expect_rc 0 "template $template passes check --strict"
done

# --- Nesting deep enough to exhaust a recursive reader ---
deep=$(python3 -c "print('['*20000+']'*20000)")
project deep-glossary
printf 'a:\n  definition: %s\n' "$deep" >"$work/deep-glossary/glossary.yml"
run build "$work/deep-glossary"
expect_no_crash "deep glossary.yml"
expect_contains "$err" "error: glossary.yml: nesting deeper than 128 levels at line 2 column " \
  "deep glossary.yml is the glossary's error"
project deep-quarto
printf 'x: %s\n' "$deep" >>"$work/deep-quarto/_quarto.yml"
run build "$work/deep-quarto"
expect_no_crash "deep _quarto.yml"
expect_eq "$(grep -c . <<<"$err")" 1 "deep _quarto.yml: one line"
expect_contains "$err" "error: parsing _quarto.yml: nesting deeper than 128 levels" \
  "deep _quarto.yml is the reader's error"
project deep-island
python3 -c "
n = 100000
print('\n\`\`\`{=html}\n<div class=\"vorb-island\"><script type=\"application/json\">{\"a\":'
      + '[' * n + ']' * n + '}</script></div>\n\`\`\`')" >>"$work/deep-island/index.qmd"
run build "$work/deep-island"
expect_rc 0 "deep island props"
expect_contains "$err" "warning: index.qmd: island props are not a JSON object; replaced with {}" \
  "deep island props are replaced"
no_work_dirs "deep readers"

# --- Links out of the project ---
# The fake Quarto lists the copy it is given, so the test sees what the work copy held.
mkdir -p "$work/bin" "$work/outside/dir"
cat >"$work/bin/listing-quarto" <<SH
#!/bin/sh
[ "\$1" = "render" ] && find . >"$work/copy-listing"
exec "$standin" "\$@"
SH
chmod +x "$work/bin/listing-quarto"
secret="outside-secret-$RANDOM$RANDOM"
echo "$secret" >"$work/outside/secret.txt"
echo "$secret" >"$work/outside/dir/also.txt"
printf 'a:\n  definition: "%s"\n' "$secret" >"$work/outside/glossary.yml"
printf '\\newcommand{\\Secret}{%s}\n' "$secret" >"$work/outside/macros.tex"
project links
ln -s "$work/outside/secret.txt" "$work/links/notes.txt"
ln -s "$work/outside/dir" "$work/links/data"
ln -s figures "$work/links/pictures"  # stays inside: followed as before
printf '\n[notes](notes.txt), [also](data/also.txt), ![chart](pictures/histogram.svg)\n' \
  >>"$work/links/index.qmd"
QUARTO_PATH="$work/bin/listing-quarto" run build "$work/links"
expect_rc 0 "links out of the project"
expect_contains "$err" "warning: notes.txt: symbolic link leads outside the project; not followed" \
  "file link named"
expect_contains "$err" "warning: data: symbolic link leads outside the project; not followed" \
  "directory link named"
expect_eq "$(grep -c 'symbolic link' <<<"$err")" 2 "one warning per link"
expect_lacks "$(cat "$work/copy-listing")" "notes.txt" "no outside file in the work copy"
expect_lacks "$(cat "$work/copy-listing")" "./data" "no outside directory in the work copy"
expect_contains "$(cat "$work/copy-listing")" "./pictures/histogram.svg" "inside link copied"
unpacked="$work/links-unpacked"
mkdir -p "$unpacked" && tar --zstd -xf "$work/links/.vorb/build.tar.zst" -C "$unpacked"
checks=$((checks + 1))
! grep -rq "$secret" "$unpacked" || fail "outside content in the package"
expect_contains "$(find "$unpacked" -name '*.svg')" "histogram.svg" "inside link's file packed"
# Settings files that lead out of the project are not read from there.
project links-settings
rm "$work/links-settings/glossary.yml"
ln -s "$work/outside/glossary.yml" "$work/links-settings/glossary.yml"
ln -s "$work/outside/macros.tex" "$work/links-settings/macros.tex"
printf 'macros_file = "macros.tex"\n' >>"$work/links-settings/vorb.toml"
run check "$work/links-settings"
expect_rc 1 "settings files out of the project"
expect_contains "$err" "warning: glossary.yml: symbolic link leads outside the project" \
  "glossary link named"
expect_contains "$err" 'error: vorb.toml: math.macros_file `macros.tex`: path leaves the project' \
  "macros file judged on the project"
expect_lacks "$err" "$secret" "no outside content quoted"
project links-quarto
mv "$work/links-quarto/_quarto.yml" "$work/outside/_quarto.yml"
ln -s "$work/outside/_quarto.yml" "$work/links-quarto/_quarto.yml"
run build "$work/links-quarto"
expect_no_crash "_quarto.yml out of the project"
expect_eq "$err" \
  "error: reading _quarto.yml: symbolic link leads outside the project; not followed" \
  "_quarto.yml link refused"
no_work_dirs "links"

# --- Names and messages ---
project names
printf -- '---\ntitle: Cafe\n---\n\nText.\n' >"$work/names/caf"$'\xe9'".qmd"
ln -s "$work/outside/secret.txt" "$work/names/evil"$'\x1b'"[2J"
run build "$work/names"
expect_rc 0 "odd names"
expect_contains "$err" 'warning: caf\xe9.qmd: file name is not valid UTF-8; left out of the build' \
  "page with a name that is not UTF-8 reported"
expect_contains "$err" 'warning: evil\x1b[2J: file name holds a control character; left out' \
  "escape byte escaped"
checks=$((checks + 1))
! LC_ALL=C grep -q $'\x1b' <<<"$err" || fail "raw escape byte printed"
# The filter's own warnings quote the page escaped too.
filter_err=$(printf 'See $\\KL{}\x1b[2J$ here.\n' | pandoc -f markdown -t json |
  "$VORB" filter pre html | "$VORB" filter post html 2>&1 >/dev/null)
expect_eq "$filter_err" 'vorb-filter: unknown maths command `\KL` in `\KL{}\x1b[2J`' \
  "filter warning escaped"
# Writing the output names the step and --out's path.
touch "$work/not-a-dir"
run build "$work/names" --out "$work/not-a-dir/out"
expect_no_crash "unwritable --out"
expect_contains "$err" "error: writing the build to $work/not-a-dir/out/build: " \
  "unwritable --out named"
expect_contains "$err" "Not a directory" "unwritable --out reason"
no_work_dirs "names"

# --- A page the sanitiser refuses is named ---
project refused
printf -- '---\ntitle: Refused\n---\n\n```{=html}\n<select><svg></svg></select>\n```\n' \
  >"$work/refused/refused.qmd"
run build "$work/refused"
expect_no_crash "refused page"
expect_contains "$err" \
  "error: refused.qmd: could not post-process page: cannot parse <svg> inside <select>" \
  "refused page named"
[ ! -e "$work/refused/.vorb/build.tar.zst" ] || fail "refused page packed"

# --- A page access setting that cannot be read fails the build ---
project access
printf -- '---\ntitle: Typo\nvorb:\n  access: privat\n---\n\nText.\n' >"$work/access/typo.qmd"
for ci in "" --ci; do
  run build "$work/access" $ci
  expect_no_crash "access typo $ci"
  expect_contains "$err" \
    'error: typo.qmd: `vorb.access: privat` is not a tier (public, internal or private)' \
    "access typo names page and value $ci"
  [ ! -e "$work/access/.vorb/build.tar.zst" ] || fail "access typo packed $ci"
done

# --- Maths the converter does not know fails check --strict ---
project maths
printf -- '---\ntitle: Maths\n---\n\nSee $\\mathbbb{R}$ and $\\Foo + \\Foo + \\Bar$.\n\n$$\na +\n\\frac{1}{\n$$\n' \
  >"$work/maths/maths.qmd"
run check "$work/maths"
expect_rc 0 "unknown maths without --strict"
expect_contains "$err" 'warning: maths.qmd: unknown maths command `\mathbbb` in `\mathbbb{R}`' \
  "unknown command named"
expect_eq "$(grep -c 'unknown maths command `\\Foo`' <<<"$err")" 1 "each command once per formula"
expect_contains "$err" 'unknown maths command `\Bar` in `\Foo + \Foo + \Bar`' "second command"
expect_contains "$err" 'warning: maths.qmd: could not convert maths ` a + \frac{1}{ `: missing ' \
  "multi-line formula on one line with its reason"
# Our one warning for the formula that fails; it stays Pandoc's maths, so Pandoc's own converter
# tries it next and may add a line of its own.
expect_eq "$(grep -c 'could not convert maths ` a + \\frac{1}{' <<<"$err")" 1 \
  "one warning of ours for the formula that fails"
run check "$work/maths" --strict
expect_rc 1 "unknown maths with --strict"
expect_contains "$(tail -n 1 <<<"$err")" "error: 4 pages, 0 errors, " "strict verdict"

# --- Signals ---
# A fake Quarto that starts a child and waits; the interrupt must stop both.
cat >"$work/bin/slow-quarto" <<SH
#!/bin/sh
if [ "\$1" = "--version" ]; then echo 1.8.26; exit 0; fi
sleep 300 &
echo "\$\$ \$!" >"$work/slow-pids.tmp" && mv "$work/slow-pids.tmp" "$work/slow-pids"
wait
SH
chmod +x "$work/bin/slow-quarto"
project slow
for case in "build INT 130" "build TERM 143" "check TERM 143" "check INT 130"; do
  read -r command sig want <<<"$case"
  rm -f "$work/slow-pids"
  QUARTO_PATH="$work/bin/slow-quarto" "$VORB" "$command" "$work/slow" >"$work/out" 2>"$work/err" &
  pid=$!
  wait_for_file "$work/slow-pids" || fail "$case: the fake Quarto never started"
  kill -"$sig" "$pid"
  wait "$pid" 2>/dev/null
  rc=$?
  err=$(<"$work/err")
  expect_rc "$want" "$case"
  expect_eq "$err" "error: build interrupted" "$case: one line"
  no_work_dirs "$case"
  read -r quarto_pid child_pid <"$work/slow-pids"
  checks=$((checks + 1))
  ended "$quarto_pid" "$child_pid" || fail "$case: Quarto's process group still runs"
done
[ ! -e "$work/slow/.vorb/build.tar.zst" ] || fail "an interrupted build wrote a package"

# Interrupted while packing: the temporary package goes too. Killed while packing: the next build
# removes what the killed one left, and so a temporary named after a process that runs but is no
# build (its id reused): only a build holding the output directory's lock could own one.
project big
head -c 4000000 /dev/urandom >"$work/big/big.csv"
printf '\n[data](big.csv)\n' >>"$work/big/index.qmd"
for sig in INT KILL; do
  rm -rf "$work/big/.vorb"
  signal_while_packing "$work/big/.vorb" "$sig" "$work/big"
  if [ "$sig" = INT ]; then
    expect_rc 130 "interrupted while packing"
    [ ! -e "$work/big/.vorb/.build.tar.zst.vorb-$pid" ] || fail "temporary package left after SIGINT"
    [ ! -e "$work/big/.vorb/build.tar.zst" ] || fail "a package after SIGINT"
    no_work_dirs "interrupted while packing"
  else
    expect_rc 137 "killed while packing"
    checks=$((checks + 1))
    [ -e "$work/big/.vorb/.build.tar.zst.vorb-$pid" ] || fail "the kill left no temporary package"
    killed=$pid
  fi
done
sleep 300 &
alive=$!
touch "$work/big/.vorb/.build.tar.zst.vorb-$alive"
rm "$work/big/big.csv"
run build "$work/big"
expect_rc 0 "build after a kill"
[ ! -e "$work/big/.vorb/.build.tar.zst.vorb-$killed" ] || fail "stale temporary package kept"
[ ! -e "$work/big/.vorb/.build.tar.zst.vorb-$alive" ] || fail "temporary named after a reused id kept"
kill "$alive"
no_work_dirs "the build after a kill removes the killed one's work directory"

finish
