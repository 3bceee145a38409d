#!/usr/bin/env bash
# `vorb self update` against the fake hub: the release query, the program swap, the download's
# checks and retries, and the managed Quarto bundle.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start

target=$(uname -m)-unknown-linux-musl
export VORB_HOME="$work/home"
inst="$work/inst"
mkdir -p "$inst"
files="$HUB_DIR/files"
mkdir -p "$files"

# The served release: a program that prints its version, and Quarto bundles made with tar.
printf '#!/bin/sh\necho "vorb 0.2.0"\n' >"$files/vorb"
make_bundle() {  # make_bundle NAME VERSION [BIN]: a bundle whose BIN (bin/quarto) prints VERSION
  local src="$work/bundle-src"
  rm -rf "$src" && mkdir -p "$src/$(dirname "${3:-bin/quarto}")" "$src/share"
  printf '#!/bin/sh\necho "%s"\n' "$2" >"$src/${3:-bin/quarto}"
  chmod 755 "$src/${3:-bin/quarto}"
  echo data >"$src/share/data.txt"
  tar czf "$files/$1" -C "$src" .
}
make_bundle quarto.tar.gz 1.5.57
sha() { sha256sum "$files/$1" | cut -d' ' -f1; }
size() { stat -c %s "$files/$1"; }
# serve VERSION [SHA_OF_PROGRAM]: scripts /cli/latest with the program and quarto.tar.gz
serve() {
  local body
  body=$(printf '{"tool":"vorb","target":"%s","version":"%s","published_at":"2026-12-01",%s' \
    "$target" "$1" \
    "\"binary\":{\"filename\":\"vorb\",\"url\":\"{origin}/files/vorb\",\"sha256\":\"${2:-$(sha vorb)}\",\"size\":$(size vorb)},")
  body+=$(printf '"quarto":{"version":"1.5.57","platform":"linux-amd64","filename":"quarto.tar.gz","url":"{origin}/files/quarto.tar.gz","sha256":"%s","size":%s}}' \
    "$(sha quarto.tar.gz)" "$(size quarto.tar.gz)")
  hub_script "[{\"path\":\"/cli/latest\",\"body\":$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$body")}${3:-}]"
}
fresh_copy() { cp "$VORB" "$inst/vorb"; rm -f "$inst/vorb.old" "$inst/.vorb.new"; }

# --check with a pinned version: the query names it without its "v"s; nothing is written.
serve 0.2.0
fresh_copy
VORB="$inst/vorb" run self update --check --version vv0.2.0 --hub "$HUB/some/path"
expect_rc 0 "--check"
expect_eq "$(hub_py 'reqs[-1]["path"] + "?" + reqs[-1]["query"]')" \
  "/cli/latest?tool=vorb&target=$target&version=0.2.0" "release query"
expect_contains "$err" "note: vorb 0.2.0 is available (this is 0.1.1); run \`vorb self update\`" "check note"
expect_contains "$err" "note: Quarto 1.5.57 would be installed (1 KB)" "check quarto note"
expect_eq "$(ls -A "$inst")" "vorb" "--check leaves the program alone"
[ -e "$VORB_HOME" ] && fail "--check created the home directory"
VORB="$inst/vorb" run self update --check --version V0.2.0 --hub "$HUB"
expect_rc 1 "upper-case V"
expect_eq "$err" 'error: `V0.2.0` is not a version (e.g. 0.2.0)' "bad version message"

# Failed release queries: a short error body is the message, a long or empty one is named by status.
while IFS='|' read -r rule want; do
  hub_script "[$rule]"
  VORB="$inst/vorb" run self update --check --hub "$HUB"
  expect_rc 1 "release query: $rule"
  expect_eq "$err" "error: $want" "release query message: $rule"
done <<CASES
{"path":"/cli/latest","status":404,"json":{"message":"no release"}}|{"message": "no release"}
{"path":"/cli/latest","status":503,"body":" \n "}|$HUB/ answered 503 Service Unavailable for /cli/latest
{"path":"/cli/latest","status":500,"body":" $(printf 'x%.0s' {1..500}) "}|$(printf 'x%.0s' {1..500})
{"path":"/cli/latest","status":500,"body":"$(printf 'x%.0s' {1..501})"}|$HUB/ answered 500 Internal Server Error for /cli/latest
{"path":"/cli/latest","json":{"tool":"vorb"}}|reading /cli/latest from $HUB/: error decoding response body: missing field \`target\` at line 1 column 16
CASES

# A declared size past 2 GiB is refused before anything is fetched; the program stays as it was.
hub_reset
for file in binary quarto; do
  serve 0.2.0
  body=$(python3 -c 'import json, sys
rules = json.load(open(sys.argv[1]))
latest = json.loads(rules[0]["body"])
latest[sys.argv[2]]["size"] = 2**64 - 1
rules[0]["body"] = json.dumps(latest)
print(json.dumps(rules))' "$HUB_DIR/script.json" "$file")
  hub_script "$body"
  fresh_copy
  VORB="$inst/vorb" run self update --quarto --hub "$HUB"
  expect_rc 1 "$file of 2^64-1 bytes"
  expect_contains "$err" "is 18446744073709551615 bytes, more than a release may be (2 GiB)" "$file of 2^64-1 bytes: refused"
  if [ "$file" = binary ]; then
    expect_eq "$(hub_py '[r["path"] for r in reqs if r["path"].startswith("/files/")]')" '[]' "binary of 2^64-1 bytes: not fetched"
    checks=$((checks + 1))
    cmp -s "$inst/vorb" "$VORB" || fail "binary of 2^64-1 bytes: the program changed"
  else
    expect_eq "$(hub_py '[r["path"] for r in reqs if r["path"].startswith("/files/")]')" '["/files/vorb"]' "bundle of 2^64-1 bytes: not fetched"
    [ -e "$VORB_HOME/quarto" ] && fail "bundle of 2^64-1 bytes: Quarto installed"
  fi
  hub_reset
done

# A whole update: the copy is replaced by the served program, Quarto is installed.
serve 0.2.0
fresh_copy
VORB="$inst/vorb" run self update --hub "$HUB/"
expect_rc 0 "self update"
cmp -s "$inst/vorb" "$files/vorb" || fail "the program was not replaced by the served one"
[ -e "$inst/vorb.old" ] && fail "vorb.old is left behind"
[ -e "$inst/.vorb.new" ] && fail ".vorb.new is left behind"
expect_contains "$err" "note: downloading vorb 0.2.0 for Linux" "download note"
expect_contains "$err" "✓ updated vorb 0.1.1 → 0.2.0 at $inst/vorb" "updated line"
expect_contains "$err" "✓ installed Quarto 1.5.57 in $VORB_HOME/quarto" "quarto installed"
expect_eq "$(od -An -c "$VORB_HOME/quarto/.vorb-quarto-version" | tr -s ' ')" " 1 . 5 . 5 7 \n" \
  "version file: the version and a line feed"
expect_eq "$("$VORB_HOME/quarto/bin/quarto")" "1.5.57" "the managed quarto runs"
expect_eq "$(ls -A "$VORB_HOME" | sort | tr '\n' ' ')" "install.json quarto " "no leftovers in home"
expect_eq "$(cat "$VORB_HOME/install.json")" "$(printf '{\n  "hub": "%s",\n  "quarto": true\n}' "$HUB")" \
  "receipt stores the hub without its trailing slash"
[ "$(stat -c %a "$inst/vorb")" = 755 ] || fail "the new program is not executable"

# The managed Quarto is kept up to date, switched off and on again; the receipt remembers the wish.
fresh_copy
serve 0.1.1
VORB="$inst/vorb" run self update
expect_eq "$err" "$(printf '✓ vorb 0.1.1 is up to date\n✓ Quarto 1.5.57 is up to date')" "stored hub, quarto current"
VORB="$inst/vorb" run self update --no-quarto
expect_contains "$err" "✓ removed the bundled Quarto; vorb now uses the Quarto on PATH" "quarto removed"
[ -e "$VORB_HOME/quarto" ] && fail "the managed quarto is still there"
expect_contains "$(cat "$VORB_HOME/install.json")" '"quarto": false' "receipt records the wish"
rm -f "$HUB_DIR/requests.jsonl"
VORB="$inst/vorb" run self update
expect_eq "$err" "✓ vorb 0.1.1 is up to date" "nothing about quarto once switched off"
expect_eq "$(hub_py '[r["path"] for r in reqs]')" '["/cli/latest"]' "no bundle downloaded"
VORB="$inst/vorb" run self update --quarto
expect_contains "$err" "✓ installed Quarto 1.5.57 in $VORB_HOME/quarto" "quarto back"

# A body cut short: three attempts with the retry message between them, then the failure.
fresh_copy
serve 0.2.0 "" ',{"path":"/files/vorb","cut":10}'
hub_reset_requests() { rm -f "$HUB_DIR/requests.jsonl"; }
hub_reset_requests
VORB="$inst/vorb" run self update --hub "$HUB"
expect_rc 1 "cut short"
expect_eq "$(grep -c 'the connection dropped (downloading vorb: ' <<<"$err")" 2 "two retry messages"
expect_contains "$err" "; trying again" "retry message"
expect_eq "$(hub_py 'sum(1 for r in reqs if r["path"] == "/files/vorb")')" 3 "three attempts"
expect_contains "$(tail -n1 <<<"$err")" "error: downloading vorb: " "the last failure"
expect_eq "$(ls -A "$inst")" "vorb" "nothing left beside the program"
cmp -s "$inst/vorb" "$VORB" || fail "the program changed after a failed download"

# SIGINT or SIGTERM while the download has stopped sending: the partial download goes at once,
# the program stays as it was and runs. (Job control on, so the background job keeps SIGINT.)
for signal in INT TERM; do
  fresh_copy
  serve 0.2.0 "" ',{"path":"/files/vorb","stall":30}'
  set -m
  "$inst/vorb" self update --hub "$HUB" >"$work/out" 2>"$work/err" &
  pid=$!
  set +m
  for _ in $(seq 600); do [ -e "$inst/.vorb.new" ] && break; sleep 0.05; done
  [ -e "$inst/.vorb.new" ] || fail "SIG$signal: the download did not start"
  start=$SECONDS
  kill -"$signal" "$pid"
  wait "$pid"
  rc=$?
  took=$((SECONDS - start))  # the program's own ending, not the checks below
  err=$(<"$work/err")
  expect_rc "$([ "$signal" = INT ] && echo 130 || echo 143)" "SIG$signal during the download"
  expect_eq "$(tail -n1 <<<"$err")" "error: self update interrupted" "SIG$signal: the last line"
  expect_eq "$(ls -A "$inst")" "vorb" "SIG$signal: no partial download left"
  cmp -s "$inst/vorb" "$VORB" || fail "SIG$signal: the program changed"
  expect_eq "$("$inst/vorb" --version)" "$("$VORB" --version)" "SIG$signal: the program still runs"
  checks=$((checks + 1))
  [ "$took" -lt 4 ] || fail "SIG$signal: took $took s to end"
done

# A wrong digest: the checksum message, nothing changed.
serve 0.2.0 "$(printf '0%.0s' {1..64})"
VORB="$inst/vorb" run self update --hub "$HUB"
expect_rc 1 "wrong digest"
expect_contains "$err" "error: vorb doesn't match the hub's checksum (got $(size vorb) bytes, sha256 $(sha vorb)); try again, and tell an admin if it keeps happening" "checksum message"
expect_eq "$(ls -A "$inst")" "vorb" "nothing left after a bad digest"
cmp -s "$inst/vorb" "$VORB" || fail "the program changed after a bad digest"

# Bundles: an entry leaving the directory is refused; one without bin/quarto is named.
rm -rf "$VORB_HOME"
mkdir -p "$work/evil/inner" && echo evil >"$work/evil/evil"
(cd "$work/evil/inner" && tar czPf "$files/quarto.tar.gz" ../evil)
serve 0.1.1
VORB="$inst/vorb" run self update --hub "$HUB" --quarto
expect_rc 1 "../evil bundle"
expect_contains "$err" "error: unpacking Quarto 1.5.57: refusing \`../evil\`: it points outside the archive" "evil refused"
[ -e "$VORB_HOME/evil" ] && fail "../evil was written"
ls "$VORB_HOME"/.*.part >/dev/null 2>&1 && fail "the bundle file is left behind"
[ -e "$VORB_HOME/install.json" ] && fail "the receipt was written after a failed install"

make_bundle quarto.tar.gz 1.5.57 1.5.57/bin/quarto
serve 0.1.1
VORB="$inst/vorb" run self update --hub "$HUB"
expect_rc 1 "bundle without bin/quarto"
expect_eq "$err" "$(printf '✓ vorb 0.1.1 is up to date\nnote: downloading Quarto 1.5.57 (1 KB)\nerror: the Quarto 1.5.57 bundle has no bin/quarto')" "no bin/quarto message"

# A served release whose bundle names a path is refused before anything is downloaded.
make_bundle quarto.tar.gz 1.5.57
hub_script "[{\"path\":\"/cli/latest\",\"json\":{\"tool\":\"vorb\",\"target\":\"t\",\"version\":\"0.1.1\",\"published_at\":\"p\",\"binary\":{\"filename\":\"vorb\",\"url\":\"$HUB/files/vorb\",\"sha256\":\"x\",\"size\":1},\"quarto\":{\"version\":\"1.5.57\",\"platform\":\"p\",\"filename\":\"../../escape\",\"url\":\"$HUB/files/quarto.tar.gz\",\"sha256\":\"x\",\"size\":1}}}]"
VORB="$inst/vorb" run self update --hub "$HUB"
expect_rc 1 "hub file name with a separator"
expect_contains "$err" "can't be used as a file name" "path text refused"

# Plain http is refused for a hub that is not on this machine.
VORB="$inst/vorb" run self update --check --hub "http://hub.invalid"
expect_rc 1 "plain http to a remote hub"
expect_contains "$err" "error: asking http://hub.invalid/ for the latest vorb: releases are fetched only over https" "http refused"

finish
