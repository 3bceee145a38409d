#!/usr/bin/env bash
# What `vorb build` does to its output directory: it replaces only a build of its own (or an
# empty folder), and its folder and package always come from one build, however the run ends:
# SIGINT, SIGTERM or SIGKILL while a 40 MB asset is being packed, or a dead run's leftovers, which
# the next command that locks the project (`check` too) clears away.
source "$(dirname "$0")/testlib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
# Level-19 packing, not rendering, is what this test times.
quick_quarto "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"

p="$work/p"
marker_project "$p" pair
echo "first" >"$p/marker.txt"

# tree_sums DIR: every file below DIR with its digest, and every folder, so that "kept byte for
# byte" compares names, contents and shape.
tree_sums() {
  (cd "$1" && find . -type d | sort && find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

# --- Replacing only a build of ours ---
run build "$p" --out "$work/D"
expect_rc 0 "first build into D"
expect_contains "$(<"$work/D/build/pages/index.html")" "first" "first build's page"
echo "second" >"$p/marker.txt"
run build "$p" --out "$work/D"
expect_rc 0 "over an earlier build"
expect_contains "$(<"$work/D/build/pages/index.html")" "second" "an earlier build is replaced"
pair_of "$work/D" "over an earlier build" >/dev/null
nothing_beside "$work/D" "over an earlier build"

mkdir -p "$work/E/build"
run build "$p" --out "$work/E/"
expect_rc 0 "over an empty folder"
pair_of "$work/E" "over an empty folder" >/dev/null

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
pair_of "$work/D" "the build a refused link pointed at" >/dev/null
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
  pair_of "$p/.vorb" "check finished the exchange" >/dev/null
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
  pair_of "$vorb_dir" "round $round ($sig)" >/dev/null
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
  pair_of "$vorb_dir" "round $round: the next build" >/dev/null
  nothing_beside "$vorb_dir" "round $round: the next build"
  no_work_dirs "round $round: the next build"
done

finish
