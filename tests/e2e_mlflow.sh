#!/usr/bin/env bash
# `vorb mlflow` against the fake hub: the per-machine key, its revocation and the netrc, which vorb
# changes only where it wrote its own line, read back after every case by python3's netrc module
# (what MLflow's client reads the file with).
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
source "$VORB_SOURCE_DIR/tests/netrc.sh"
hub_start

export HOME="$work/home" HOSTNAME=lab-box
unset MLFLOW_TRACKING_USERNAME MLFLOW_TRACKING_PASSWORD MLFLOW_TRACKING_TOKEN
mkdir -p "$HOME"
hub_saved_login saved-token alice
netrc="$work/n/netrc"
mkdir -p "$work/n"
saved_field() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["hubs"][sys.argv[2]].get(sys.argv[3])))' "$VORB_CONFIG_DIR/credentials.json" "$HUB" "$1"; }
saved_id() { saved_field mlflow_key_id; }
# The netrc entries vorb recorded writing, as JSON.
records() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get("mlflow_netrc", [])))' "$VORB_CONFIG_DIR/credentials.json"; }
b3() { printf %s "$1" | b3sum --no-names; }

# --- the key's life: two logins, the netrc's other entries kept byte for byte, then logout ------
original=$'# my tokens\r\nmachine a.example login x password y\r\n\r\nmacdef upload\r\nput report.pdf\r\n\r\nmachine b.example\r\n  login z\r\n  password w\r\ndefault login anonymous password guest\r\n'
printf %s "$original" >"$netrc"
chmod 644 "$netrc"
before=$(py_reading "$netrc")
hub_script '[{"path":"/api/v1/tokens","method":"POST","json":{"token":"key-1","id":101,"expires_at":"2027-12-13T10:00:00Z"},"times":1},
             {"path":"/api/v1/tokens","method":"POST","json":{"token":"key-2","id":102,"expires_at":"2027-12-14T10:00:00Z"}}]'
NETRC="$netrc" run mlflow login --hub "$HUB"
expect_rc 0 "first mlflow login"
expect_eq "$(saved_id)" 101 "first key id saved"
expect_eq "$(records)" "[{\"host\": \"127.0.0.1\", \"login\": \"alice\", \"key_digest\": \"blake3:$(b3 key-1)\"}]" "the entry written is recorded, its key as a digest"
expect_contains "$err" "note: changed the mode of $netrc from 0644 to 0600: it holds a key, which no one else may read" "the netrc made private, in one line"
expect_eq "$(hub_py '[r["method"] for r in reqs if r["path"].startswith("/api/v1/tokens")]')" '["POST"]' "no DELETE on the first run"
expect_eq "$(hub_py 'json.loads([r for r in reqs if r["path"] == "/api/v1/tokens"][-1]["body"])')" \
  '{"expires_in_days": 365, "name": "MLflow on lab-box", "scopes": ["mlflow"]}' "key request"
NETRC="$netrc" run mlflow login --hub "$HUB" --days 30
expect_rc 0 "second mlflow login"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"]')" '["/api/v1/tokens/101"]' "one DELETE of the old key"
expect_eq "$(saved_id)" 102 "second key id saved"
printf %s "${original%default*}machine 127.0.0.1 login alice password key-2"$'\n'"default${original##*default}" >"$work/want"
checks=$((checks + 1))
cmp -s "$netrc" "$work/want" || fail "netrc: vorb's line before the default entry, every other byte kept: $(od -c "$netrc" | head -20)"
expect_eq "$(stat -c %a "$netrc")" 600 "the netrc is readable by its owner alone"
expect_eq "$(ls -A "$work/n")" "$(printf '.netrc.vorb-lock\nnetrc')" "no temporary file left"
expect_entries_kept "$before" "$netrc" "after two logins"
expect_eq "$(python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).authenticators("127.0.0.1"))' "$netrc")" "('alice', '', 'key-2')" "python3 finds the key"
expect_contains "$err" "✓ saved an MLflow key for 127.0.0.1 in $netrc (expires 2027-12-14)" "saved line"
expect_eq "$out" "$(printf '\n  Point MLflow at the server:  export MLFLOW_TRACKING_URI=%s/mlflow\n  (or mlflow.set_tracking_uri("%s/mlflow") in your code). In a browser, open %s/mlflow.' "$HUB" "$HUB" "$HUB")" "instructions"

# A 500 on the revocation warns and keeps the old key on record; MLFLOW_TRACKING_TOKEN draws a
# warning.
hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/.*","status":500,"body":"boom"}]'
MLFLOW_TRACKING_TOKEN=t NETRC="$netrc" run mlflow login --hub "$HUB"
expect_contains "$err" "warning: couldn't revoke the previous MLflow key: the hub answered 500 Internal Server Error: boom" "revocation warning"
expect_eq "$(python3 -c 'import json,sys; print([p["id"] for p in json.load(open(sys.argv[1]))["revoke_pending"]])' "$VORB_CONFIG_DIR/credentials.json")" "[102]" "the old key on record"
expect_contains "$err" "warning: MLflow uses these instead of ~/.netrc; unset or remove them: MLFLOW_TRACKING_TOKEN" "env warning"

# --env: export lines, netrc and saved id untouched; the only DELETE is of the key on record.
cp "$netrc" "$work/netrc-before"
hub_reset
NETRC="$netrc" run mlflow login --hub "$HUB" --env
expect_rc 0 "--env"
expect_eq "$out" "$(printf "export MLFLOW_TRACKING_URI='%s/mlflow'\nexport MLFLOW_TRACKING_TOKEN='vorb_key_fake'" "$HUB")" "export lines"
expect_eq "$err" "MLflow key for alice, expiring 2027-06-01" "dimmed line"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"]')" '["/api/v1/tokens/102"]' "--env revokes only the key on record"
cmp -s "$netrc" "$work/netrc-before" || fail "--env changed the netrc"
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
expect_eq "$err" "error: the MLflow login is empty or holds white space, a quotation mark, a backslash or a control character, which a netrc entry can't hold" "white space refused"
cmp -s "$netrc" "$work/netrc-before" || fail "netrc changed by the refused login"
expect_eq "$(hub_py "[r['method'] + ' ' + r['path'] for r in reqs[$hub_reset_count:] if r['path'].startswith('/api/v1/tokens')]")" '[]' "no key revoked or made"
expect_eq "$(saved_id)" 7 "saved id unchanged after the refusal"

# Logout takes out vorb's line and nothing else: the file is the one the user had, byte for byte.
hub_script '[]'
hub_reset
NETRC="$netrc" run mlflow logout --hub "$HUB"
expect_rc 0 "mlflow logout"
checks=$((checks + 1))
cmp -s "$netrc" <(printf %s "$original") || fail "logout: the netrc is not the user's own again: $(od -c "$netrc" | head -20)"
expect_eq "$err" "✓ removed the MLflow key for 127.0.0.1 from $netrc" "removed line"
expect_eq "$(records)" "[]" "the record goes with the line"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"]')" '["/api/v1/tokens/7"]' "the key revoked"
VORB_CONFIG_DIR="$work/empty" NETRC="$work/absent/netrc" run mlflow logout --hub "$HUB"
expect_rc 0 "logout without login"
expect_eq "$err" "note: not logged in to $HUB; vorb has no MLflow key of this configuration to revoke" "not logged in, no key made here"
[ -e "$work/absent" ] && fail "logout created the netrc"

# --- entries that are the user's: whatever host the hub names, they stay --------------------------
# netrc_case NAME COMMAND SERVICES NETRC_TEXT RC MESSAGE: runs `vorb mlflow COMMAND` with the hub's
# services answer SERVICES (JSON, "" for the default) over a netrc holding NETRC_TEXT; the command
# must end with RC and print MESSAGE on stderr, make no key, and leave the file byte for byte.
netrc_case() {
  local name=$1 command=$2 services=$3 text=$4 want_rc=$5 want_err=$6
  printf %s "$text" >"$netrc"
  chmod 600 "$netrc"
  local reading
  reading=$(py_reading "$netrc")
  hub_reset
  [ -n "$services" ] && hub_script "[{\"path\":\"/api/v1/services\",\"json\":$services}]"
  NETRC="$netrc" run mlflow "$command" --hub "$HUB"
  expect_rc "$want_rc" "$name"
  expect_eq "$err" "$want_err" "$name: message"
  checks=$((checks + 1))
  cmp -s "$netrc" <(printf %s "$text") || fail "$name: the netrc changed: $(od -c "$netrc" | head -8)"
  expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "POST"]')" '[]' "$name: no key made"
  # A file python3 could not read before is only kept byte for byte.
  [[ $reading == '{"error"'* ]] || expect_entries_kept "$reading" "$netrc" "$name"
}
github=$'# work\nmachine github.com login alice password ghp_s3cret\nmachine m.test login alice password OLDKEY\n'
for url in https://github.com/ https://m.test@github.com/ https://github.com:8443/ file://github.com/x; do
  services="{\"mlflow\":{\"url\":\"$url\",\"host\":\"github.com\"}}"
  netrc_case "login, MLflow at $url" login "$services" "$github" 1 \
    "error: $netrc already has an entry for github.com that vorb has no record of writing; nothing was changed (if vorb wrote it with another configuration folder, run \`vorb mlflow logout\` with that folder: it takes the line out and revokes its key; if an older vorb wrote it, remove that line and run the command again)"
  netrc_case "logout, MLflow at $url" logout "$services" "$github" 0 \
    "note: $netrc has an entry for github.com that vorb has no record of writing; left it as it is"
done
# The user's own line for the real MLflow host, with the hub's own login in it, is the user's too;
# so is a line vorb wrote that it has no record of (the record's digest is of another key).
mtest='{"mlflow":{"url":"https://m.test/","host":"m.test"}}'
netrc_case "login, the user's entry for the MLflow host" login "$mtest" "$github" 1 \
  "error: $netrc already has an entry for m.test that vorb has no record of writing; nothing was changed (if vorb wrote it with another configuration folder, run \`vorb mlflow logout\` with that folder: it takes the line out and revokes its key; if an older vorb wrote it, remove that line and run the command again)"
netrc_case "logout, the user's entry for the MLflow host" logout "$mtest" "$github" 0 \
  "note: $netrc has an entry for m.test that vorb has no record of writing; left it as it is"
# A netrc python3 can't read is left alone: a comment after an empty line is read as words there.
netrc_case "login, a netrc its readers can't read" login "$mtest" $'machine a login b password c\n\n# my note\n' 1 \
  "error: $netrc can't be read as a netrc file (line 3: unexpected word \"my\"); nothing was changed"

# --- files vorb may write: a macro holding a "machine" line, comments, the default entry, a link --
# roundtrip NAME TEXT [LINK]: login then logout; after the login python3 finds the key and every
# entry of TEXT, after the logout the file is TEXT again, byte for byte. With LINK, the netrc is a
# symbolic link to the file holding TEXT, and stays one.
roundtrip() {
  local name=$1 text=$2 link=${3:-}
  local file=$netrc
  if [ -n "$link" ]; then
    file=$link
    rm -f "$netrc" && ln -s "$(realpath --relative-to="$(dirname "$netrc")" "$link")" "$netrc"
  else
    rm -f "$netrc"
  fi
  printf %s "$text" >"$file"
  local reading
  reading=$(py_reading "$file")
  hub_reset
  hub_script "[{\"path\":\"/api/v1/services\",\"json\":$mtest}]"
  NETRC="$netrc" run mlflow login --hub "$HUB"
  expect_rc 0 "$name: login"
  expect_entries_kept "$reading" "$file" "$name: after login"
  expect_eq "$(python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).authenticators("m.test"))' "$netrc")" \
    "('alice', '', 'vorb_key_fake')" "$name: python3 finds the key"
  NETRC="$netrc" run mlflow logout --hub "$HUB"
  expect_rc 0 "$name: logout"
  expect_eq "$err" "✓ removed the MLflow key for m.test from $netrc" "$name: removed"
  checks=$((checks + 1))
  cmp -s "$file" <(printf %s "$text") || fail "$name: not the user's file again: $(od -c "$file" | head -8)"
  if [ -n "$link" ]; then
    checks=$((checks + 1))
    [ -L "$netrc" ] || fail "$name: the link was replaced"
  fi
}
roundtrip "a macro holding a machine line" $'macdef upload\nmachine m.test login alice password k\n\nmachine a login b password c\n'
roundtrip "comments and the default entry" $'# mine\nmachine a login b password c # work\n  # note\ndefault\n  login anonymous\n'
mkdir -p "$work/dots/sub"
roundtrip "a symbolic link" $'machine a login b password c\n' "$work/dots/sub/netrc"

# A link whose target is gone, or a loop of links, stops the login before a key is made.
rm -f "$work/dots/sub/netrc"
hub_reset
NETRC="$netrc" run mlflow login --hub "$HUB"
expect_rc 1 "dangling link"
expect_eq "$err" "error: $netrc is a symbolic link to $work/n/../dots/sub/netrc, which doesn't exist" "dangling link message"
[ -e "$work/dots/sub/netrc" ] && fail "login created the target of a dangling link"
ln -sfn netrc "$netrc"
NETRC="$netrc" run mlflow login --hub "$HUB"
expect_rc 1 "link loop"
expect_eq "$err" "error: reading $netrc: Too many levels of symbolic links" "link loop message"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "POST"]')" '[]' "no key made for a bad link"

finish
