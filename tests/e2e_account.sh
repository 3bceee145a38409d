#!/usr/bin/env bash
# login, logout and whoami against the fake hub: the sign-in exchange, the saved credentials file
# and every message the account commands print.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start

export VORB_CONFIG_DIR="$work/config"
creds="$VORB_CONFIG_DIR/credentials.json"
unset APPDATA XDG_CONFIG_HOME
export HOSTNAME="  box-7
"

# A browser opener that only logs what it was asked to open.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
env >"$work/opener-env"
printf '%s\n' "\$@" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

saved_field() {  # saved_field HUB FIELD: one member of a saved entry ("" when absent)
  /usr/bin/python3 -c 'import json,sys; e=json.load(open(sys.argv[1]))["hubs"].get(sys.argv[2],{}); print(e.get(sys.argv[3],""))' "$creds" "$1" "$2"
}

# --- login: two refusals, then approval ---------------------------------------------------------
hub_script '[{"path":"/api/v1/me","status":401,"json":{"message":"not yet"},"times":2}]'
run login --no-browser --hub "$HUB"
expect_rc 0 "login"
printf '\n  Open %s/device\n  and approve the code  WDJB-MJHT\n\n' "$HUB" >"$work/want"
checks=$((checks + 1))
cmp -s "$work/out" "$work/want" || fail "login prompt: got $(od -c "$work/out" | head -5)"
expect_contains "$err" "waiting for approval (Ctrl-C to stop)…" "waiting line"
expect_contains "$err" "✓ logged in to $HUB as alice (saved in $creds)" "login line"
expect_eq "$(hub_py '[r["method"]+" "+r["path"] for r in reqs]')" \
  '["POST /api/v1/cli/logins", "GET /api/v1/me", "GET /api/v1/me", "GET /api/v1/me"]' "sign-in requests"
expect_eq "$(hub_py 'all(b["time"]-a["time"] >= 1.9 for a, b in zip(reqs[1:], reqs[2:]))')" "true" "polls 2 s apart"
expect_eq "$(hub_py 'list(json.loads(reqs[0]["body"]))')" '["hash", "name", "prefix"]' "body key order"
expect_eq "$(hub_py 'reqs[0]["body"].startswith("{\"hash\":")')" "true" "compact body"
expect_eq "$(hub_py '"authorization" in reqs[0]["headers"]')" "false" "the start request carries no token"
token=$(hub_py 'reqs[1]["headers"]["authorization"][len("Bearer "):]')
expect_eq "${#token}" "52" "secret length"
expect_eq "$(hub_py 'len({r["headers"]["authorization"] for r in reqs[1:]})')" "1" "one bearer for every poll"
expect_eq "$(hub_py 'json.loads(reqs[0]["body"])["hash"]')" "$(printf %s "$token" | b3sum --no-names)" "hash is b3sum of the bearer"
expect_eq "$(hub_py 'json.loads(reqs[0]["body"])["prefix"]')" "${token:0:13}" "prefix"
expect_eq "$(hub_py 'json.loads(reqs[0]["body"])["name"]')" "vorb CLI on box-7" "machine name trimmed"
expect_eq "$(saved_field "$HUB" token)" "$token" "the bearer is the saved token"
expect_eq "$(stat -c %a "$creds")" "600" "credentials mode"
expect_eq "$(ls -A "$VORB_CONFIG_DIR")" "$(printf 'credentials.json\ncredentials.lock')" "no temporary file left"
[ ! -e "$work/opened" ] || fail "--no-browser started a browser"

# --- login again: the browser opens, the old token is revoked, the MLflow key id stays for the
# same account (ASCII case aside), other hubs stay as they were ---------------------------------
/usr/bin/python3 - "$creds" "$HUB" <<'EOF'
import json, sys
path, hub = sys.argv[1], sys.argv[2]
c = json.load(open(path))
c["hubs"][hub].update(login="ALICE", mlflow_key_id=9,
                      mlflow_netrc={"host": "m.test", "login": "ALICE", "key_digest": "blake3:00"})
c["hubs"]["https://other.example"] = {"token": "o", "login": "olga", "mlflow_key_id": -3}
json.dump(c, open(path, "w"))
EOF
hub_reset
VORB_TOKEN=token-from-env run login --hub "$HUB"
expect_rc 0 "second login"
for _ in $(seq 300); do [ -s "$work/opened" ] && break; sleep 0.1; done
expect_eq "$(cat "$work/opened" 2>/dev/null)" "$HUB/device" "browser opened with the address alone"
# The opener (and the browser it starts) gets no hub token: not the one in the environment, not
# the saved one.
expect_contains "$(cat "$work/opener-env")" "PATH=" "the opener's environment recorded"
expect_lacks "$(cat "$work/opener-env")" "VORB_TOKEN" "no VORB_TOKEN in the opener's environment"
expect_lacks "$(cat "$work/opener-env")" "token-from-env" "no token value in the opener's environment"
expect_lacks "$(cat "$work/opener-env")" "$token" "no saved token in the opener's environment"
expect_eq "$(hub_py '[r["method"]+" "+r["path"]+" "+r["headers"].get("authorization","") for r in reqs[2:]]')" \
  "[\"GET /api/v1/me Bearer $token\", \"DELETE /api/v1/tokens/42 Bearer $token\"]" "old token revoked"
expect_eq "$(saved_field "$HUB" mlflow_key_id)" "9" "key id kept for the same login"
expect_eq "$(saved_field "$HUB" login)" "alice" "login as the hub reports it"
expect_eq "$(saved_field https://other.example mlflow_key_id)" "-3" "other hub kept"

# A different account drops the key id; a verification address that is not http(s) is not opened.
rm -f "$work/opened"
hub_reset
hub_script '[{"path":"/api/v1/cli/logins","json":{"user_code":"C","verification_url":"file:///etc/passwd","expires_in":60}},
             {"path":"/api/v1/me","json":{"user":{"login":"bob"},"token_id":5}}]'
run login --hub "$HUB"
expect_rc 0 "login as another account"
sleep 0.3
[ ! -e "$work/opened" ] || fail "a file: address was handed to the browser opener"
expect_eq "$(saved_field "$HUB" mlflow_key_id)" "" "key id dropped for another login"
expect_contains "$err" "note: the MLflow key made for alice on $HUB stays valid; vorb revokes it when alice signs in here again and runs \`vorb mlflow login\` or \`vorb mlflow logout\`" "another login: the note"
expect_eq "$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mlflow_signed_out"])' "$creds")" \
  "[{'hub': '$HUB', 'login': 'alice', 'id': 9}]" "the other login's key id kept on record"
# The netrc line vorb wrote is still vorb's to replace or remove, whoever signs in: the record an
# older version kept in the hub's entry moved to the list of the file's own.
expect_eq "$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mlflow_netrc"])' "$creds")" \
  "[{'host': 'm.test', 'login': 'ALICE', 'key_digest': 'blake3:00'}]" "netrc record kept"
expect_eq "$(saved_field "$HUB" login)" "bob" "new login saved"

# --- sign-in failures ---------------------------------------------------------------------------
cp "$creds" "$work/before"
hub_reset
hub_script '[{"path":"/api/v1/cli/logins","json":{"user_code":"C","verification_url":"u","expires_in":1}},
             {"path":"/api/v1/me","status":401}]'
run login --no-browser --hub "$HUB"
expect_rc 1 "expired code"
expect_contains "$err" "error: the code expired before it was approved; run \`vorb login\` again" "expiry text"
expect_eq "$(hub_count)" "2" "one poll before the code expired"
checks=$((checks + 1))
cmp -s "$creds" "$work/before" || fail "a failed sign-in changed the credentials"

hub_reset
hub_script '[{"path":"/api/v1/cli/logins","json":{"user_code":"C","verification_url":"u","expires_in":0}}]'
run login --no-browser --hub "$HUB"
expect_rc 1 "code valid for no time"
expect_eq "$(hub_count)" "1" "no poll for a code valid for no time"

hub_reset
hub_script '[{"path":"/api/v1/cli/logins","status":200,"json":{"verification_url":"u"}}]'
run login --no-browser --hub "$HUB"
expect_rc 1 "no code"
expect_eq "$err" "error: no code from the hub" "no code text"
expect_eq "$out" "" "nothing on stdout before the code"
hub_script '[{"path":"/api/v1/cli/logins","status":200,"body":"<html></html>"}]'
run login --no-browser --hub "$HUB"
expect_rc 1 "an HTML page for an answer"
expect_eq "$err" "error: starting the sign-in at $HUB: error decoding response body: syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1" "an HTML page for an answer: message"
expect_eq "$out" "" "nothing on stdout after an HTML page"

hub_reset
hub_script '[{"path":"/api/v1/me","status":500,"body":"boom"}]'
run login --no-browser --hub "$HUB"
expect_contains "$err" "error: checking the sign-in: the hub answered 500 Internal Server Error: boom" "poll failure"
# The code may have been approved before the poll failed: its token is looked up to be revoked.
expect_eq "$(hub_py '[r["method"] + " " + r["path"] for r in reqs]')" \
  '["POST /api/v1/cli/logins", "GET /api/v1/me", "GET /api/v1/me"]' "a failed poll is not retried"
expect_contains "$err" "warning: if the code was approved, its sign-in token \"vorb CLI on box-7\" may be valid, and vorb could not revoke it; see $HUB/console/tokens, and revoke it there if it is listed" "poll failure: the token named"
# Not approved yet: the code is still waiting, and approving it now would make a token for nobody.
hub_reset
hub_script '[{"path":"/api/v1/me","status":500,"body":"boom","times":1},{"path":"/api/v1/me","status":401,"json":{"error":"no"}}]'
run login --no-browser --hub "$HUB"
expect_rc 1 "poll failure before the approval"
expect_contains "$err" "warning: the sign-in's code should not be approved now: its token \"vorb CLI on box-7\" would be made for nobody; if it was, see $HUB/console/tokens, and revoke it there
error: checking the sign-in: the hub answered 500 Internal Server Error: boom" "poll failure before the approval: messages"

hub_reset
hub_script '[{"path":"/api/v1/cli/logins","status":401,"json":{"message":"no"}}]'
run login --no-browser --hub "$HUB"
expect_eq "$err" "error: starting the sign-in at $HUB: the hub refused the token: no" "start failure"

# --- whoami ---------------------------------------------------------------------------------------
whoami_case() {  # whoami_case SCRIPT WANT_RC WANT_OUT WANT_ERR
  hub_reset
  hub_script "$1"
  run whoami --hub "$HUB"
  expect_rc "$2" "whoami $1"
  expect_eq "$out" "$3" "whoami stdout for $1"
  expect_eq "$err" "$4" "whoami stderr for $1"
}
whoami_case '[]' 0 "alice on $HUB" ""
whoami_case '[{"path":"/api/v1/me","json":{"user":{"login":"root","is_admin":true}}}]' 0 "root on $HUB (admin)" ""
whoami_case '[{"path":"/api/v1/me","json":{"user":{"login":"root","is_admin":"true"}}}]' 1 "" \
  "error: error decoding response body: invalid type: string \"true\", expected a boolean at line 1 column 45"
whoami_case '[{"path":"/api/v1/me","json":{"user":{"login":"alice","is_admin":null}}}]' 0 "alice on $HUB" ""
whoami_case '[{"path":"/api/v1/me","json":{"token_id":1}}]' 0 "? on $HUB" ""
whoami_case '[{"path":"/api/v1/me","status":401,"json":{"message":"revoked"}}]' 1 "" \
  "error: the hub didn't accept the saved login (expired or revoked?); run \`vorb login\`"
whoami_case '[{"path":"/api/v1/me","status":422,"json":{"message":"bad"}}]' 1 "" \
  "error: the hub answered 422 Unprocessable Entity: bad"
checks=$((checks + 1))
cmp -s "$creds" "$work/before" || fail "whoami changed the credentials"

# The only saved hub is used without --hub; two saved hubs fall back to the built-in one.
hub_reset
VORB_CONFIG_DIR="$work/one" run login --no-browser --hub "$HUB"
VORB_CONFIG_DIR="$work/one" run whoami
expect_eq "$out" "alice on $HUB" "the only saved hub"
run whoami
expect_rc 1 "two saved hubs"
expect_contains "$err" "error: not logged in to https://" "two saved hubs use the default hub"
expect_lacks "$err" "$HUB" "two saved hubs: neither is chosen"

# --- logout ---------------------------------------------------------------------------------------
/usr/bin/python3 - "$creds" <<'EOF'
import json, sys
c = json.load(open(sys.argv[1]))
c["hubs"]["https://other.example"]["extra"] = "skipped"
c["note"] = "skipped too"
json.dump(c, open(sys.argv[1], "w"))
EOF
hub_reset
token=$(saved_field "$HUB" token)
run logout --hub "$HUB"
expect_rc 0 "logout"
expect_eq "$err" "✓ logged out of $HUB" "logout line"
expect_eq "$(hub_py '[r["method"]+" "+r["path"]+" "+r["headers"]["authorization"] for r in reqs]')" \
  "[\"GET /api/v1/me Bearer $token\", \"DELETE /api/v1/tokens/42 Bearer $token\"]" "token revoked"
printf '{\n  "hubs": {\n    "https://other.example": {\n      "token": "o",\n      "login": "olga",\n      "mlflow_key_id": -3\n    }\n  },\n  "mlflow_netrc": [\n    {\n      "host": "m.test",\n      "login": "ALICE",\n      "key_digest": "blake3:00"\n    }\n  ],\n  "mlflow_signed_out": [\n    {\n      "hub": "%s",\n      "login": "alice",\n      "id": 9\n    }\n  ]\n}' "$HUB" >"$work/want"
checks=$((checks + 1))
cmp -s "$creds" "$work/want" || fail "logout kept other hubs: $(cat "$creds")"
expect_eq "$(stat -c %a "$creds")" "600" "mode after logout"

# The entry goes whatever the hub answers; "✓" only when the hub revoked the token or no longer
# knew it, else a warning and an error naming the failure.
# A token the hub did not confirm revoking stays on record (WANT_PENDING: by its "id", by the
# "token" itself when the hub never named its id, or "none") for the next sign-in to revoke.
logout_case() {  # logout_case SCRIPT WANT_RC WANT_ERR [WANT_PENDING]
  rm -rf "$work/one"
  hub_reset
  VORB_CONFIG_DIR="$work/one" run login --no-browser --hub "$HUB"
  hub_reset
  hub_script "$1"
  VORB_CONFIG_DIR="$work/one" run logout --hub "$HUB"
  expect_rc "$2" "logout with $1"
  expect_eq "$err" "$3" "logout output with $1"
  expect_eq "$(pending_in "$work/one/credentials.json")" "{} ${4:-none}" "entry removed with $1"
}
# pending_in FILE: the saved hubs, then how the one revocation on record names its token ("id",
# "token"), or "none".
pending_in() {
  /usr/bin/python3 -c 'import json,sys
c = json.load(open(sys.argv[1])); p = c.get("revoke_pending", [])
print(json.dumps(c["hubs"]), "none" if not p else ",".join(sorted(k for k in ("id", "token") if k in p[0])) + ("" if len(p) == 1 else " and more"))' "$1"
}
not_revoked="warning: removed the saved login for $HUB, but the token may still work on the hub; vorb keeps it on record and revokes it at the next \`vorb login\` to $HUB
error: couldn't revoke the token on the hub"
no_id="warning: removed the saved login for $HUB, but the token may still work on the hub
error: couldn't revoke the token on the hub"
logout_case '[{"path":"/api/v1/me","status":401}]' 0 "✓ logged out of $HUB"
logout_case '[{"method":"DELETE","path":"/api/v1/tokens/42","status":204}]' 0 "✓ logged out of $HUB"
logout_case '[{"method":"DELETE","path":"/api/v1/tokens/42","status":401}]' 0 "✓ logged out of $HUB"
logout_case '[{"path":"/api/v1/me","status":503,"body":"down"}]' 1 \
  "$not_revoked: the hub answered 503 Service Unavailable: down" token
logout_case '[{"method":"DELETE","path":"/api/v1/tokens/42","status":500,"body":"boom"}]' 1 \
  "$not_revoked: the hub answered 500 Internal Server Error: boom" id,token
# The next sign-in revokes what waits on record: the token itself, by the id its own /me names.
hub_reset
VORB_CONFIG_DIR="$work/one" run login --no-browser --hub "$HUB"
expect_rc 0 "sign-in after a logout whose revocation failed"
expect_eq "$(pending_in "$work/one/credentials.json" | awk '{print $NF}')" "none" "the token on record revoked"
expect_eq "$(hub_py '[r["method"]+" "+r["path"] for r in reqs if r["method"] == "DELETE"]')" \
  '["DELETE /api/v1/tokens/42"]' "revoked by its id"
logout_case '[{"path":"/api/v1/me","json":{"user":{"login":"alice"}}}]' 1 \
  "$no_id: its answer named no token id"
# The hub gone between the login and the logout: a saved login for a port nobody listens on.
/usr/bin/python3 - "$work/one/credentials.json" "$HUB" <<'EOF2'
import json, socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
json.dump({"hubs": {"http://127.0.0.1:%d" % port: {"token": "t", "login": "alice"}}}, open(sys.argv[1], "w"))
print(port, file=open(sys.argv[1] + ".port", "w"))
EOF2
down="http://127.0.0.1:$(<"$work/one/credentials.json.port")"
VORB_CONFIG_DIR="$work/one" run logout --hub "$down"
expect_rc 1 "logout with the hub down"
expect_contains "$err" "warning: removed the saved login for $down, but the token may still work" "hub down: warning"
expect_contains "$err" "error: couldn't revoke the token on the hub: Couldn't connect to server" "hub down: error"
expect_lacks "$err" "✓" "hub down: no success line"
expect_eq "$(pending_in "$work/one/credentials.json")" "{} token" "hub down: entry removed, the token on record"

VORB_CONFIG_DIR="$work/none" run logout --hub "$HUB"
expect_rc 0 "logout without a file"
expect_eq "$err" "note: not logged in to $HUB" "logout note"
[ ! -e "$work/none" ] || fail "logout created the configuration directory"

# --- a damaged credentials file -----------------------------------------------------------------
mkdir -p "$work/bad"
printf '{\n  "hubs": {\n    "%s": {\n      "token": "a",\n      "token": "b",\n      "login": "x"\n    }\n  }\n}' "$HUB" >"$work/bad/credentials.json"
VORB_CONFIG_DIR="$work/bad" run whoami --hub "$HUB"
expect_rc 1 "duplicate token"
expect_eq "$err" "error: reading $work/bad/credentials.json: duplicate field \`token\` at line 5 column 13" "duplicate token text"
printf '{"hubs":{"x":{"token":"a","login":"b"}}}' >"$work/bad/credentials.json"
VORB_CONFIG_DIR="$work/bad" run whoami
expect_eq "$err" "error: the saved hub URL: relative URL without a base" "saved key that is not a URL"

finish
