#!/usr/bin/env bash
# `vorb mlflow` writes the netrc as carefully as it reads it: no device, FIFO, directory, hard link,
# keyword host or second writer costs a key or a line; the file stays its owner's and readable by
# the owner alone; vorb's line stays its own across a logout and a host that moves; no key is left
# live that has neither a line nor a saved id. After every case python3's netrc module still reads
# every entry the user had.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
source "$VORB_SOURCE_DIR/tests/netrc.sh"
hub_start
hub_start_other

export HOME="$work/home" HOSTNAME=lab-box
unset MLFLOW_TRACKING_USERNAME MLFLOW_TRACKING_PASSWORD MLFLOW_TRACKING_TOKEN
mkdir -p "$HOME" "$work/n"
export VORB_CONFIG_DIR="$work/config"
mkdir -p "$VORB_CONFIG_DIR"
export NETRC="$work/n/netrc"
creds="$VORB_CONFIG_DIR/credentials.json"
mine=$'# mine\nmachine github.com login alice password ghp_s3cret\n\nmacdef init\ncd /\n\ndefault login anonymous password guest\n'
other_services="{\"mlflow\":{\"url\":\"http://localhost:${OTHER_HUB##*:}/mlflow\",\"host\":\"localhost\"}}"

# signed_in: both hubs signed in, nothing else saved.
signed_in() {
  printf '{"hubs":{"%s":{"token":"t1","login":"alice"},"%s":{"token":"t2","login":"alice"}}}' \
    "$HUB" "$OTHER_HUB" >"$creds"
}
# sign_in_again: the hub's login saved again, as the next browser sign-in saves it, the rest kept.
sign_in_again() {
  python3 - "$creds" "$HUB" <<'EOF'
import json, sys
c = json.load(open(sys.argv[1]))
c["hubs"][sys.argv[2]] = {"token": "t1", "login": "alice"}
json.dump(c, open(sys.argv[1], "w"))
EOF
}
# expect_same_file TEXT WHAT: the netrc holds TEXT, byte for byte.
expect_same_file() {
  checks=$((checks + 1))
  cmp -s "$NETRC" <(printf %s "$1") || fail "$2: the netrc changed: $(od -c "$NETRC" | head -5)"
}
# numbered_keys DIR PREFIX [SERVICES]: the hub in DIR makes a new key PREFIX-n with id n each time.
numbered_keys() {
  local rules="[{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"json\":{\"token\":\"$2-{n}\",\"id\":\"{n}\",\"expires_at\":\"2027-01-01T00:00:00Z\"}}"
  [ -n "${3:-}" ] && rules+=",{\"path\":\"/api/v1/services\",\"json\":$3}"
  printf '%s]' "$rules" >"$1/script.json.tmp" && mv "$1/script.json.tmp" "$1/script.json"
}
# posts DIR: the number of keys the hub in DIR made.
posts() {
  python3 -c 'import json,sys; print(sum(1 for l in open(sys.argv[1]) if json.loads(l)["method"] == "POST" and json.loads(l)["path"] == "/api/v1/tokens"))' "$1/requests.jsonl" 2>/dev/null || echo 0
}
# expect_keys_accounted WHAT: every key a hub made and did not revoke is the one saved for that hub
# and stands in the netrc under that hub's MLflow host.
expect_keys_accounted() {
  checks=$((checks + 1))
  local verdict
  verdict=$(python3 - "$creds" "$NETRC" "$HUB" "$HUB_DIR" "$OTHER_HUB" "$OTHER_HUB_DIR" <<'EOF'
import json, netrc, sys
creds, path = json.load(open(sys.argv[1])), sys.argv[2]
hosts = netrc.netrc(path).hosts
problems = []
for hub, state, prefix, host in ((sys.argv[3], sys.argv[4], "a", "127.0.0.1"),
                                 (sys.argv[5], sys.argv[6], "b", "localhost")):
    try:
        reqs = [json.loads(l) for l in open(state + "/requests.jsonl")]
    except OSError:
        continue
    made = {r["n"] for r in reqs if r["method"] == "POST" and r["path"] == "/api/v1/tokens"}
    gone = {int(r["path"].rsplit("/", 1)[1]) for r in reqs if r["method"] == "DELETE"}
    live = made - gone
    if not live:
        continue
    saved = creds["hubs"].get(hub, {}).get("mlflow_key_id")
    line = hosts.get(host, (None, None, None))[2]
    if live != {saved} or line != "%s-%s" % (prefix, saved):
        problems.append("%s: live keys %s, saved id %s, netrc key %s" % (hub, sorted(live), saved, line))
print("; ".join(problems))
EOF
)
  [ -z "$verdict" ] || fail "$1: $verdict"
}

# --- nodes that are not one regular file: refused before any key, the node untouched -----------
mkfifo "$work/n/fifo"
mkdir "$work/n/dir"
printf %s "$mine" >"$work/n/linked"
ln "$work/n/linked" "$work/n/second-name"
# The device is a node of the test's own (the null device's numbers): a build that wrote through it
# must never replace the system's /dev/null. Without mknod (not root) the device cases are skipped.
devices=()
if mknod "$work/n/dev" c 1 3 2>/dev/null; then
  ln -s dev "$work/n/to-dev"
  devices=("$work/n/dev:$work/n/dev is a character device, not a regular file"
    "$work/n/to-dev:$work/n/dev is a character device, not a regular file")
else
  echo "note: mknod is not allowed here, so a netrc at a device node is not tried"
fi
signed_in
for node in "${devices[@]}" \
  "$work/n/fifo:$work/n/fifo is a FIFO, not a regular file" \
  "$work/n/dir:$work/n/dir is a directory, not a regular file" \
  "$work/n/linked:$work/n/linked has 2 hard links; writing it would change only this one of its names"; do
  path=${node%%:*} want=${node#*:}
  before=$(stat -c '%F %i %h %a %u %s %Y' "$path")
  hub_reset
  NETRC="$path" timeout 30 "$VORB" mlflow login --hub "$HUB" >"$work/out" 2>"$work/err"
  rc=$? err=$(<"$work/err")
  expect_rc 1 "$path"
  expect_eq "$err" "error: $want; nothing was changed" "$path: message"
  expect_eq "$(stat -c '%F %i %h %a %u %s %Y' "$path")" "$before" "$path: the node unchanged"
  expect_eq "$(hub_py '[r["method"] + " " + r["path"] for r in reqs if r["path"] != "/api/v1/services"]')" '[]' "$path: no sign-in, no key"
done
checks=$((checks + 1))
cmp -s "$work/n/second-name" <(printf %s "$mine") || fail "the other name of the hard-linked file changed"

# --- hosts a netrc reader takes for a keyword: refused before the sign-in --------------------------
printf %s "$mine" >"$NETRC"
for host in default machine macdef login password account user; do
  hub_reset
  hub_script "[{\"path\":\"/api/v1/services\",\"json\":{\"mlflow\":{\"url\":\"https://$host/\",\"host\":\"$host\"}}}]"
  run mlflow login --hub "$HUB"
  expect_rc 1 "host $host"
  expect_eq "$err" "error: the hub's MLflow host \"$host\" is a netrc keyword, not a host name" "host $host: message"
  expect_eq "$(hub_py '[r["path"] for r in reqs if r["path"] != "/api/v1/services"]')" '[]' "host $host: no sign-in, no key"
done
expect_same_file "$mine" "keyword hosts"

# --- another owner and a mode others can read: both tightened to the owner, who stays --------------
if [ "$(id -u)" = 0 ]; then
  printf %s "$mine" >"$NETRC"
  chown 4242:4343 "$NETRC"
  chmod 644 "$NETRC"
  reading=$(py_reading "$NETRC")
  hub_reset
  run mlflow login --hub "$HUB"
  expect_rc 0 "another owner's netrc"
  expect_eq "$(stat -c '%u:%g %a' "$NETRC")" "4242:4343 600" "owner kept, mode 0600"
  expect_contains "$err" "note: changed the mode of $NETRC from 0644 to 0600: it holds a key, which no one else may read" "the one-line note"
  expect_entries_kept "$reading" "$NETRC" "another owner's netrc"
  chown 0:0 "$NETRC"
else
  echo "note: not root, so a netrc of another owner is not tried"
fi

# --- two logins at once, 20 rounds: to two hubs, and twice to one ---------------------------------
rm -f "$NETRC"
printf %s "$mine" >"$NETRC"
reading=$(py_reading "$NETRC")
signed_in
hub_reset
rm -f "$OTHER_HUB_DIR/requests.jsonl"
numbered_keys "$HUB_DIR" a
numbered_keys "$OTHER_HUB_DIR" b "$other_services"
# logins_at_once WHAT HUB_A HUB_B: 20 rounds of two `mlflow login` at once, to HUB_A and HUB_B;
# after each, every live key is accounted for and the user's entries are kept.
logins_at_once() {
  local round a b
  for round in $(seq 20); do
    "$VORB" mlflow login --hub "$2" >/dev/null 2>"$work/err-a" &
    a=$!
    "$VORB" mlflow login --hub "$3" >/dev/null 2>"$work/err-b" &
    b=$!
    wait $a || fail "$1, round $round: $(cat "$work/err-a")"
    wait $b || fail "$1, round $round: $(cat "$work/err-b")"
    expect_keys_accounted "$1, round $round"
    expect_entries_kept "$reading" "$NETRC" "$1, round $round"
  done
}
logins_at_once "two hubs" "$HUB" "$OTHER_HUB"
expect_eq "$(posts "$HUB_DIR") $(posts "$OTHER_HUB_DIR")" "20 20" "one key per login"
logins_at_once "one hub" "$HUB" "$HUB"
expect_eq "$(grep -c '^machine ' "$NETRC")" 3 "one line per MLflow host beside the user's"
rm -f "$OTHER_HUB_DIR/requests.jsonl"  # the cases below use one hub

# --- a user's edit while vorb's rename is held: kept -------------------------------------------------
if have_strace; then
  hub_reset
  numbered_keys "$HUB_DIR" a
  rm -f "$work/held.trace"
  strace -qq -f -o "$work/held.trace" -e signal=none -e trace=renameat2 -P "$NETRC" \
    -e inject=renameat2:delay_enter=1500000:when=1 "$VORB" mlflow login --hub "$HUB" >/dev/null 2>"$work/held.err" &
  tracer=$!
  for _ in $(seq 600); do [ -s "$work/held.trace" ] && break; sleep 0.05; done
  checks=$((checks + 1))
  [ -s "$work/held.trace" ] || fail "the login was never held at its rename"
  printf 'machine added.example login me password meanwhile\n' >>"$NETRC"
  wait "$tracer"
  expect_eq "$?" 0 "login with an edit meanwhile: $(cat "$work/held.err")"
  expect_eq "$(python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).authenticators("added.example"))' "$NETRC")" \
    "('me', '', 'meanwhile')" "the user's line added during the rename is kept"
  expect_keys_accounted "an edit during the rename"
  expect_entries_kept "$reading" "$NETRC" "an edit during the rename"
  sed -i '/^machine added.example/d' "$NETRC"
else
  echo "note: no usable strace here, so an edit during a held rename and a failing write are not tried"
fi

# --- vorb's line stays its own: after `vorb logout` and a new sign-in, and a host that moves back ----
printf %s "$mine" >"$NETRC"
signed_in
hub_reset
numbered_keys "$HUB_DIR" a
run mlflow login --hub "$HUB"
expect_rc 0 "login before logout"
run logout --hub "$HUB"
expect_rc 0 "vorb logout"
sign_in_again
numbered_keys "$HUB_DIR" a "{\"mlflow\":{\"url\":\"https://m2.test/\",\"host\":\"m2.test\"}}"
run mlflow login --hub "$HUB"
expect_rc 0 "login to the host that moved"
numbered_keys "$HUB_DIR" a
run mlflow login --hub "$HUB"
expect_rc 0 "login after logout, sign-in and a host that moved and came back"
expect_eq "$(grep -c '^machine 127.0.0.1 ' "$NETRC")" 1 "one line of vorb's for the host"
run mlflow logout --hub "$HUB"
expect_rc 0 "mlflow logout"
expect_eq "$err" "✓ removed the MLflow key for 127.0.0.1 from $NETRC" "vorb's line removed"
expect_eq "$(grep -c '^machine 127.0.0.1 ' "$NETRC")" 0 "no line of vorb's for the host left"
expect_entries_kept "$reading" "$NETRC" "after logout, sign-in and logout"

# A line vorb has no record of gets the honest message.
printf '%smachine 127.0.0.1 login alice password older\n' "$mine" >"$NETRC"
hub_reset
run mlflow login --hub "$HUB"
expect_rc 1 "an unrecorded line"
expect_eq "$err" "error: $NETRC already has an entry for 127.0.0.1 that vorb has no record of writing; nothing was changed (if an older vorb wrote it, remove that line and run the command again)" "unrecorded line: message"

# --- the file's bytes: no line end added ---------------------------------------------------------
for text in 'machine a.example login x password y' $'# last line\r\nmachine a.example login x password y\r'; do
  printf %s "$text" >"$NETRC"
  run mlflow login --hub "$HUB"
  expect_rc 0 "login, no final line end"
  run mlflow logout --hub "$HUB"
  expect_rc 0 "logout, no final line end"
  checks=$((checks + 1))
  cmp -s "$NETRC" <(printf %s "$text") || fail "login then logout is not byte for byte: $(od -c "$NETRC" | head)"
done

# --- no live key left behind ------------------------------------------------------------------------
# An id that is not an integer: the key is revoked again through its own /me lookup.
printf %s "$mine" >"$NETRC"
signed_in
hub_reset
hub_script '[{"method":"POST","path":"/api/v1/tokens","json":{"token":"k-odd","id":"7"}},
             {"path":"/api/v1/me","json":{"user":{"login":"alice"},"token_id":77}}]'
run mlflow login --hub "$HUB"
expect_rc 1 "an id that is not an integer"
expect_contains "$err" "note: the new MLflow key was revoked again" "odd id: the key revoked"
expect_eq "$(hub_py '[r["headers"]["authorization"] for r in reqs if r["path"] == "/api/v1/me"][-1]')" "Bearer k-odd" "odd id: looked up with the new key"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"]')" '["/api/v1/tokens/77"]' "odd id: DELETE of the new key"
expect_same_file "$mine" "odd id"
# No id at all: the same, with a message that says why.
hub_reset
hub_script '[{"method":"POST","path":"/api/v1/tokens","json":{"token":"k-none"}},
             {"path":"/api/v1/me","json":{"user":{"login":"alice"},"token_id":78}}]'
run mlflow login --hub "$HUB"
expect_rc 1 "no id"
expect_eq "$err" "note: the new MLflow key was revoked again
error: the hub's answer gave the new MLflow key no id, which vorb needs to revoke it when it makes the next one" "no id: messages"
expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"]')" '["/api/v1/tokens/78"]' "no id: DELETE of the new key"
expect_same_file "$mine" "no id"

if have_strace; then
  # A netrc that can't be written once the key exists: the key is revoked again.
  hub_reset
  numbered_keys "$HUB_DIR" a
  strace -qq -f -o /dev/null -e signal=none -e trace=renameat2 -P "$NETRC" \
    -e inject=renameat2:error=EIO "$VORB" mlflow login --hub "$HUB" >/dev/null 2>"$work/err"
  rc=$? err=$(<"$work/err")
  expect_rc 1 "a netrc that can't be written"
  expect_contains "$err" "note: the new MLflow key was revoked again" "unwritable: the key revoked"
  expect_keys_accounted "unwritable netrc"
  expect_same_file "$mine" "unwritable"
  expect_eq "$(ls -A "$work/n" | grep -c vorb-)" 0 "unwritable: no temporary left"
fi

# A line that is not UTF-8: logout revokes the key first, then reports the file.
hub_reset
numbered_keys "$HUB_DIR" a
run mlflow login --hub "$HUB"
expect_rc 0 "login before a bad line"
printf 'machine bad.example login \xff password x\n' >>"$NETRC"
hub_reset
run mlflow logout --hub "$HUB"
expect_rc 1 "logout with a line that is not UTF-8"
expect_contains "$err" "error: reading $NETRC: stream did not contain valid UTF-8" "bad line: reported"
expect_eq "$(hub_py '[r["method"] for r in reqs if r["path"].startswith("/api/v1/tokens/")]')" '["DELETE"]' "bad line: the key revoked"

# --- a run killed as it replaces the netrc: the next run finds vorb's line and removes the temporary --
if have_strace; then
  printf %s "$mine" >"$NETRC"
  hub_reset
  numbered_keys "$HUB_DIR" a
  run mlflow login --hub "$HUB"
  expect_rc 0 "login before the killed one"
  # Through sh, so that no "Killed" line of the shell's mixes with the test's output.
  sh -c '"$@" >/dev/null 2>&1; true' sh strace -qq -f -o /dev/null -e signal=none -e trace=renameat2 \
    -P "$NETRC" -e inject=renameat2:signal=SIGKILL "$VORB" mlflow login --hub "$HUB" 2>/dev/null
  checks=$((checks + 1))
  [ -n "$(ls -A "$work/n" | grep '^\.netrc\.vorb-')" ] || fail "the killed run left no temporary"
  run mlflow login --hub "$HUB"
  expect_rc 0 "login after a run killed at the rename"
  expect_eq "$(ls -A "$work/n" | grep -c '^\.netrc\.vorb-')" 0 "the killed run's temporary removed"
  expect_eq "$(grep -c '^machine 127.0.0.1 ' "$NETRC")" 1 "one line of vorb's after the killed run"
  expect_entries_kept "$reading" "$NETRC" "after a killed run"
fi

# --- temporaries of a killed run are removed by the next one -----------------------------------------
printf %s "$mine" >"$NETRC"
printf 'machine 127.0.0.1 login alice password leaked\n' >"$work/n/.netrc.vorb-999999"
printf 'machine 127.0.0.1 login alice password leaked\n' >"$work/n/.netrc.tmp-0123456789ab"
touch -d '2 minutes ago' "$work/n/.netrc.tmp-0123456789ab"
printf 'not ours\n' >"$work/n/.netrc.mine"
hub_reset
run mlflow login --hub "$HUB"
expect_rc 0 "login after a killed run"
expect_eq "$(ls -A "$work/n" | grep '^\.netrc')" ".netrc.mine" "the killed run's temporaries removed, nothing else"

finish
