#!/usr/bin/env bash
# Two projects building into one --out at once, ROUNDS times (default 200), each round started
# together with a random stagger of up to 200 ms, then HELD rounds (default 20) in which the first
# build is held 2 s by strace at its folder exchange while the second starts. After each round the
# folder and the package must hold one build (the unpacked package equals the folder, byte for
# byte); a build may succeed or say that another vorb command is building into the folder. Prints
# the counts for VORB and, when OLD_VORB names another binary (a build from before the output
# lock), for it too, so the figure has its "before" in the same run.
#   ROUNDS=200 HELD=20 OLD_VORB=/path/to/old/vorb bash bench/shared_out.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
VORB=$(realpath "${VORB:-$root/build/vorb}")
rounds=${ROUNDS:-200}
held_rounds=${HELD:-20}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR="$tmp/tmp" NO_COLOR=1
mkdir -p "$TMPDIR" "$tmp/bin"
# A quick Quarto: one page holding the project's marker, so that a round costs the program's own
# work (level-19 packing above all), not rendering.
cat >"$tmp/bin/quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
printf '<article class="vorb-article">\n<p>%s</p>\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"Index"}</script>\n</article>\n' \
  "$(cat marker.txt)" "$VORB_RECORD_KEY" >"$out/index.html"
SH
chmod +x "$tmp/bin/quarto"
export QUARTO_PATH="$tmp/bin/quarto"
have_strace=1
strace -qq -o /dev/null true 2>/dev/null || have_strace=

# one_round VORB OUT HOLD: builds projects a and b into OUT at once; prints "ok", "mismatch" or
# "fail" for the pair and each build's outcome (built, busy, other).
one_round() {
  local vorb=$1 out=$2 hold=$3 first=()
  [ "$hold" = 1 ] && first=(strace -qq -o /dev/null -e signal=none -e trace=renameat2 -P "$out/build"
    -e inject=renameat2:delay_enter=2000000:when=1)
  "${first[@]}" "$vorb" build "$tmp/a" --out "$out" >/dev/null 2>"$tmp/err.a" &
  local pa=$!
  if [ "$hold" = 1 ]; then sleep 0.5; else sleep "0.$((RANDOM % 200))"; fi
  "$vorb" build "$tmp/b" --out "$out" >/dev/null 2>"$tmp/err.b" &
  local pb=$!
  wait $pa $pb
  local verdict=ok
  rm -rf "$tmp/unpacked" && mkdir -p "$tmp/unpacked"
  if [ -d "$out/build" ] && [ -f "$out/build.tar.zst" ]; then
    tar --zstd -xf "$out/build.tar.zst" -C "$tmp/unpacked" 2>/dev/null || verdict=fail
    diff -r "$out/build" "$tmp/unpacked" >/dev/null 2>&1 || verdict=mismatch
  fi
  local outcomes=""
  for e in "$tmp/err.a" "$tmp/err.b"; do
    if grep -q '^✓ built' "$e"; then
      outcomes+=" built"
    elif grep -q 'another vorb command is building into' "$e"; then
      outcomes+=" busy"
    else
      outcomes+=" other"
    fi
  done
  echo "$verdict$outcomes"
}

measure() {  # measure LABEL VORB
  local label=$1 vorb=$2 n hold results
  for name in a b; do
    rm -rf "${tmp:?}/$name" && mkdir -p "$tmp/$name"
    printf 'project:\n  type: website\n' >"$tmp/$name/_quarto.yml"
    printf '[project]\nslug = "%s"\ntitle = "%s"\n' "$name" "$name" >"$tmp/$name/vorb.toml"
    printf -- '---\ntitle: Index\n---\n' >"$tmp/$name/index.qmd"
    echo "project $name" >"$tmp/$name/marker.txt"
    "$vorb" sync-extension "$tmp/$name" >/dev/null 2>&1
  done
  for hold in 0 1; do
    n=$rounds
    [ "$hold" = 1 ] && n=$held_rounds
    if [ "$hold" = 1 ] && [ -z "$have_strace" ]; then
      echo "$label: held rounds skipped (no usable strace)"
      continue
    fi
    rm -rf "$tmp/out"
    results=$(for _ in $(seq "$n"); do one_round "$vorb" "$tmp/out" "$hold"; done)
    local what="unheld"
    [ "$hold" = 1 ] && what="held 2 s at the exchange"
    printf '%s, %s: %d rounds, %d mismatched, %d failed to unpack; builds: %d built, %d busy, %d other\n' \
      "$label" "$what" "$n" "$(grep -c '^mismatch' <<<"$results")" "$(grep -c '^fail' <<<"$results")" \
      "$(grep -o ' built' <<<"$results" | wc -l)" "$(grep -o ' busy' <<<"$results" | wc -l)" \
      "$(grep -o ' other' <<<"$results" | wc -l)"
  done
}

measure "vorb" "$VORB"
if [ -n "${OLD_VORB:-}" ]; then
  measure "old vorb" "$(realpath "$OLD_VORB")"
else
  echo "before: skipped (set OLD_VORB to a build from before the output lock to compare)"
fi
