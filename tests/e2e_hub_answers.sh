#!/usr/bin/env bash
# What the hub commands make of answers that are not what they read: one rule for every success
# answer that did not arrive whole or is not the JSON a command reads, error texts that would add
# lines of the hub's choosing, direction controls and invisible characters in printed values, and
# an MLflow host that is not the MLflow URL's own.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start
export NETRC="$work/netrc"
hub_small_project "$work/small"

# --- one rule for every answer ------------------------------------------------------------------
# A success answer whose body did not arrive whole (cut, reset, a bad chunk), came encoded without
# being asked, is empty, or is not the JSON the command reads is one error naming what was wrong:
# nothing on standard output, no "✓" line, and a netrc holding other entries is left byte for byte.
# (A body that drips past the 60 s limit is the same case; hub_client_test runs it with a short
# limit, so no case here waits a minute.)
printf 'machine github.com login alice password ghp_secret\nmachine m.example\n  login alice\n  password mine\n' >"$work/netrc.keep"
answer_case() {  # answer_case COMMAND CONTEXT SCRIPT WANT: WANT follows "error decoding response body: "
  hub_reset
  hub_saved_login saved-token alice
  cp "$work/netrc.keep" "$NETRC"
  hub_script "$3"
  # shellcheck disable=SC2086
  PATH="/usr/bin:/bin" run $1 --hub "$HUB"
  local what="$1 with $3"
  expect_rc 1 "$what"
  checks=$((checks + 1))
  [[ "${err##*$'\n'}" == "error: $2error decoding response body: $4"* ]] ||
    fail "$what: got '${err##*$'\n'}', expected 'error: $2error decoding response body: $4…'"
  expect_eq "$(grep -c '^error:' <<<"$err")" "1" "$what: one error line"
  expect_lacks "$err" "✓" "$what: nothing reported done"
  expect_eq "$out" "" "$what: nothing on standard output"
  checks=$((checks + 1))
  cmp -s "$NETRC" "$work/netrc.keep" || fail "$what: the netrc changed: $(cat "$NETRC")"
}
commands="whoami|/api/v1/me|
pypi packages|/api/v1/pypi/packages|
login --no-browser|/api/v1/cli/logins|starting the sign-in at $HUB: 
logout|/api/v1/me|couldn't revoke the token on the hub: 
mlflow login|/api/v1/services|asking $HUB about its services: 
mlflow login|/api/v1/tokens|
mlflow logout|/api/v1/services|asking $HUB about its services: 
registry login --print|/api/v1/registry/credentials|
publish --draft --token t $work/small|/api/v1/drafts|uploading the draft: "
body='"body":"{\"user\":{\"login\":\"alice\"},\"token_id\":42}"'
while IFS='|' read -r command path context; do
  while IFS='|' read -r fault want; do
    answer_case "$command" "$context" "[{\"path\":\"$path\",$fault}]" "$want"
  done <<FAULTS
$body,"cut":5|the answer's body did not arrive whole: transfer closed with 
$body,"reset":5|the answer's body did not arrive whole: Recv failure: Connection reset by peer
$body,"bad_chunk":true|the answer's body did not arrive whole: Illegal or missing hexadecimal sequence in chunked-encoding
$body,"gzip":true|the answer's body came in the content-encoding gzip, which was not asked for
"body":""|the answer (200 OK) has no body, where JSON was expected
"status":204|the answer (204 No Content) has no body, where JSON was expected
"body":"null"|invalid type: null, expected struct 
"body":"[]"|invalid type: sequence, expected struct 
"body":"\"alice\""|invalid type: string "alice", expected struct 
"body":"1e999"|number overflow parsing '1e999'
"body":"{} x"|syntax error while parsing value
FAULTS
done <<<"$commands"
# Members of the wrong kind, and members given twice ("login":"alice", then "login":"mallory").
while IFS='|' read -r command context script want; do
  answer_case "$command" "$context" "$script" "$want"
done <<CASES
whoami||[{"path":"/api/v1/me","json":{"user":{"login":7}}}]|invalid type: integer \`7\`, expected a string
whoami||[{"path":"/api/v1/me","body":"{\"user\":{\"login\":\"alice\",\"is_admin\":false,\"login\":\"mallory\"}}"}]|duplicate field \`login\`
whoami||[{"path":"/api/v1/me","json":{"user":"alice"}}]|invalid type: string "alice", expected struct User
pypi packages||[{"path":"/api/v1/pypi/packages","json":{"packages":"none"}}]|invalid type: string "none", expected a sequence
pypi packages||[{"path":"/api/v1/pypi/packages","body":"{\"packages\":[],\"packages\":[{\"name\":\"x\"}]}"}]|duplicate field \`packages\`
login --no-browser|starting the sign-in at $HUB: |[{"path":"/api/v1/cli/logins","json":{"user_code":["C"],"verification_url":"u"}}]|invalid type: sequence, expected a string
login --no-browser|starting the sign-in at $HUB: |[{"path":"/api/v1/cli/logins","body":"{\"user_code\":\"C\",\"verification_url\":\"u\",\"verification_url\":\"v\"}"}]|duplicate field \`verification_url\`
logout|couldn't revoke the token on the hub: |[{"path":"/api/v1/me","json":{"token_id":"42"}}]|invalid type: string "42", expected i64
mlflow login|asking $HUB about its services: |[{"path":"/api/v1/services","body":"{\"mlflow\":{\"url\":\"http://127.0.0.1/\",\"host\":\"127.0.0.1\",\"host\":\"github.com\"}}"}]|duplicate field \`host\`
mlflow logout|asking $HUB about its services: |[{"path":"/api/v1/services","json":{"mlflow":"http://127.0.0.1/"}}]|invalid type: string "http://127.0.0.1/", expected struct MlflowService
mlflow login||[{"method":"POST","path":"/api/v1/tokens","json":{"token":"k","id":"7"}}]|invalid type: string "7", expected i64
registry login --print||[{"path":"/api/v1/registry/credentials","json":{"registry":"r","username":"u","password":["p"]}}]|invalid type: sequence, expected a string
registry login --print||[{"path":"/api/v1/registry/credentials","body":"{\"registry\":\"r\",\"username\":\"u\",\"username\":\"v\",\"password\":\"p\"}"}]|duplicate field \`username\`
publish --draft --token t $work/small|uploading the draft: |[{"path":"/api/v1/drafts","body":"{\"id\":1,\"url\":\"u\",\"url\":\"v\",\"expires_at\":\"e\",\"pages\":1,\"warnings\":0}"}]|duplicate field \`url\`
CASES
# A well-formed answer without the member still reads as "?".
hub_reset
hub_script '[{"path":"/api/v1/me","json":{"token_id":1}}]'
run whoami --hub "$HUB"
expect_rc 0 "whoami without a login"
expect_eq "$out" "? on $HUB" "whoami without a login: ?"

# --- an error message of the hub stays within its one error line ------------------------------
# A 500 whose message holds line feeds, and an HTML error page, for every command: no line of the
# hub's choosing ("✓ …", "error: forged") on either stream.
lines_case() {  # lines_case COMMAND PATH RULE_BODY SHOWN
  hub_reset
  hub_saved_login saved-token alice
  hub_script "[{\"path\":\"$2\",$3}]"
  # shellcheck disable=SC2086
  PATH="/usr/bin:/bin" run $1 --hub "$HUB"
  expect_rc 1 "$1 with $3"
  expect_eq "$(grep -c '^error:' <<<"$err")" "1" "$1 with $3: one error line"
  checks=$((checks + 1))
  if grep -q '^✓\|^error: forged' "$work/out" "$work/err"; then fail "$1 with $3: a line of the hub's: $err"; fi
  expect_contains "${err##*$'\n'}" "$4" "$1 with $3: the message, escaped"
}
while IFS='|' read -r command path _; do
  lines_case "$command" "$path" '"status":500,"json":{"message":"down\n\u2713 logged out of http://hub\nerror: forged"}' \
    'the hub answered 500 Internal Server Error: down\x0a✓ logged out of http://hub\x0aerror: forged'
  lines_case "$command" "$path" '"status":502,"body":"<html>\n<body>\n\u2713 done\n</body>\n</html>"' \
    'the hub answered 502 Bad Gateway: <html>\x0a<body>\x0a✓ done\x0a</body>\x0a</html>'
done <<<"$commands
login --no-browser|/api/v1/me|"
# The release query's error body is the whole message.
hub_script '[{"path":"/cli/latest","status":500,"body":"down\n\u2713 updated vorb\nerror: forged"}]'
VORB_HOME="$work/vh" run self update --check --hub "$HUB"
expect_rc 1 "self update with a forged error"
expect_eq "$err" 'error: down\x0a✓ updated vorb\x0aerror: forged' "self update: the error body on one line"

# --- direction controls and invisible characters from the hub are shown escaped ---------------
no_format_characters() {  # no_format_characters DESCRIPTION: neither stream holds one raw
  checks=$((checks + 1))
  local found
  found=$(/usr/bin/python3 -c 'import sys, unicodedata
for path in sys.argv[1:]:
    text = open(path, encoding="utf-8", errors="replace").read()
    hits = sorted({"U+%04X" % ord(c) for c in text if unicodedata.category(c) == "Cf" or c in "\u2028\u2029"})
    if hits: print(path, *hits)' "$work/out" "$work/err")
  [ -z "$found" ] || fail "$1: printed raw: $found"
}
hub_reset
hub_saved_login saved-token alice
hub_script '[{"path":"/api/v1/me","json":{"user":{"login":"admin\u202egnp.exe\u2066\u200b","is_admin":true}}}]'
run whoami --hub "$HUB"
expect_eq "$out" "admin\\u202egnp.exe\\u2066\\u200b on $HUB (admin)" "whoami: the login escaped"
no_format_characters "whoami"
hub_script '[{"path":"/api/v1/cli/logins","json":{"user_code":"AB\u200bCD\u00ad","verification_url":"https://hub.example/\u202edevice\u2069\ufeff","expires_in":0}}]'
VORB_CONFIG_DIR="$work/bidi" run login --no-browser --hub "$HUB"
expect_contains "$out" 'Open https://hub.example/\u202edevice\u2069\ufeff' "sign-in address escaped"
expect_contains "$out" 'approve the code  AB\u200bCD\u00ad' "sign-in code escaped"
no_format_characters "sign-in prompt"
hub_script '[{"path":"/api/v1/pypi/packages","json":{"index_url":"https://h/\u2028simple/","packages":[{"name":"pkg\u2067","latest_version":"1\u061c","read_tier":"public\u2029","owners":["\u202ebob"]}]}}]'
run pypi packages --hub "$HUB"
expect_eq "$out" "$(printf '%s\n' 'Index: https://h/\u2028simple/' '  pkg\u2067  1\u061c     public\u2029  owners: \u202ebob')" "pypi packages escaped"
no_format_characters "pypi packages"
hub_script '[{"path":"/api/v1/registry/credentials","json":{"registry":"r.example\u202e","username":"u\u2066","password":"p\u200d","pull":["a\u200e"]}}]'
run registry login --print --hub "$HUB"
expect_eq "$out" "$(printf '%s\n' 'registry: r.example\u202e' 'username: u\u2066' 'password: p\u200d' '(pull: a\u200e; push: )' '' \
  "  echo \"\$PASSWORD\" | docker login 'r.example\\u202e' --username 'u\\u2066' --password-stdin")" "registry --print escaped"
no_format_characters "registry --print"
hub_script '[{"path":"/api/v1/me","status":403,"json":{"message":"ask \u202eadmin"}}]'
run whoami --hub "$HUB"
expect_eq "$err" 'error: the hub answered 403 Forbidden: ask \u202eadmin' "error message escaped"
no_format_characters "error message"

# --- the MLflow key goes only to the netrc entry of the MLflow URL's own host ------------------
hub_reset
hub_saved_login saved-token alice
cp "$work/netrc.keep" "$NETRC"
hub_script '[{"path":"/api/v1/services","json":{"mlflow":{"url":"https://m.test","host":"github.com"}}}]'
run mlflow login --hub "$HUB"
expect_rc 1 "mlflow login for another host"
expect_eq "$err" "error: the hub's MLflow host \"github.com\" is not the host of its MLflow URL \"https://m.test\"; nothing was written" "another host: both named"
expect_eq "$(hub_py '[r["path"] for r in reqs]')" '["/api/v1/services"]' "another host: no sign-in, no key"
checks=$((checks + 1))
cmp -s "$NETRC" "$work/netrc.keep" || fail "mlflow login for another host changed the netrc"
run mlflow logout --hub "$HUB"
expect_rc 0 "mlflow logout for another host"
expect_eq "$err" "note: $NETRC has an entry for github.com that vorb has no record of writing; left it as it is" "logout, another host: note"
checks=$((checks + 1))
cmp -s "$NETRC" "$work/netrc.keep" || fail "mlflow logout for another host changed the netrc"
# mlflow logout removes only the line that mlflow login recorded writing (host, login and the
# key's digest): not an entry written by hand, nor one for another login or key, nor any when
# nothing is recorded.
with_record() {  # with_record [LOGIN KEY]: the saved login for $HUB, with the record of a line
  printf '{"hubs":{"%s":{"token":"saved-token","login":"alice","mlflow_key_id":5%s}}}' "$HUB" \
    "${1:+,\"mlflow_netrc\":{\"host\":\"127.0.0.1\",\"login\":\"$1\",\"key_digest\":\"blake3:$(printf %s "${2:-}" | b3sum --no-names)\"\}}" \
    >"$VORB_CONFIG_DIR/credentials.json"
}
while IFS='|' read -r netrc login key; do
  printf "$netrc" >"$NETRC"
  cp "$NETRC" "$work/netrc.before"
  with_record "$login" "$key"
  hub_reset
  run mlflow logout --hub "$HUB"
  expect_rc 0 "mlflow logout of '$netrc'"
  expect_contains "$err" "note: $NETRC has an entry for 127.0.0.1 that vorb has no record of writing; left it as it is" "logout of '$netrc': note"
  checks=$((checks + 1))
  cmp -s "$NETRC" "$work/netrc.before" || fail "mlflow logout of '$netrc' changed the netrc"
done <<CASES
machine github.com login alice password g\nmachine 127.0.0.1\n  login alice\n  password k\n|alice|k
machine 127.0.0.1 login bob password k\n|alice|k
machine 127.0.0.1 login alice password theirs\n|alice|k
machine 127.0.0.1 login alice password k\n||
CASES
printf 'machine github.com login alice password g\nmachine 127.0.0.1 login alice password k\n' >"$NETRC"
with_record alice k
run mlflow logout --hub "$HUB"
expect_contains "$err" "✓ removed the MLflow key for 127.0.0.1 from $NETRC" "logout of our own line"
expect_eq "$(cat "$NETRC")" "machine github.com login alice password g" "only our line went"

finish
