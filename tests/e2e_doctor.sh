#!/usr/bin/env bash
# `vorb doctor`: the Quarto, PATH, project, settings, extension and language checks, each line's
# text, and exit 1 only after an error line. PATH is a directory of fake tools made per case.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

STANDIN="$VORB_SOURCE_DIR/tools/quarto/quarto"
export VORB_HOME="$work/home"  # no managed Quarto unless a case installs one
mkdir -p "$VORB_HOME"
unset QUARTO_STANDIN_VERSION

# A PATH directory holding fake executables of the given names.
tools() {
  local dir="$work/bin-$RANDOM$RANDOM"
  mkdir -p "$dir"
  for name in "$@"; do
    printf '#!/bin/sh\nexit 0\n' > "$dir/$name"
    chmod +x "$dir/$name"
  done
  echo "$dir"
}
# Runs doctor with PATH set to $1 and the remaining arguments; sets $out and $rc.
doctor() {
  local path=$1
  shift
  rc=0
  out=$(PATH="$path" "$VORB" doctor "$@" 2>&1 >/dev/null) || rc=$?
}
expect() { [ "$out" = "$1" ] || fail "$2: got
$out"; }

no_vorb_note='note: `vorb` is not on PATH: `vorb preview` and `vorb build` still work, but running `quarto render` by hand will not'
quarto_ok="✓ quarto 1.8.26 ($STANDIN)"

"$VORB" init "$work/p" >/dev/null 2>&1 || fail "init"
export QUARTO_PATH="$STANDIN"

# ---- A fresh project ----
doctor "$(tools vorb)" "$work/p"
expect "note: vorb 0.1.1
$quarto_ok
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "fresh project"
[ $rc = 0 ] || fail "fresh project exit $rc"

# Without vorb on PATH: the note after the Quarto line.
doctor "$(tools)" "$work/p"
expect "note: vorb 0.1.1
$quarto_ok
$no_vorb_note
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "no vorb on PATH"
[ $rc = 0 ] || fail "no vorb exit $rc"

# ---- Quarto versions ----
QUARTO_STANDIN_VERSION=1.7.32 doctor "$(tools vorb)" "$work/p"
expect "note: vorb 0.1.1
error: quarto 1.7.32 is too old; install 1.8 or newer from https://quarto.org/docs/get-started/
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "too old"
[ $rc = 1 ] || fail "too old exit $rc"

QUARTO_STANDIN_VERSION=1.10.1 doctor "$(tools vorb)" "$work/p"
expect "note: vorb 0.1.1
✓ quarto 1.10.1 ($STANDIN)
note: the hub builds with Quarto 1.8.26; \`vorb self update --quarto\` installs it next to vorb
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "newer Quarto"
[ $rc = 0 ] || fail "newer exit $rc"

QUARTO_PATH="$work/missing-quarto" doctor "$(tools vorb)" "$work/p"
expect "note: vorb 0.1.1
error: running $work/missing-quarto: No such file or directory
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "missing QUARTO_PATH"
[ $rc = 1 ] || fail "missing QUARTO_PATH exit $rc"

# No Quarto anywhere.
rc=0
out=$(env -u QUARTO_PATH PATH="$(tools vorb)" "$VORB" doctor "$work/p" 2>&1 >/dev/null) || rc=$?
expect "note: vorb 0.1.1
error: Quarto is not installed: run \`vorb self update\` to install the bundled Quarto, or install it from https://quarto.org/docs/get-started/
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "no Quarto"
[ $rc = 1 ] || fail "no Quarto exit $rc"

# The managed copy, found directly or named by QUARTO_PATH.
mkdir -p "$VORB_HOME/quarto/bin"
cp "$STANDIN" "$VORB_HOME/quarto/bin/quarto"
for q in "" "$VORB_HOME/quarto/bin/quarto"; do
  rc=0
  out=$(QUARTO_PATH="$q" PATH="$(tools vorb)" "$VORB" doctor "$work/p" 2>&1 >/dev/null) || rc=$?
  expect "note: vorb 0.1.1
✓ quarto 1.8.26 (bundled with vorb)
✓ vorb.toml: p
✓ vorb-html extension 0.1.1" "managed Quarto (QUARTO_PATH=$q)"
  [ $rc = 0 ] || fail "managed exit $rc"
done
rm -rf "$VORB_HOME/quarto"

# ---- Not a project ----
mkdir "$work/empty"
doctor "$(tools vorb)" "$work/empty"
expect "note: vorb 0.1.1
$quarto_ok
note: no _quarto.yml here; run \`vorb init\` to start a project" "no project"
[ $rc = 0 ] || fail "no project exit $rc"
out=$(cd "$work/empty" && PATH="$(tools vorb)" "$VORB" doctor 2>&1 | tail -1)
expect "note: no _quarto.yml here; run \`vorb init\` to start a project" "default directory"

# ---- Settings and extension ----
cp -r "$work/p" "$work/q"
rm "$work/q/vorb.toml"
printf 'version: 0.1.0\n' > "$work/q/_extensions/vorb/_extension.yml"
doctor "$(tools vorb)" "$work/q"
expect "note: vorb 0.1.1
$quarto_ok
warning: no vorb.toml; run \`vorb init\` to add one
warning: vorb-html extension 0.1.0 differs from this vorb (0.1.1); run \`vorb sync-extension\`" \
  "missing settings, old extension"
[ $rc = 0 ] || fail "warnings exit $rc"

printf '[project]\nslug = "Bad_Slug"\ntitle = "T"\n' > "$work/q/vorb.toml"
rm -r "$work/q/_extensions"
doctor "$(tools vorb)" "$work/q"
expect "note: vorb 0.1.1
$quarto_ok
error: vorb.toml: project.slug \`Bad_Slug\` must be lowercase letters, digits and hyphens
warning: vorb-html extension missing; run \`vorb sync-extension\`" "invalid settings"
[ $rc = 1 ] || fail "invalid settings exit $rc"

# ---- Languages ----
tail_after_extension() { printf '%s\n' "$out" | sed -n '/vorb-html extension/,$p' | tail -n +2; }

touch "$work/p/requirements.txt"
doctor "$(tools vorb python3)" "$work/p"
[ "$(tail_after_extension)" = 'warning: Python cells found and python3 is installed, but uv is not; builds use `uv sync` (https://docs.astral.sh/uv/)' ] ||
  fail "uv warning: $out"
[ $rc = 0 ] || fail "uv warning exit $rc"
doctor "$(tools vorb python3 uv)" "$work/p"
[ "$(tail_after_extension)" = "✓ uv (Python cells)" ] || fail "uv found: $out"
doctor "$(tools vorb)" "$work/p"
[ "$(tail_after_extension)" = "error: Python cells found but neither uv nor python3 is installed" ] ||
  fail "no python: $out"
[ $rc = 1 ] || fail "no python exit $rc"
# No PATH at all: the PATH note, and every tool is missing.
rc=0
out=$(env -u PATH "$VORB" doctor "$work/p" 2>&1 >/dev/null) || rc=$?
expect "note: vorb 0.1.1
$quarto_ok
$no_vorb_note
✓ vorb.toml: p
✓ vorb-html extension 0.1.1
error: Python cells found but neither uv nor python3 is installed" "no PATH"
[ $rc = 1 ] || fail "no PATH exit $rc"
rm "$work/p/requirements.txt"

# A code cell four levels deep counts; five levels deep and in hidden directories it does not.
mkdir -p "$work/p/a/b/c/d" "$work/p/.hidden"
printf '```{python}\n1\n```\n' > "$work/p/a/b/c/d/deep.qmd"
printf '```{python}\n1\n```\n' > "$work/p/.hidden/page.qmd"
printf '```{python}\n1\n```\n' > "$work/p/notes.md"
doctor "$(tools vorb)" "$work/p"
[ -z "$(tail_after_extension)" ] || fail "cells beyond the search: $out"
[ $rc = 0 ] || fail "no cells exit $rc"
mv "$work/p/a/b/c/d/deep.qmd" "$work/p/a/b/c/page.qmd"
doctor "$(tools vorb)" "$work/p"
[ "$(tail_after_extension)" = "error: Python cells found but neither uv nor python3 is installed" ] ||
  fail "four levels: $out"
[ $rc = 1 ] || fail "four levels exit $rc"
rm "$work/p/a/b/c/page.qmd"

# Julia and R, through cells and marker files.
printf '```{julia}\n1\n```\n' > "$work/p/index2.qmd"
touch "$work/p/renv.lock"
doctor "$(tools vorb Rscript)" "$work/p"
[ "$(tail_after_extension)" = "error: Julia cells found but julia is not installed (https://julialang.org/downloads/)
✓ Rscript (R cells)" ] || fail "julia and R: $out"
[ $rc = 1 ] || fail "julia exit $rc"
rm "$work/p/renv.lock"
touch "$work/p/Project.toml"
printf '```{r}\n1\n```\n' > "$work/p/index2.qmd"
doctor "$(tools vorb julia)" "$work/p"
[ "$(tail_after_extension)" = "✓ julia (Julia cells)
error: R cells found but R is not installed" ] || fail "julia file and R cells: $out"
[ $rc = 1 ] || fail "R exit $rc"

# Doctor changes nothing on disk.
before=$(cd "$work/p" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=full-iso | md5sum)
doctor "$(tools vorb)" "$work/p"
after=$(cd "$work/p" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=full-iso | md5sum)
[ "$before" = "$after" ] || fail "doctor changed the project"
echo ok
