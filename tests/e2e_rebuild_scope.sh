#!/usr/bin/env bash
# What a rebuild renders and what builds share, through Quarto's stand-in: a preview save that
# breaks a page and the save that fixes it render that page alone; a data file reaches the build
# without the build's copy sharing anything the author writes, so an edit made in place after a
# build leaves that build's folder and package as they were, and an unchanged project packs to the
# same bytes again; a preview rebuild takes over none of the previous build's files that changed
# since they were hashed.
source "$(dirname "$0")/testlib.sh"

standin_demo
printf 'x,y\n1,2\n' >"$work/demo/data.csv"
printf '\nThe [data](data.csv) behind the figures.\n' >>"$work/demo/index.qmd"

# --- A build's folder and package do not change when the author edits a file in place ---
run build "$work/demo"
expect_rc 0 "build"
built="$work/demo/.vorb/build"
expect_eq "$(cat "$built/assets/data.csv")" "$(printf 'x,y\n1,2')" "the data file is an asset"
package_before=$(b3sum --no-names "$work/demo/.vorb/build.tar.zst")
printf '9' | dd of="$work/demo/data.csv" bs=1 seek=0 conv=notrunc status=none
expect_eq "$(head -c 3 "$work/demo/data.csv")" "9,y" "the project's file was edited in place"
expect_eq "$(head -c 3 "$built/assets/data.csv")" "x,y" "the build's asset is unchanged"
hash=$(python3 -c 'import json,sys; print([a["hash"] for a in json.load(open(sys.argv[1]))["assets"] if a["path"] == "data.csv"][0])' "$built/manifest.json")
expect_eq "$hash" "blake3:$(b3sum --no-names "$built/assets/data.csv")" "the asset still has its manifest's digest"
expect_eq "$(b3sum --no-names "$work/demo/.vorb/build.tar.zst")" "$package_before" "the package is unchanged"
printf 'x' | dd of="$work/demo/data.csv" bs=1 seek=0 conv=notrunc status=none
run build "$work/demo"
expect_rc 0 "second build"
expect_eq "$(b3sum --no-names "$work/demo/.vorb/build.tar.zst")" "$package_before" "the same project packs to the same bytes"
no_work_dirs "build"

# --- A page that fails to render, then is fixed, renders alone ---
rm -rf "$work/demo/.vorb"
"$VORB" preview "$work/demo" --port 0 2>"$work/preview.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
wait_for "$work/preview.err" "watching for changes" 120 || fail "no watching line: $(cat "$work/preview.err")"
sampling="$work/demo/methods/sampling.qmd"
cp "$sampling" "$work/sampling.good"
{ printf -- '---\ntitle: [unclosed\n'; tail -n +2 "$work/sampling.good"; } >"$sampling"
wait_for "$work/preview.err" "error:" 120 || fail "the broken page does not fail the build: $(cat "$work/preview.err")"
mark=$(wc -l <"$work/preview.err")
cp "$work/sampling.good" "$sampling"
wait_count "$work/preview.err" "✓ built" 2 120 || fail "the fix is not built: $(cat "$work/preview.err")"
after=$(tail -n +"$((mark + 1))" "$work/preview.err")
expect_contains "$after" "[1/1] methods/sampling.qmd" "the fix renders the page that failed"
expect_lacks "$after" "[1/3]" "the fix does not render the whole project"
expect_contains "$after" "✓ built 3 pages" "the fixed build has every page"

# A save of another page after the fix renders that page alone again.
mark=$(wc -l <"$work/preview.err")
printf '\nMore words.\n' >>"$work/demo/methods/index.qmd"
wait_count "$work/preview.err" "✓ built" 3 120 || fail "the next save is not built: $(cat "$work/preview.err")"
after=$(tail -n +"$((mark + 1))" "$work/preview.err")
expect_contains "$after" "[1/1] methods/index.qmd" "the next save renders its page alone"

# The served build's copy of the data file given other bytes of its size, its time set back: the
# next rebuild does not take that copy over, and serves the project's bytes.
base=$(grep -o 'http://[0-9.:]*' "$work/preview.err" | head -1)
expect_eq "$(curl -s "$base/p/demo/data.csv")" "$(printf 'x,y\n1,2')" "the preview serves the data file"
served=$(find "$TMPDIR" -path '*/build/build-*/assets/data.csv')
printf '9' | dd of="$served" bs=1 seek=0 conv=notrunc status=none
touch -r "$work/demo/data.csv" "$served"
expect_eq "$(curl -s "$base/p/demo/data.csv")" "$(printf '9,y\n1,2')" "the served copy was damaged"
mark=$(wc -l <"$work/preview.err")
printf '\nEven more words.\n' >>"$work/demo/methods/index.qmd"
wait_count "$work/preview.err" "✓ built" 4 120 || fail "the save after the damage is not built: $(cat "$work/preview.err")"
expect_eq "$(curl -s "$base/p/demo/data.csv")" "$(printf 'x,y\n1,2')" "the rebuild serves the project's bytes"
kill -INT "$pid"
wait "$pid"
rc=$?
expect_rc 0 "Ctrl-C ends the preview"
finish
