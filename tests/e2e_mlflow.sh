#!/usr/bin/env bash
# `vorb mlflow` against the fake hub: the per-machine key, its revocation and the netrc.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start

export HOME="$work/home" HOSTNAME=lab-box
unset MLFLOW_TRACKING_USERNAME MLFLOW_TRACKING_PASSWORD MLFLOW_TRACKING_TOKEN
mkdir -p "$HOME"
hub_saved_login saved-token alice
netrc="$work/n/netrc"
mkdir -p "$work/n"
printf 'machine a.example login x password y\r\nmachine 127.0.0.1\r\n  login old\r\n  password old\r\nmachine b.example login z password w\r\ndefault login anonymous password guest\r\n' >"$netrc"
chmod 644 "$netrc"
saved_id() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["hubs"][sys.argv[2]].get("mlflow_key_id"))' "$VORB_CONFIG_DIR/credentials.json" "$HUB"; }

# Two logins: the second revokes the key the first saved; the netrc keeps the other entries.
hub_script '[{"path":"/api/v1/tokens","method":"POST","json":{"token":"key-1","id":101,"expires_at":"2027-12-13T10:00:00Z"},"times":1},
             {"path":"/api/v1/tokens","method":"POST","json":{"token":"key-2","id":102,"expires_at":"2027-12-14T10:00:00Z"}}]'
NETRC="$netrc" run mlflow login --hub "$HUB"
expect_rc 0 "first mlflow login"
expect_eq "$(saved_id)" 101 "first key id saved"
expect_eq "$(hub_py '[r["method"] for r in reqs if r["path"].startswith("/api/v1/tokens")]')" '["POST"]' "no DELETE on the first run"
expect_eq "$(hub_py 'json.loads([r for r in reqs if r["path"] == "/api/v1/tokens"][-1]["body"])')" \
  '{"expires_in_days": 365, "name": "MLflow on lab-box", "scopes": ["mlflow"]}' "key request"
NETRC="$netrc" run mlflow login --hub "$HUB" --days 30
expect_rc 0 "second mlflow login"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"]')" '["/api/v1/tokens/101"]' "one DELETE of the old key"
expect_eq "$(saved_id)" 102 "second key id saved"
expect_eq "$(cat "$netrc")" "$(printf '%s\n' 'machine a.example login x password y' \
  'machine b.example login z password w' 'machine 127.0.0.1 login alice password key-2' \
  'default login anonymous password guest')" "netrc in order, LF line ends"
expect_eq "$(stat -c %a "$netrc")" 600 "netrc mode"
expect_eq "$(ls -A "$work/n")" "netrc" "no temporary file left"
expect_contains "$err" "✓ saved an MLflow key for 127.0.0.1 in $netrc (expires 2027-12-14)" "saved line"
expect_eq "$out" "$(printf '\n  Point MLflow at the server:  export MLFLOW_TRACKING_URI=%s/mlflow\n  (or mlflow.set_tracking_uri("%s/mlflow") in your code). In a browser, open %s/mlflow.' "$HUB" "$HUB" "$HUB")" "instructions"

# A 500 on the revocation warns and still clears the id; MLFLOW_TRACKING_TOKEN draws a warning.
hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/.*","status":500,"body":"boom"}]'
MLFLOW_TRACKING_TOKEN=t NETRC="$netrc" run mlflow login --hub "$HUB"
expect_contains "$err" "warning: couldn't revoke the previous MLflow key: the hub answered 500 Internal Server Error: boom" "revocation warning"
expect_contains "$err" "warning: MLflow uses these instead of ~/.netrc; unset or remove them: MLFLOW_TRACKING_TOKEN" "env warning"

# --env: export lines, no DELETE, netrc and saved id untouched.
before=$(cat "$netrc")
hub_reset
NETRC="$netrc" run mlflow login --hub "$HUB" --env
expect_rc 0 "--env"
expect_eq "$out" "$(printf "export MLFLOW_TRACKING_URI='%s/mlflow'\nexport MLFLOW_TRACKING_TOKEN='vorb_key_fake'" "$HUB")" "export lines"
expect_eq "$err" "MLflow key for alice, expiring 2027-06-01" "dimmed line"
expect_eq "$(hub_py '[r["method"] for r in reqs if r["method"] == "DELETE"]')" '[]' "--env sends no DELETE"
expect_eq "$(cat "$netrc")" "$before" "--env leaves the netrc"
expect_eq "$(saved_id)" 7 "--env leaves the saved id"

# eval of the lines sets exactly the hub's values and runs nothing, whatever quotes, $(...) and
# backquotes they hold; a value with a control character is refused, not printed.
url='http://x/$(touch pwned)`touch pwned`'"'"'it'"'"'s" \"q\" $HOME'
key='k$(touch pwned)'"'"
hub_script "$(python3 -c 'import json,sys; print(json.dumps([
  {"path":"/api/v1/services","json":{"mlflow":{"url":sys.argv[1],"host":"m.example"}}},
  {"method":"POST","path":"/api/v1/tokens","json":{"token":sys.argv[2],"id":8}}]))' "$url" "$key")"
NETRC="$netrc" run mlflow login --hub "$HUB" --env
expect_rc 0 "--env with shell characters"
(cd "$work" && eval "$out" && printf '%s\n%s' "$MLFLOW_TRACKING_URI" "$MLFLOW_TRACKING_TOKEN" >"$work/evaluated")
expect_eq "$(cat "$work/evaluated")" "$(printf '%s\n%s' "$url" "$key")" "eval gives the values byte for byte"
[ ! -e "$work/pwned" ] || fail "eval of the export lines ran a command"
hub_script '[{"path":"/api/v1/services","json":{"mlflow":{"url":"http://x/\u001b]0;t\u0007","host":"m.example"}}}]'
NETRC="$netrc" run mlflow login --hub "$HUB" --env
expect_rc 1 "--env with a control character"
expect_eq "$err" "error: the MLflow URL in the hub's answer is malformed (it holds a control or format character)" "control character refused"
expect_eq "$out" "" "nothing for eval after a refusal"

# A login the netrc cannot hold is refused before anything changes: no key revoked or made.
hub_script '[{"path":"/api/v1/me","json":{"user":{"login":"two words"},"token_id":1}}]'
hub_reset_count=$(hub_count)
NETRC="$netrc" run mlflow login --hub "$HUB"
expect_rc 1 "login with a blank"
expect_eq "$err" "error: the MLflow login is empty or holds white space or a control character, which a netrc entry can't hold" "white space refused"
expect_eq "$(cat "$netrc")" "$before" "netrc unchanged after the refusal"
expect_eq "$(hub_py "[r['method'] + ' ' + r['path'] for r in reqs[$hub_reset_count:] if r['path'].startswith('/api/v1/tokens')]")" '[]' "no key revoked or made"
expect_eq "$(saved_id)" 7 "saved id unchanged after the refusal"

# Logout removes the entry and revokes the key; without a login only the note.
hub_script '[]'
hub_reset
NETRC="$netrc" run mlflow logout --hub "$HUB"
expect_rc 0 "mlflow logout"
expect_eq "$(cat "$netrc")" "$(printf '%s\n' 'machine a.example login x password y' \
  'machine b.example login z password w' 'default login anonymous password guest')" "entry removed"
expect_contains "$err" "✓ removed the MLflow key for 127.0.0.1 from $netrc" "removed line"
VORB_CONFIG_DIR="$work/empty" NETRC="$work/absent/netrc" run mlflow logout --hub "$HUB"
expect_rc 0 "logout without login"
expect_eq "$err" "note: not logged in to the hub, so the key wasn't revoked there" "not logged in note"
[ -e "$work/absent" ] && fail "logout created the netrc"

finish
