#!/usr/bin/env bash
# A build into an output folder whose previous build lies in the lower layer of an overlay (a
# container image built with it): the folder can be neither exchanged nor moved (EXDEV), so the
# previous one is removed where it stands, its manifest last, and the new one takes its place.
# Every build succeeds, not only the first; a build killed during the removal is finished by the
# next command that locks the folder. The overlay is mounted in a mount namespace
# of this test's own; where none can be made, the test says so and skips.
if [ -z "${VORB_OVERLAY_INSIDE-}" ]; then
  if ! unshare -rm true 2>/dev/null; then
    echo "skipped: no mount namespace for an overlay here"
    exit 0
  fi
  VORB_OVERLAY_INSIDE=1 exec unshare -rm bash "$0"
fi
source "$(dirname "$0")/testlib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
cat >"$work/bin/quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out/img"
printf '<article class="vorb-article">\n<p>%s</p>\n<p><img src="img/x.svg" alt="x"></p>\n<script type="application/json" id="vorb-page">{"title":"Index"}</script>\n</article>\n' \
  "$(cat marker.txt)" >"$out/index.html"
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"/>\n' >"$out/img/x.svg"
echo "[1/1] index.qmd" >&2
SH
chmod +x "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"

p="$work/p"
mkdir -p "$p"
printf 'project:\n  type: website\n' >"$p/_quarto.yml"
printf '[project]\nslug = "layer"\ntitle = "Layer"\n' >"$p/vorb.toml"
printf -- '---\ntitle: Index\n---\n' >"$p/index.qmd"
"$VORB" sync-extension "$p" 2>/dev/null || fail "sync-extension"

# pair_of OUT CONTEXT: prints the marker of the build in OUT/build; fails unless the package beside
# it holds the same build and nothing else lies beside them.
pair_of() {
  checks=$((checks + 1))
  local unpacked="$work/unpacked" left
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  if ! tar --zstd -xf "$1/build.tar.zst" -C "$unpacked" 2>/dev/null; then
    fail "$2: the package does not unpack"
  elif ! diff -r "$1/build" "$unpacked" >/dev/null; then
    fail "$2: the folder and the package come from two builds"
  fi
  left=$(ls -A "$1" | grep -vx -e build -e build.tar.zst -e .build.lock)
  [ -z "$left" ] || fail "$2: left beside the build: $left"
  sed -n 's/^<p>\([^<]*\)<\/p>$/\1/p' "$1/build/pages/index.html"
}

# The image's layer: two output folders, each with a build and its package.
echo "in the image" >"$p/marker.txt"
for d in D K; do
  run build "$p" --out "$work/lower/$d"
  expect_rc 0 "the image's build into $d"
done
mkdir -p "$work/upper" "$work/ovl" "$work/merged"
# In a user namespace an overlay keeps its whiteouts in user xattrs (userxattr); a plain mount
# elsewhere.
layers="lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/ovl"
if ! mount -t overlay overlay -o "userxattr,$layers" "$work/merged" 2>"$work/mount.err" &&
  ! mount -t overlay overlay -o "$layers" "$work/merged" 2>"$work/mount.err"; then
  echo "skipped: cannot mount an overlay here: $(cat "$work/mount.err")"
  exit 0
fi
trap 'umount "$work/merged"; rm -rf "$work"' EXIT
D="$work/merged/D"

for round in 1 2 3; do
  echo "round $round" >"$p/marker.txt"
  run build "$p" --out "$D"
  expect_rc 0 "round $round over the image's build"
  expect_eq "$(pair_of "$D" "round $round")" "round $round" "round $round: the new pair"
done

# Killed as the emptied previous folder is removed, before the new one takes its place: the
# package is the new one, the folder empty. The next build into the folder finishes the pair
# first, then puts its own in place.
K="$work/merged/K"
if ! command -v strace >/dev/null || ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "note: no usable strace here, so the kill during the removal is not tried"
else
  echo "killed" >"$p/marker.txt"
  (strace -qq -o /dev/null -e signal=none -e trace=?rmdir,unlinkat -P "$K/build" \
    -e inject=?rmdir,unlinkat:signal=KILL "$VORB" build "$p" --out "$K" >/dev/null 2>&1)
  expect_eq "$(ls -A "$K/build")" "" "the kill landed once the previous folder was emptied"
  expect_contains "$(tar --zstd -xOf "$K/build.tar.zst" pages/index.html)" "killed" \
    "the new package is in place"
  echo "after the kill" >"$p/marker.txt"
  run build "$p" --out "$K"
  expect_rc 0 "the next build"
  expect_eq "$(pair_of "$K" "after the kill")" "after the kill" "the next build's pair"
fi
no_work_dirs "overlay"

finish
