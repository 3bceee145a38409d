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
quick_quarto "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"
p="$work/p"
marker_project "$p"
# An asset, so that the build has folders of its own to remove before its manifest.
head -c 1000 /dev/urandom >"$p/big.bin"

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
  nothing_beside "$D" "round $round"
done

# Killed as the emptied previous folder is removed, before the new one takes its place: the
# package is the new one, the folder empty. The next build into the folder finishes the pair
# first, then puts its own in place.
K="$work/merged/K"
if ! have_strace; then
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
  nothing_beside "$K" "after the kill"
fi
no_work_dirs "overlay"

finish
