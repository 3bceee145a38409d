#!/usr/bin/env bash
# The hub commands against a hub that answers to harm: answers nested deep enough to exhaust a
# recursive reader, text that would drive the terminal, a huge error body, and redirects of
# requests with a body to another origin. Each must end in one error line or escaped text.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
hub_start
hub_start_other
hub_saved_login saved-token alice
export NETRC="$work/netrc"

# --- answers nested 200,000 and 2,000,000 deep: one error line, no signal -----------------------
while IFS='|' read -r command path want; do
  for depth in 200000 2000000; do
    hub_script "[{\"path\":\"$path\",\"deep\":$depth}]"
    # shellcheck disable=SC2086
    run $command --hub "$HUB"
    expect_rc 1 "$command with $depth levels"
    expect_eq "$(grep -c '^error:' <<<"$err")" "1" "$command with $depth levels: one error line"
    expect_eq "${err##*$'\n'}" "error: ${want}error decoding response body: recursion limit exceeded at line 1 column 129" "$command with $depth levels"
  done
done <<CASES
whoami|/api/v1/me|
pypi packages|/api/v1/pypi/packages|
login --no-browser|/api/v1/cli/logins|starting the sign-in at $HUB: 
login --no-browser|/api/v1/me|checking the sign-in: 
pypi key|/api/v1/tokens|
CASES
# An error answer nested as deep is quoted (cut short), not parsed.
hub_script '[{"path":"/api/v1/me","status":500,"deep":200000}]'
run whoami --hub "$HUB"
expect_rc 1 "deep error answer"
expect_eq "$err" "error: the hub answered 500 Internal Server Error: $(printf '[%.0s' {1..500})…" "deep error answer quoted"

# --- text that would drive the terminal arrives escaped on stdout, never as a control byte ------
evil='bob\u001b]0;pwned\u0007\u001b[2J\u009b31m\nroot'
shown='bob\x1b]0;pwned\x07\x1b[2J\x9b31m\x0aroot'
no_control_bytes() {  # no_control_bytes DESCRIPTION: stdout and stderr hold no ESC, BEL or CSI byte
  checks=$((checks + 1))
  if LC_ALL=C grep -q $'[\x1b\x07]\|\xc2\x9b' "$work/out" "$work/err"; then
    fail "$1: a control byte was printed: $(od -c "$work/out" "$work/err" | head -5)"
  fi
}
hub_script "[{\"path\":\"/api/v1/me\",\"json\":{\"user\":{\"login\":\"$evil\"},\"token_id\":1}}]"
run whoami --hub "$HUB"
expect_eq "$out" "$shown on $HUB" "whoami escapes the login"
no_control_bytes "whoami"

hub_script "[{\"path\":\"/api/v1/cli/logins\",\"json\":{\"user_code\":\"$evil\",\"verification_url\":\"http://x/$evil\",\"expires_in\":0}}]"
VORB_CONFIG_DIR="$work/signin" run login --no-browser --hub "$HUB"
expect_contains "$out" "Open http://x/$shown" "sign-in prompt escapes the address"
expect_contains "$out" "approve the code  $shown" "sign-in prompt escapes the code"
no_control_bytes "sign-in prompt"

hub_script "[{\"path\":\"/api/v1/pypi/packages\",\"json\":{\"index_url\":\"$evil\",\"packages\":[{\"name\":\"$evil\",\"latest_version\":\"$evil\",\"read_tier\":\"$evil\",\"owners\":[\"$evil\"]}]}}]"
run pypi packages --hub "$HUB"
expect_rc 0 "pypi packages"
expect_contains "$out" "Index: $shown" "index line escaped"
expect_contains "$out" "owners: $shown" "package line escaped"
no_control_bytes "pypi packages"

hub_script "[{\"path\":\"/api/v1/registry/credentials\",\"json\":{\"registry\":\"r\",\"username\":\"$evil\",\"password\":\"$evil\"}}]"
PATH="/usr/bin:/bin" run registry login --print --hub "$HUB"
expect_contains "$out" "password: $shown" "registry --print escapes the password"
no_control_bytes "registry --print"

# A key printed for scripts cannot be escaped without changing it: refused.
for raw in "" --raw; do
  hub_script "[{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"json\":{\"token\":\"$evil\"}}]"
  # shellcheck disable=SC2086
  run pypi key $raw --hub "$HUB"
  expect_rc 1 "pypi key $raw with a control character"
  # Without an id it can't be revoked here: it is named, with where to revoke it.
  expect_eq "$err" "warning: the new PyPI key \"PyPI install\" could not be revoked; it stays valid unless you revoke it at $HUB/console/tokens
error: the key in the hub's answer is malformed (it holds a control or format character)" "pypi key $raw refused"
  expect_eq "$out" "" "pypi key $raw prints no key"
done
hub_script "[{\"path\":\"/api/v1/services\",\"json\":{\"mlflow\":{\"url\":\"http://m/\",\"host\":\"m\"}}},{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"json\":{\"token\":\"$evil\"}}]"
run mlflow login --env --hub "$HUB"
expect_rc 1 "mlflow --env with a control character"
expect_eq "$out" "" "mlflow --env prints no line for eval"
no_control_bytes "mlflow --env"

# A line feed in a value shown within a line never starts a line of its own (which could pass
# for the program's own "✓" or "error:" line).
forged='x\nforged line'
hub_small_project "$work/small"
while IFS='|' read -r command rules; do
  rm -f "$NETRC"
  hub_script "${rules//EVIL/$forged}"
  # shellcheck disable=SC2086
  PATH="/usr/bin:/bin" VORB_CONFIG_DIR="$work/lf" run $command --hub "$HUB"
  checks=$((checks + 1))
  if grep -q '^forged' "$work/out" "$work/err"; then fail "$command: a hub value began a line: $out $err"; fi
done <<CASES
login --no-browser|[{"path":"/api/v1/me","json":{"user":{"login":"EVIL"},"token_id":3}}]
pypi key|[{"method":"POST","path":"/api/v1/tokens","json":{"token":"k","id":7,"expires_at":"EVIL"}}]
registry login --print|[{"path":"/api/v1/registry/credentials","json":{"registry":"EVIL","username":"EVIL","password":"p"}}]
mlflow login|[{"path":"/api/v1/services","json":{"mlflow":{"url":"http://m/EVIL","host":"m"}}},{"method":"POST","path":"/api/v1/tokens","json":{"token":"k","id":7,"expires_at":"EVIL"}}]
mlflow login --env|[{"path":"/api/v1/services","json":{"mlflow":{"url":"http://m/","host":"m"}}},{"method":"POST","path":"/api/v1/tokens","json":{"token":"k","id":7,"expires_at":"EVIL"}}]
publish --draft --token t $work/small|[{"method":"POST","path":"/api/v1/drafts","json":{"id":1,"url":"http://x/EVIL","expires_at":"EVIL","pages":1,"warnings":0,"log":""}}]
CASES

# A saved token holding a line break would end its header line and add headers of its own.
hub_reset
hub_saved_login 't\r\nX-Injected: 1' alice
run whoami --hub "$HUB"
expect_rc 1 "token with a line break"
expect_eq "$err" "error: the token holds a control character, which a request header can't carry" "token with a line break: message"
expect_eq "$(hub_count)" "0" "token with a line break: nothing sent"
hub_saved_login saved-token alice

# --- a 500 answer of 100 MB: one short error, soon, in little memory ----------------------------
hub_script '[{"path":"/api/v1/me","status":500,"stream":100000000}]'
/usr/bin/python3 - "$VORB" "$HUB" "$work" <<'EOF' >"$work/measure"
import resource, subprocess, sys, time
vorb, hub, work = sys.argv[1:]
start = time.monotonic()
with open(work + "/out", "wb") as out, open(work + "/err", "wb") as err:
    rc = subprocess.run([vorb, "whoami", "--hub", hub], stdout=out, stderr=err, timeout=60).returncode
print(rc, int(time.monotonic() - start), resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)
EOF
read -r rc seconds peak_mb <"$work/measure"
err=$(<"$work/err")
expect_rc 1 "100 MB error answer"
expect_eq "$err" "error: the hub's answer is too large" "100 MB error answer message"
if [ -n "${VORB_SANITIZED:-}" ]; then
  echo "skip: 100 MB error answer: peak memory (a sanitized build holds freed memory back)"
else
  checks=$((checks + 1))
  [ "$peak_mb" -lt 100 ] || fail "100 MB error answer: peak memory $peak_mb MB"
fi
checks=$((checks + 1))
[ "$seconds" -lt 60 ] || fail "100 MB error answer took $seconds s"
checks=$((checks + 1))
[ "$(stat -c %s "$work/err")" -lt 1024 ] || fail "100 MB error answer: $(stat -c %s "$work/err") bytes on stderr"

# A long error body is quoted to its first 500 characters.
hub_script "[{\"path\":\"/api/v1/me\",\"status\":502,\"json\":{\"message\":\"$(printf 'é%.0s' {1..600})\"}}]"
run whoami --hub "$HUB"
expect_eq "$err" "error: the hub answered 502 Bad Gateway: $(printf 'é%.0s' {1..500})…" "error message cut at 500 characters"

# --- requests with a body are not redirected to another origin ---------------------------------
for status in 307 308; do
  hub_reset
  hub_script "[{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"status\":$status,\"redirect\":\"$OTHER_HUB/api/v1/tokens\"}]"
  run pypi key --hub "$HUB"
  expect_rc 1 "$status to another origin"
  expect_eq "$err" "error: refused a redirect to another origin: the hub sent POST $HUB/api/v1/tokens from $HUB to $OTHER_HUB" "$status to another origin: message"
  expect_eq "$(hub_count_other)" "0" "$status: nothing reached the other origin"
  expect_eq "$out" "" "$status: no key printed"
done
# The same origin may move the request: it is sent again whole, with its token.
hub_reset
hub_script '[{"method":"POST","path":"/api/v1/tokens","status":308,"redirect":"{origin}/api/v1/tokens","times":1}]'
run pypi key --raw --hub "$HUB"
expect_rc 0 "308 to the same origin"
expect_eq "$out" "vorb_key_fake" "308 to the same origin: the key"
expect_eq "$(hub_py '[r["body"] == reqs[0]["body"] and r["headers"]["authorization"] for r in reqs]')" \
  '["Bearer saved-token", "Bearer saved-token"]' "308 to the same origin: body and token sent again"
# A DELETE is not moved to another origin either.
hub_reset
hub_script "[{\"method\":\"DELETE\",\"path_re\":\"/api/v1/tokens/.*\",\"status\":307,\"redirect\":\"$OTHER_HUB/api/v1/tokens/42\"}]"
VORB_CONFIG_DIR="$work/config" run logout --hub "$HUB"
expect_rc 1 "DELETE redirected to another origin"
expect_eq "$(hub_count_other)" "0" "DELETE: nothing reached the other origin"

finish
