#!/usr/bin/env bash
# Every key or token the hub makes at vorb's request is accounted for when the command ends: in the
# netrc or the saved credentials, revoked with the hub's confirmation, on record to be revoked, or
# named to the user with where to revoke it. A hub that keeps its keys (hub_ledger) judges each case;
# a request that makes one is sent once, whatever becomes of its connection.
#
# Each case runs in a folder of its own (home, configuration, netrc, fake hub), side by side with
# the others, and waits on what it watches (a request, a file), never on a fixed time.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
source "$VORB_SOURCE_DIR/tests/hub/ledger.sh"

export HOSTNAME=lab-box
unset MLFLOW_TRACKING_USERNAME MLFLOW_TRACKING_PASSWORD MLFLOW_TRACKING_TOKEN
top=$work
python3() { /usr/bin/python3 "$@"; }

# posts_to PATH: how many POSTs to the API path PATH the hub got since the last hub_reset.
posts_to() { hub_py "sum(1 for r in reqs if r['method'] == 'POST' and r['path'] == '/api/v1$1')"; }
# last_post_n PATH: the request number of the last POST to PATH (the ledger's id of its key).
last_post_n() { hub_py "[r['n'] for r in reqs if r['method'] == 'POST' and r['path'] == '/api/v1$1'][-1]"; }
# saved_token: the token saved for $HUB.
saved_token() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["hubs"][sys.argv[2]]["token"])' "$creds" "$HUB"; }
# netrc_key: the key of the netrc's line for 127.0.0.1.
netrc_key() { python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).hosts["127.0.0.1"][2])' "$NETRC"; }
# freeze PATH / thaw PATH: PATH can no longer be replaced or have files made in it, and back. Root
# ignores mode bits, so it gets chattr +i; where that is refused the caller skips (returns 1).
freeze() {
  if [ "$(id -u)" = 0 ]; then chattr +i "$1" 2>/dev/null; else chmod a-w "$1"; fi
}
thaw() { chattr -i "$1" 2>/dev/null; chmod u+w "$1"; }
refused_text() { if [ "$(id -u)" = 0 ]; then echo "Operation not permitted"; else echo "Permission denied"; fi; }
# sign_in: a browser sign-in of the fake hub's "alice" (its default /me), whose token is saved.
sign_in() {
  run login --no-browser --hub "$HUB"
  expect_rc 0 "sign-in: $err"
}

# --- a reset after the hub made the key: sent once, the key named with where to revoke it -------
case_reset_after_post() {
  local mode before n name named=()
  hub_ledger
  sign_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "reset: the first key"
  before=$(netrc_key)
  for mode in "mlflow login" "mlflow login --env" "pypi key"; do
    hub_reset
    hub_script "[{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"afterreset\":true,\"times\":1,\"mode\":\"$mode\"}]"
    # shellcheck disable=SC2086
    run $mode --hub "$HUB"
    expect_rc 1 "reset, $mode"
    expect_eq "$(posts_to /tokens)" 1 "reset, $mode: the key request sent once"
    n=$(last_post_n /tokens)
    named+=("key-$n")
    case $mode in
      pypi*) name="PyPI key \"PyPI install\"" ;;
      *) name="MLflow key \"MLflow on lab-box\"" ;;
    esac
    expect_contains "$err" "warning: the hub may have made the $name before the request failed; see $HUB/console/tokens, and revoke it there if it is listed
error: " "reset, $mode: the possible key named"
    expect_eq "$(netrc_key)" "$before" "reset, $mode: the netrc's key stays"
    # The keys made are the netrc's and the ones named; the saved token is the only token.
    expect_eq "$(hub_live mlflow)" "$(python3 -c 'import json,sys; print(json.dumps(sorted(sys.argv[1:])))' "$before" "${named[@]}")" \
      "reset, $mode: live keys"
    expect_eq "$(hub_live token)" "[\"$(saved_token)\"]" "reset, $mode: live tokens"
  done
  # The registry's credentials: one request, and what to do about them.
  hub_reset
  hub_script '[{"method":"POST","path":"/api/v1/registry/credentials","afterreset":true,"times":1}]'
  run registry login --print --hub "$HUB"
  expect_rc 1 "reset, registry login"
  expect_eq "$(posts_to /registry/credentials)" 1 "reset, registry login: sent once"
  expect_contains "$err" "warning: the hub may have made new registry credentials before the request failed; run \`vorb registry login\` again for ones that work, or \`vorb registry logout --delete\` to delete them" "reset, registry login: message"
  # A 500 after the request went out may have made a key too; a 4xx made none.
  local rule
  for rule in '"status":500,"json":{"message":"boom"}' '"status":403,"json":{"message":"no"}'; do
    hub_reset
    hub_script "[{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",$rule}]"
    run pypi key --hub "$HUB"
    expect_rc 1 "failed key request ($rule)"
    expect_eq "$(posts_to /tokens)" 1 "failed key request ($rule): sent once"
    if [[ "$rule" == *500* ]]; then
      expect_contains "$err" "warning: the hub may have made the PyPI key \"PyPI install\" before the request failed" "a 500 names the key"
    else
      expect_eq "$err" "error: the hub answered 403 Forbidden: no" "a refusal names no key"
    fi
  done
  # The sign-in's poll is sent once too: a reset after the hub approved it revokes its token.
  hub_reset
  hub_script '[{"path":"/api/v1/me","afterreset":true,"times":1}]'
  run login --no-browser --hub "$HUB"
  expect_rc 1 "reset of the sign-in's poll"
  expect_eq "$(hub_py 'sum(1 for r in reqs if r["path"] == "/api/v1/me" and r["headers"].get("authorization") == reqs[1]["headers"].get("authorization"))')" 2 \
    "reset of the poll: the poll once, then its token's revocation"
  expect_contains "$err" "note: the new sign-in token was revoked again; the saved login stays as it was
error: checking the sign-in: " "reset of the poll: messages"
  expect_eq "$(hub_live token)" "[\"$(saved_token)\"]" "reset of the poll: the saved token the only one"
}

# --- a second sign-in whose configuration folder cannot be written --------------------------------
case_unwritable_folder() {
  local first pid
  hub_ledger
  sign_in
  first=$(saved_token)
  hub_reset
  freeze "$VORB_CONFIG_DIR" || { echo "note: chattr +i is refused here, so an unwritable folder is not tried"; return; }
  run login --no-browser --hub "$HUB"
  thaw "$VORB_CONFIG_DIR"
  expect_rc 1 "unwritable folder"
  expect_eq "$err" "error: writing $creds: $(refused_text)" "unwritable folder: refused before the sign-in"
  expect_eq "$(hub_count)" 0 "unwritable folder: nothing asked of the hub"
  expect_live "unwritable folder: the first token still the saved one"
  # The folder becomes unwritable while the sign-in waits for approval: the approved token is
  # revoked again and the saved one keeps working.
  hub_script '[{"path":"/api/v1/me","hold_until":"approve","times":1}]'
  "$VORB" login --no-browser --hub "$HUB" >/dev/null 2>"$work/err-held" &
  pid=$!
  wait_for_request GET /api/v1/me
  freeze "$VORB_CONFIG_DIR"
  touch "$HUB_DIR/approve"
  wait "$pid"
  rc=$? err=$(<"$work/err-held")
  thaw "$VORB_CONFIG_DIR"
  expect_rc 1 "unwritable after approval"
  expect_contains "$err" "note: the new sign-in token was revoked again; the saved login stays as it was
error: writing $creds: $(refused_text)" "unwritable after approval: messages"
  expect_eq "$(saved_token)" "$first" "unwritable after approval: the saved token unchanged"
  expect_live "unwritable after approval"
  run whoami --hub "$HUB"
  expect_rc 0 "unwritable after approval: the saved login works"
  # `mlflow login` could not record the key it makes: refused before it makes one.
  hub_reset
  freeze "$VORB_CONFIG_DIR"
  run mlflow login --hub "$HUB"
  thaw "$VORB_CONFIG_DIR"
  expect_rc 1 "mlflow login in an unwritable folder"
  expect_eq "$err" "error: writing $creds: $(refused_text)" "mlflow login in an unwritable folder: message"
  expect_eq "$(posts_to /tokens)" 0 "mlflow login in an unwritable folder: no key made"
  # `registry login` whose saved login the hub no longer takes signs in again: refused as well,
  # before the sign-in and before any credentials are made.
  hub_reset
  hub_script '[{"path":"/api/v1/me","status":401,"json":{"message":"expired"},"times":1}]'
  freeze "$VORB_CONFIG_DIR"
  run registry login --print --hub "$HUB"
  thaw "$VORB_CONFIG_DIR"
  expect_rc 1 "registry login in an unwritable folder"
  expect_eq "$err" "note: the saved login has expired or was revoked; signing in again
error: writing $creds: $(refused_text)" "registry login in an unwritable folder: refused before the sign-in"
  expect_eq "$(hub_py '[r["method"] + " " + r["path"] for r in reqs]')" '["GET /api/v1/services", "GET /api/v1/me"]' \
    "registry login in an unwritable folder: no sign-in, no credentials"
}

# --- a sign-in killed while it revokes the token it replaced, then one more ---------------------
case_killed_revocation() {
  local pid
  hub_ledger
  sign_in
  # The revocation reaches the hub, which never acts on it: the run is killed meanwhile.
  hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/[0-9]+","hold_until":"go","drop":true,"times":1}]'
  "$VORB" login --no-browser --hub "$HUB" >/dev/null 2>&1 &
  pid=$!
  wait_for_request DELETE '/api/v1/tokens/[0-9]+'
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  touch "$HUB_DIR/go"
  expect_live "killed during the revocation: the new token saved, the old one on record" on-record
  expect_eq "$(python3 -c 'import json,sys; print([p["kind"] for p in json.load(open(sys.argv[1]))["revoke_pending"]])' "$creds")" \
    "['token']" "killed during the revocation: the replaced token on record"
  hub_script '[]'
  sign_in
  expect_lacks "$err" "warning" "the next sign-in: no warning"
  expect_live "the next sign-in revoked both earlier tokens"
}

# --- keys the command refuses as malformed are revoked by their id ---------------------------------
case_malformed_keys() {
  local mode kind
  hub_ledger
  sign_in
  for mode in "pypi key" "mlflow login --env"; do
    hub_reset
    hub_script '[{"method":"POST","path":"/api/v1/tokens","json":{"token":"bad\u001b]key","id":"{n}","expires_at":"2027-01-01T00:00:00Z"}}]'
    # shellcheck disable=SC2086
    run $mode --hub "$HUB"
    expect_rc 1 "malformed, $mode"
    kind=$([[ "$mode" == pypi* ]] && echo "PyPI key" || echo "MLflow key")
    expect_eq "$err" "note: the new $kind was revoked again
error: the key in the hub's answer is malformed (it holds a control or format character)" "malformed, $mode: messages"
    expect_eq "$out" "" "malformed, $mode: nothing printed for scripts"
    expect_eq "$(posts_to /tokens)" 1 "malformed, $mode: one key made"
    expect_live "malformed, $mode"
  done
  # Without an id it can't be revoked: it is named, with where to revoke it.
  hub_reset
  hub_script '[{"method":"POST","path":"/api/v1/tokens","json":{"token":"bad\u0007key","expires_at":"2027-01-01T00:00:00Z"}}]'
  run pypi key --hub "$HUB"
  expect_rc 1 "malformed without an id"
  expect_contains "$err" "warning: the new PyPI key \"PyPI install\" could not be revoked; it stays valid until 2027-01-01 unless you revoke it at $HUB/console/tokens" "malformed without an id: named"
}

# --- mlflow logout on a netrc it cannot replace ---------------------------------------------------
case_logout_unreplaceable() {
  local key
  hub_ledger
  sign_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "unreplaceable: the key"
  key=$(netrc_key)
  hub_reset
  freeze "$NETRC" || { echo "note: chattr +i is refused here, so an immutable netrc is not tried"; return; }
  run mlflow logout --hub "$HUB"
  thaw "$NETRC"
  expect_rc 1 "immutable netrc"
  expect_eq "$err" "error: writing $NETRC: $(refused_text); nothing was changed" "immutable netrc: refused first"
  expect_eq "$(hub_py 'sum(1 for r in reqs if r["method"] == "DELETE")')" 0 "immutable netrc: nothing revoked"
  expect_eq "$(netrc_key)" "$key" "immutable netrc: the line stays"
  expect_live "immutable netrc: the key in the netrc still the live one"
  if have_strace; then
    # The rename fails only once the check passed: the key is revoked, and the line that stays is
    # named with what to do.
    strace -qq -f -o /dev/null -e signal=none -e trace=renameat2 -P "$NETRC" \
      -e inject=renameat2:error=EPERM "$VORB" mlflow logout --hub "$HUB" >/dev/null 2>"$work/err"
    rc=$? err=$(<"$work/err")
    expect_rc 1 "netrc write refused after the check"
    expect_contains "$err" "warning: the MLflow key was revoked on $HUB, but its line for 127.0.0.1 stays in $NETRC; run \`vorb mlflow logout\` again once the file can be written, or take the line out yourself
error: writing $NETRC: Operation not permitted" "write refused after the check: messages"
    run mlflow logout --hub "$HUB"
    expect_rc 0 "the next mlflow logout"
    expect_eq "$err" "✓ removed the MLflow key for 127.0.0.1 from $NETRC" "the next mlflow logout takes the line out"
  else
    echo "note: no usable strace here, so a rename refused after the check is not tried"
    run mlflow logout --hub "$HUB"
  fi
  expect_live "unreplaceable: no key left"
}

# --- messages: whose line, which login a revocation waits for ------------------------------------
case_messages() {
  local config_b="$work/config-b" a_key
  hub_ledger
  sign_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "messages: folder A's key"
  a_key=$(netrc_key)
  # A second configuration folder on the same netrc and hub: it is told how that line goes.
  mkdir -p "$config_b"
  VORB_CONFIG_DIR="$config_b" run login --no-browser --hub "$HUB"
  expect_rc 0 "messages: folder B signed in"
  hub_reset
  VORB_CONFIG_DIR="$config_b" run mlflow login --hub "$HUB"
  expect_rc 1 "messages: folder B's mlflow login"
  expect_eq "$err" "error: $NETRC already has an entry for 127.0.0.1 that vorb has no record of writing; nothing was changed (if vorb wrote it with another configuration folder, run \`vorb mlflow logout\` with that folder: it takes the line out and revokes its key; if an older vorb wrote it, remove that line and run the command again)" "messages: folder B is told whose line it may be"
  expect_eq "$(posts_to /tokens)" 0 "messages: folder B made no key"
  VORB_CONFIG_DIR="$config_b" run mlflow logout --hub "$HUB"
  expect_rc 0 "messages: folder B's mlflow logout"
  expect_eq "$(netrc_key)" "$a_key" "messages: folder A's line stays"
  expect_eq "$(hub_py 'sum(1 for r in reqs if r["method"] == "DELETE")')" 0 "messages: folder B revoked nothing of A's"
  VORB_CONFIG_DIR="$config_b" run logout --hub "$HUB"
  expect_rc 0 "messages: folder B signs out"
  expect_live "messages: folder A's key and token"

  # A token whose revocation failed at sign-out revokes itself at the next sign-in, whoever signs in.
  hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/[0-9]+","status":500,"json":{"message":"down"},"times":1}]'
  run logout --hub "$HUB"
  expect_rc 1 "messages: a sign-out whose revocation failed"
  expect_contains "$err" "warning: removed the saved login for $HUB, but the token may still work on the hub; vorb keeps it on record and revokes it at the next \`vorb login\` to $HUB" "messages: the sign-out warning"
  # bob's token is the scripted answer's, which the ledger does not keep.
  hub_script '[{"path":"/api/v1/me","json":{"user":{"login":"bob"},"token_id":"{n}"},"times":1}]'
  sign_in
  expect_contains "$err" "logged in to $HUB as bob" "messages: another account signs in"
  expect_eq "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1])).get("revoke_pending", [])))' "$creds")" 0 "messages: nothing left on record"
  expect_eq "$(hub_live token)" "[]" "messages: alice's token revoked by bob's sign-in"
}

# --- a revocation on record from an older file, kept by its id: only its own login makes it ------
case_older_record() {
  local old_id
  hub_ledger
  hub_saved_login old-token alice
  creds="$VORB_CONFIG_DIR/credentials.json"
  run whoami --hub "$HUB"
  expect_rc 0 "older record: the old token known to the hub"
  old_id=$(python3 -c 'import json,sys; print([json.loads(l)["made"] for l in open(sys.argv[1]) if "made" in l][0])' "$HUB_DIR/keys.jsonl")
  printf '{"hubs":{},"revoke_pending":[{"hub":"%s","login":"alice","kind":"token","id":%s}]}' "$HUB" "$old_id" >"$creds"
  hub_script '[{"path":"/api/v1/me","json":{"user":{"login":"bob"},"token_id":"{n}"},"times":1}]'
  sign_in
  expect_eq "$(pending_ids)" "[$old_id]" "older record: another account leaves it on record"
  hub_script '[]'
  sign_in
  expect_live "older record: alice's sign-in revoked it"
}

for c in ${E2E_CASES:-reset_after_post unwritable_folder killed_revocation malformed_keys \
  logout_unreplaceable messages older_record}; do
  in_case "$c" "case_$c"
done
wait_cases
finish
