#!/usr/bin/env bash
# What `vorb build` does to its output directory: it replaces only a build of its own (or an
# empty folder), and its folder and package always come from one build, however the run ends:
# SIGINT, SIGTERM or SIGKILL while a 40 MB asset is being packed, or a dead run's leftovers, which
# the next command that locks the project (`check` too) clears away.
source "$(dirname "$0")/testlib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
# A quick stand-in for Quarto: one page holding the text of marker.txt, and big.bin as an asset
# when the project has it. Level-19 packing, not rendering, is what this test times.
cat >"$work/bin/quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
link=""
if [ -f big.bin ]; then ln -f big.bin "$out/big.bin"; link=' <a href="big.bin">data</a>'; fi
printf '<article class="vorb-article">\n<p>%s%s</p>\n<script type="application/json" id="vorb-page">{"title":"Index"}</script>\n</article>\n' \
  "$(cat marker.txt)" "$link" >"$out/index.html"
echo "[1/1] index.qmd" >&2
SH
chmod +x "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"

p="$work/p"
mkdir -p "$p"
printf 'project:\n  type: website\n' >"$p/_quarto.yml"
printf '[project]\nslug = "pair"\ntitle = "Pair"\n' >"$p/vorb.toml"
printf -- '---\ntitle: Index\n---\n' >"$p/index.qmd"
echo "first" >"$p/marker.txt"
"$VORB" sync-extension "$p" 2>/dev/null || fail "sync-extension"

# tree_sums DIR: every file below DIR with its digest, and every folder, so that "kept byte for
# byte" compares names, contents and shape.
tree_sums() {
  (cd "$1" && find . -type d | sort && find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

# same_build OUT CONTEXT: the folder OUT/build and the package OUT/build.tar.zst hold the same
# files, byte for byte (pages/ above all), and OUT holds nothing else.
same_build() {
  checks=$((checks + 1))
  local unpacked="$work/unpacked"
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  if ! tar --zstd -xf "$1/build.tar.zst" -C "$unpacked" 2>"$work/tar.err"; then
    fail "$2: the package does not unpack: $(cat "$work/tar.err")"
    return
  fi
  diff -r "$1/build/pages" "$unpacked/pages" >/dev/null || fail "$2: pages/ differ between folder and package"
  diff -r "$1/build" "$unpacked" >/dev/null || fail "$2: folder and package come from different builds"
  whole_build "$1/build" "$2"
}
# nothing_beside OUT CONTEXT: OUT holds the folder and the package only, beside the output lock
# (and the project lock in .vorb).
nothing_beside() {
  checks=$((checks + 1))
  local left
  left=$(ls -A "$1" | grep -vx -e build -e build.tar.zst -e .build.lock -e lock)
  [ -z "$left" ] || fail "$2: left beside the build: $left"
}

# --- Replacing only a build of ours ---
run build "$p" --out "$work/D"
expect_rc 0 "first build into D"
expect_contains "$(<"$work/D/build/pages/index.html")" "first" "first build's page"
echo "second" >"$p/marker.txt"
run build "$p" --out "$work/D"
expect_rc 0 "over an earlier build"
expect_contains "$(<"$work/D/build/pages/index.html")" "second" "an earlier build is replaced"
same_build "$work/D" "over an earlier build"
nothing_beside "$work/D" "over an earlier build"

mkdir -p "$work/E/build"
run build "$p" --out "$work/E/"
expect_rc 0 "over an empty folder"
same_build "$work/E" "over an empty folder"

# Folders of a user's own, each with a file beside the build folder that must stay as well.
user_case() {  # user_case NAME SETUP-COMMANDS: makes $work/u/NAME/build and runs a build into it
  local d="$work/u/$1"
  mkdir -p "$d"
  (cd "$d" && eval "$2")
  echo "mine" >"$d/notes.txt"
  local before
  before=$(tree_sums "$d")
  run build "$p" --out "$d"
  expect_rc 1 "$1: refused"
  expect_eq "$err" "error: $d/build holds files that vorb did not write; remove it or choose another --out" \
    "$1: the message"
  expect_eq "$(tree_sums "$d")" "$before" "$1: every file kept byte for byte"
}
user_case sources 'mkdir -p build/src && printf "int main(void) { return 0; }\n" >build/src/main.c'
user_case file-named-build 'printf "a file\n" >build'
user_case empty-subfolder 'mkdir -p build/keep'
user_case build-plus-notes 'cp -r "$work/D/build" build && echo draft >build/pages/draft.html'
user_case link-to-a-build 'ln -s "$work/D/build" build'
user_case foreign-manifest 'mkdir build && echo "{\"name\": \"app\", \"version\": \"1.0.0\"}" >build/manifest.json'
user_case unreadable-manifest 'mkdir build && printf "{\"schema\": 1, \"project\"" >build/manifest.json'
same_build "$work/D" "the build a refused link pointed at"
# --out . from a folder that holds a build/ of its own, the habit that loses work.
mkdir -p "$work/habit/build/src" && echo "code" >"$work/habit/build/src/lib.rs"
before=$(tree_sums "$work/habit")
(cd "$work/habit" && "$VORB" build "$p" --out . >"$work/out" 2>"$work/err")
rc=$?
err=$(<"$work/err")
expect_rc 1 "--out ."
expect_eq "$err" "error: ./build holds files that vorb did not write; remove it or choose another --out" \
  "--out . message"
expect_eq "$(tree_sums "$work/habit")" "$before" "--out .: every file kept"
# The project's own .vorb/build is guarded the same way.
mkdir -p "$p/.vorb/build" && echo "keep" >"$p/.vorb/build/mine.txt"
run build "$p"
expect_rc 1 ".vorb/build of a user"
expect_eq "$err" "error: $p/.vorb/build holds files that vorb did not write; remove it or choose another --out" \
  ".vorb/build message"
expect_eq "$(<"$p/.vorb/build/mine.txt")" "keep" ".vorb/build kept"
rm -rf "$p/.vorb"

# A line feed in the output path is escaped in the "✓" line as in every other line.
run build "$p" --out "$work/line
feed"
expect_rc 0 "out path with a line feed"
expect_eq "$(tail -n 1 <<<"$err" | sed 's/ (blake3:[0-9a-f]*)$//')" \
  "✓ built 1 pages and 0 assets → $work/line\\x0afeed/build.tar.zst" "escaped ✓ line"

# --- Killed between putting the package and the folder in place ---
# strace lands a SIGKILL exactly as the folder's exchange (renameat2) begins, after the package was
# renamed into place: the one moment the two differ. The next command that locks the project
# (`check` here) finishes the exchange, so the folder matches the package again.
echo "before the kill" >"$p/marker.txt"
run build "$p"
expect_rc 0 "build before the kill"
echo "killed between the renames" >"$p/marker.txt"
if ! command -v strace >/dev/null || ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "note: no usable strace here, so the kill between the two renames is not tried"
else
  strace -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:signal=KILL \
    "$VORB" build "$p" >"$work/out" 2>"$work/err" &
  wait $!
  rc=$?
  expect_rc 137 "killed at the exchange"
  expect_contains "$(tar --zstd -xOf "$p/.vorb/build.tar.zst" pages/index.html)" "killed between" \
    "the new package is in place"
  expect_contains "$(<"$p/.vorb/build/pages/index.html")" "before the kill" "the folder is not yet"
  run check "$p"
  expect_rc 0 "check after the kill"
  same_build "$p/.vorb" "check finished the exchange"
  expect_contains "$(<"$p/.vorb/build/pages/index.html")" "killed between" "the new folder is in place"
  nothing_beside "$p/.vorb" "check after the kill"
  no_work_dirs "check after the kill"
fi

# --- Interrupted and killed while packing ---
# The previous build is a small one; each round starts a build with a 40 MB asset of random bytes
# (which zstd works hard at) and signals it once its temporary package appears. Afterwards the
# folder and the package are both the previous build, and the next (small) build goes through and
# leaves nothing behind.
run build "$p"
expect_rc 0 "small build"
head -c 40000000 /dev/urandom >"$work/big.bin"
vorb_dir="$p/.vorb"
for round in $(seq 1 20); do
  case $((round % 3)) in 0) sig=KILL want=137 ;; 1) sig=INT want=130 ;; 2) sig=TERM want=143 ;; esac
  previous=$(<"$vorb_dir/build/pages/index.html")
  ln -f "$work/big.bin" "$p/big.bin"
  echo "big $round" >"$p/marker.txt"
  signal_while_packing "$vorb_dir" "$sig" "$p"
  expect_rc "$want" "round $round ($sig)"
  [ "$sig" = KILL ] || expect_eq "$(tail -n 1 <<<"$err")" "error: build interrupted" "round $round: the last line"
  expect_eq "$(<"$vorb_dir/build/pages/index.html")" "$previous" "round $round: the previous folder"
  same_build "$vorb_dir" "round $round ($sig)"
  if [ "$sig" != KILL ]; then
    nothing_beside "$vorb_dir" "round $round ($sig)"
    no_work_dirs "round $round ($sig)"
  else
    checks=$((checks + 1))
    [ -e "$vorb_dir/.build.vorb-$pid" ] && [ -e "$vorb_dir/.build.tar.zst.vorb-$pid" ] ||
      fail "round $round: the kill left no staged build or package: $(ls -A "$vorb_dir")"
  fi
  rm "$p/big.bin"
  echo "small $round" >"$p/marker.txt"
  if [ "$sig" = KILL ] && [ $((round % 2)) = 1 ]; then
    # `check` locks the project too, and clears what the killed build left.
    run check "$p"
    expect_rc 0 "round $round: check after a kill"
    nothing_beside "$vorb_dir" "round $round: check after a kill"
    expect_eq "$(<"$vorb_dir/build/pages/index.html")" "$previous" "round $round: check keeps the build"
  fi
  run build "$p"
  expect_rc 0 "round $round: the next build"
  expect_contains "$(<"$vorb_dir/build/pages/index.html")" "small $round" "round $round: the next build's page"
  same_build "$vorb_dir" "round $round: the next build"
  nothing_beside "$vorb_dir" "round $round: the next build"
  no_work_dirs "round $round: the next build"
done

finish
