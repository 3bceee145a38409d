#!/usr/bin/env bash
# `vorb publish --draft` against the fake hub: the refusal without --draft, the upload request
# (body, checksum, share query, token), the hub's log and reply, failures, and the work directory.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start
hub_start_other

export TMPDIR="$work/tmp"
export VORB_CONFIG_DIR="$work/config"
mkdir -p "$TMPDIR"

hub_small_project "$work/small"

# --- without --draft: the explanation, nothing built, nothing sent ----------------------------------
run publish "$work/small" --token t --hub "$HUB"
expect_rc 1 "publish without --draft"
expect_eq "$err" "error: pages are published by pushing to the project's repo; use \`vorb publish --draft\` to share a preview of local changes" "refusal text"
[ ! -e "$work/quarto-runs" ] || fail "Quarto ran without --draft"
expect_eq "$(hub_count)" "0" "no request without --draft"
no_work_dirs "publish without --draft"

# --- the demo through the Quarto stand-in, shared with a login and a team -------------------------
cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
hub_script '[{"method":"POST","path":"/api/v1/drafts","json":{"id":3,"url":"{origin}/d/3",
  "expires_at":"2026-12-20T10:00:00Z","pages":12,"warnings":2,"log":"a\r\n\r\nb\r\n"}}]'
QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto" run publish --draft --token t --share alice,org/team --hub "$HUB" "$work/demo"
expect_rc 0 "draft upload"
expect_eq "$(grep -v '^  \[' <<<"$err")" "  a
  
  b
✓ draft of 12 pages uploaded: $HUB/d/3 (until 2026-12-20T10:00:00Z)" "log lines and result line"
expect_eq "$(hub_py '[r["method"]+" "+r["path"] for r in reqs]')" '["POST /api/v1/drafts"]' "one upload"
expect_eq "$(hub_py 'reqs[0]["query"]')" "share=alice%2Corg%2Fteam" "share query"
expect_eq "$(hub_py 'reqs[0]["headers"]["authorization"]')" "Bearer t" "explicit token"
expect_eq "$(hub_py 'reqs[0]["headers"]["content-type"]')" "application/zstd" "content type"
body=$(hub_py 'reqs[0]["body_file"]')
expect_eq "$(hub_py 'reqs[0]["headers"]["x-vorb-checksum"]')" "blake3:$(b3sum --no-names "$body")" "checksum of the body"
zstd -dc "$body" | tar -t >"$work/listing" || fail "the body is no zstd tar"
expect_eq "$(cat "$work/listing")" "$(LC_ALL=C sort "$work/listing")" "package sorted"
expect_contains "$(cat "$work/listing")" "manifest.json" "package holds the manifest"
expect_contains "$(cat "$work/listing")" "pages/methods/sampling.html" "package holds the pages"
no_work_dirs "draft upload"

# --- share given twice, none, the token from the environment and from the saved login ---------------
hub_reset
run publish --draft --token t --share alice --share org/team --hub "$HUB" "$work/small"
expect_eq "$(hub_py 'reqs[-1]["query"]')" "share=alice%2Corg%2Fteam" "two --share options"
expect_eq "$err" "  [1/1] index.qmd
✓ draft of 1 pages uploaded: $HUB/drafts/1 (until 2026-12-20T00:00:00Z)" "empty log: only the result"
VORB_TOKEN=from-env run publish --draft --hub "$HUB" "$work/small"
expect_eq "$(hub_py 'reqs[-1]["query"]')" "null" "no share, no query"
expect_eq "$(hub_py 'reqs[-1]["headers"]["authorization"]')" "Bearer from-env" "VORB_TOKEN"
# Code that pages run inside Quarto never sees the token, from the environment or not.
for args in "" "--token X"; do
  rm -f "$work/quarto-env"
  # shellcheck disable=SC2086
  VORB_TOKEN=secret-in-env run publish --draft $args --hub "$HUB" "$work/small"
  expect_rc 0 "publish with VORB_TOKEN set and '$args'"
  expect_eq "$(grep -c '^VORB_TOKEN=' "$work/quarto-env")" "0" "no VORB_TOKEN in Quarto's environment with '$args'"
  expect_lacks "$(cat "$work/quarto-env")" "secret-in-env" "no token value in Quarto's environment with '$args'"
done
mkdir -p "$VORB_CONFIG_DIR"
printf '{"hubs":{"%s":{"token":"saved","login":"alice"}}}' "$HUB" >"$VORB_CONFIG_DIR/credentials.json"
run publish --draft --hub "$HUB/" "$work/small"
expect_rc 0 "saved login"
expect_eq "$(hub_py 'reqs[-1]["headers"]["authorization"]')" "Bearer saved" "saved token"
rm "$VORB_CONFIG_DIR/credentials.json"

# --- failures -------------------------------------------------------------------------------------
failure_case() {  # failure_case SCRIPT WANT_ERR_TAIL DESCRIPTION [ARGS...]
  local script=$1 want=$2 what=$3
  shift 3
  hub_reset
  hub_script "$script"
  run publish --draft --hub "$HUB" "$@" "$work/small"
  expect_rc 1 "$what"
  expect_eq "$(tail -n 1 <<<"$err")" "$want" "$what text"
  no_work_dirs "$what"
}
failure_case '[{"path":"/api/v1/drafts","status":401,"json":{"message":"expired"}}]' \
  "error: uploading the draft: the hub refused the token: expired" "refused token" --token t
failure_case '[{"path":"/api/v1/drafts","status":413,"json":{"message":"draft too big"}}]' \
  "error: uploading the draft: the hub answered 413 Payload Too Large: draft too big" "too big" --token t
failure_case '[{"path":"/api/v1/drafts","json":{"id":1,"url":"u","expires_at":"e","pages":1}}]' \
  "error: uploading the draft: error decoding response body: missing field \`warnings\` at line 1 column 52" \
  "reply without warnings" --token t
for depth in 200000 2000000; do
  failure_case "[{\"path\":\"/api/v1/drafts\",\"deep\":$depth}]" \
    "error: uploading the draft: error decoding response body: recursion limit exceeded at line 1 column 129" \
    "reply nested $depth deep" --token t
done
# The package goes only to the hub's own origin: a redirect elsewhere is refused, and a 307 or
# 308 within the origin sends it again with its token.
for status in 307 308; do
  failure_case "[{\"path\":\"/api/v1/drafts\",\"status\":$status,\"redirect\":\"$OTHER_HUB/api/v1/drafts\"}]" \
    "error: uploading the draft: refused a redirect to another origin: the hub sent POST $HUB/api/v1/drafts from $HUB to $OTHER_HUB" \
    "$status to another origin" --token t
  expect_eq "$(hub_count_other)" "0" "$status: nothing reached the other origin"
  expect_lacks "$err" "✓" "$status: no success line"
done
hub_reset
hub_script '[{"path":"/api/v1/drafts","status":307,"redirect":"{origin}/api/v1/drafts","times":1}]'
run publish --draft --token t --hub "$HUB" "$work/small"
expect_rc 0 "307 within the origin"
expect_eq "$(hub_py '[r["headers"]["x-vorb-checksum"] == reqs[0]["headers"]["x-vorb-checksum"] and r["headers"]["authorization"] for r in reqs]')" \
  '["Bearer t", "Bearer t"]' "307 within the origin: the package and token sent again"
expect_eq "$(hub_py 'open(reqs[0]["body_file"],"rb").read() == open(reqs[1]["body_file"],"rb").read()')" "true" "307: the same package"
failure_case '[]' "error: not logged in to $HUB; run \`vorb login\`" "no login"
expect_eq "$(hub_count)" "0" "no request without a login"

rm -f "$work/quarto-runs"
FAKE_QUARTO_ERROR=1 failure_case '[]' "error: build failed; nothing was uploaded" "error diagnostic" --token t
expect_contains "$err" "error: index.qmd: index broke" "the diagnostic is printed"
expect_eq "$(hub_count)" "0" "nothing uploaded after an error diagnostic"
expect_eq "$(cat "$work/quarto-runs")" "run" "Quarto ran once"

# --- SIGTERM while the hub is slow to answer: the work directory and the package go too -----------
hub_reset
hub_script '[{"path":"/api/v1/drafts","delay":30}]'
"$VORB" publish --draft --token t --hub "$HUB" "$work/small" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do [ "$(hub_count)" = "1" ] && break; sleep 0.1; done
expect_eq "$(find "$TMPDIR" -maxdepth 2 -name build.tar.zst | wc -l)" "1" "the package exists during the upload"
kill -TERM "$pid"
wait "$pid"
rc=$?
expect_rc 143 "terminated upload"
no_work_dirs "terminated upload"

finish
