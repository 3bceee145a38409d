#!/usr/bin/env bash
# A disk that fills during a build, at each point where the build writes: copying the assets,
# writing the pages of the unpacked build, finishing the package, and writing the record that comes
# just before the pair is put in place. Each fails with exit status
# 1 and a message that names the path and the step; the unpacked build and the package both stay
# the previous build's, byte for byte the same files. The small disk is a tmpfs mounted in a mount namespace of
# this test's own; where none can be made, the test says so and skips.
if [ -z "${VORB_FULL_DISK_INSIDE-}" ]; then
  if ! unshare -rm true 2>/dev/null; then
    echo "skipped: no mount namespace for a small tmpfs here"
    exit 0
  fi
  VORB_FULL_DISK_INSIDE=1 exec unshare -rm bash "$0"
fi
source "$(dirname "$0")/testlib.sh"

export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
disk="$work/disk"
mkdir -p "$TMPDIR" "$disk"
mount -t tmpfs -o size=4m tmpfs "$disk" || { echo "skipped: cannot mount a tmpfs"; exit 0; }
trap 'umount "$disk"; rm -rf "$work"' EXIT

mkdir -p "$work/p"
printf 'project:\n  type: website\n' >"$work/p/_quarto.yml"
printf '[project]\nslug = "disk"\ntitle = "Disk"\n' >"$work/p/vorb.toml"
printf -- '---\ntitle: Home\n---\n\nSmall.\n' >"$work/p/index.qmd"
"$VORB" sync-extension "$work/p" 2>/dev/null || fail "sync-extension"
# The large version: an incompressible asset and a large page, so each point needs much room.
grow() {
  head -c 300000 /dev/urandom >"$work/p/blob.bin"
  printf -- '---\ntitle: Home\n---\n\n[data](blob.bin)\n' >"$work/p/index.qmd"
  { printf -- '---\ntitle: Big\n---\n\n'; for i in $(seq 4000); do echo "Line $i of a long page."; done; } \
    >"$work/p/big.qmd"
}
kb() { du -sk "$1" | cut -f1; }

# What the large version needs, measured on the same file system.
grow
run build "$work/p" --out "$disk/measure"
expect_rc 0 "measuring build"
assets=$(kb "$disk/measure/build/assets")
unpacked=$(kb "$disk/measure/build")
package=$(kb "$disk/measure/build.tar.zst")
rm -rf "$disk/measure" "$work/p/blob.bin" "$work/p/big.qmd"

# The previous, small build.
printf -- '---\ntitle: Home\n---\n\nSmall.\n' >"$work/p/index.qmd"
run build "$work/p" --out "$disk/out"
expect_rc 0 "previous build"
old_manifest=$(<"$disk/out/build/manifest.json")
old_package=$(sha256sum <"$disk/out/build.tar.zst")
grow

# POINT FREE-KB STEP PATH: fills the disk to leave FREE-KB, builds, and checks the failure.
full_at() {
  local avail
  avail=$(df --output=avail -k "$disk" | tail -n 1)
  fallocate -l $(((avail - $2) * 1024)) "$disk/fill" || fail "$1: cannot fill the disk"
  run build "$work/p" --out "$disk/out"
  rm -f "$disk/fill"
  expect_rc 1 "$1"
  expect_contains "$err" "$3" "$1: the step"
  expect_contains "$err" "$4" "$1: the path"
  expect_contains "$err" "No space left on device" "$1: the reason"
  whole_build "$disk/out/build" "$1"
  expect_eq "$(<"$disk/out/build/manifest.json")" "$old_manifest" "$1: the previous build"
  expect_eq "$(sha256sum <"$disk/out/build.tar.zst")" "$old_package" "$1: the previous package"
  rm -rf "$work/unpacked" && mkdir -p "$work/unpacked"
  tar --zstd -xf "$disk/out/build.tar.zst" -C "$work/unpacked" || fail "$1: the package does not unpack"
  checks=$((checks + 1))
  diff -r "$disk/out/build" "$work/unpacked" >/dev/null || fail "$1: folder and package differ"
  expect_eq "$(ls -A "$disk/out")" "$(printf '.build.lock\nbuild\nbuild.tar.zst')" "$1: nothing left beside"
}
full_at "copying the assets" $((assets / 2)) \
  "copying blob.bin: " "error: writing the build to $disk/out/build: "
full_at "writing the pages" $((assets + (unpacked - assets) / 2)) \
  ": writing pages/" "error: writing the build to $disk/out/build: "
# The new unpacked build is whole by then, but it waits beside the previous one for its package.
full_at "finishing the package" $((unpacked + package / 2)) \
  "" "error: writing $disk/out/.build.tar.zst.vorb-"
# Room for the new build and its package and not a byte more: the commit record, written just
# before the pair is put in place, is what fails, and its message names it.
full_at "writing the commit record" $((unpacked + package)) \
  "error: replacing the previous build in $disk/out: writing $disk/out/.build.commit.vorb-" \
  "$disk/out/.build.commit.vorb-"

# With room again, the build goes through.
run build "$work/p" --out "$disk/out"
expect_rc 0 "build with room"
whole_build "$disk/out/build" "build with room"
expect_contains "$(<"$disk/out/build/manifest.json")" '"blob.bin"' "build with room: the new build"
expect_eq "$(ls -A "$disk/out")" "$(printf '.build.lock\nbuild\nbuild.tar.zst')" "build with room: nothing left beside"

finish
