#!/usr/bin/env bash
# `vorb mlflow` writes the netrc as carefully as it reads it: no device, FIFO, directory, hard link,
# keyword host or second writer costs a key or a line, whatever configuration folder the writer
# has; the file stays its owner's and readable by the owner alone; vorb's line stays its own across
# a logout and a host that moves; every live key of a hub is the one in the netrc, or one on
# record that the next command revokes; a key in the netrc stays working until its
# successor is written. After every case python3's netrc module still reads every entry the user had.
#
# Each case runs in a folder of its own (home, configuration, netrc, fake hubs), side by side with
# the others; a case waits on what it watches (a trace line, a request, a file's change), never on
# a fixed time.
source "$VORB_SOURCE_DIR/tests/testlib.sh"
source "$VORB_SOURCE_DIR/tests/hub/hub.sh"
source "$VORB_SOURCE_DIR/tests/hub/ledger.sh"
source "$VORB_SOURCE_DIR/tests/netrc.sh"

export HOSTNAME=lab-box
unset MLFLOW_TRACKING_USERNAME MLFLOW_TRACKING_PASSWORD MLFLOW_TRACKING_TOKEN
top=$work
mine=$'# mine\nmachine github.com login alice password ghp_s3cret\n\nmacdef init\ncd /\n\ndefault login anonymous password guest\n'
reading=$(py_reading <(printf %s "$mine"))
strace_ok=false
have_strace && strace_ok=true

# The system's python3, which the fake hub runs on too: a version manager's shim in PATH costs far
# more per start, and the checks start it hundreds of times.
python3() { /usr/bin/python3 "$@"; }

# signed_in: both hubs signed in (the second when it runs), nothing else saved.
signed_in() {
  printf '{"hubs":{"%s":{"token":"t1","login":"alice"},"%s":{"token":"t2","login":"alice"}}}' \
    "$HUB" "${OTHER_HUB:-http://127.0.0.1:9}" >"$creds"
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
# numbered_keys DIR PREFIX [SERVICES [RULES]]: the hub in DIR makes a new key PREFIX-n with id n
# each time, answers /services with SERVICES when given, and tries the JSON rules RULES first.
numbered_keys() {
  local rules="[${4:+$4,}{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"json\":{\"token\":\"$2-{n}\",\"id\":\"{n}\",\"expires_at\":\"2027-01-01T00:00:00Z\"}}"
  [ -n "${3:-}" ] && rules+=",{\"path\":\"/api/v1/services\",\"json\":$3}"
  printf '%s]' "$rules" >"$1/script.json.tmp" && mv "$1/script.json.tmp" "$1/script.json"
}
# posts DIR: the number of keys the hub in DIR made.
posts() {
  python3 -c 'import json,sys; print(sum(1 for l in open(sys.argv[1]) if json.loads(l)["method"] == "POST" and json.loads(l)["path"] == "/api/v1/tokens"))' "$1/requests.jsonl" 2>/dev/null || echo 0
}
# expect_keys_accounted WHAT [CREDS_OF_THE_OTHER_HUB]: every key a hub made and did not revoke is
# the one saved for that hub and stands in the netrc under that hub's MLflow host; one at most.
expect_keys_accounted() {
  checks=$((checks + 1))
  local verdict
  verdict=$(python3 - "$creds" "$NETRC" "$HUB" "$HUB_DIR" "${OTHER_HUB:-}" "${OTHER_HUB_DIR:-}" "${2:-$creds}" <<'EOF'
import json, netrc, sys
path = sys.argv[2]
hosts = netrc.netrc(path).hosts
problems = []
for hub, state, prefix, host, creds in ((sys.argv[3], sys.argv[4], "a", "127.0.0.1", sys.argv[1]),
                                        (sys.argv[5], sys.argv[6], "b", "localhost", sys.argv[7])):
    try:
        reqs = [json.loads(l) for l in open(state + "/requests.jsonl")]
    except OSError:
        continue
    made = {r["n"] for r in reqs if r["method"] == "POST" and r["path"] == "/api/v1/tokens"}
    gone = {int(r["path"].rsplit("/", 1)[1]) for r in reqs if r["method"] == "DELETE"}
    live = made - gone
    if not live:
        continue
    saved = json.load(open(creds))["hubs"].get(hub, {}).get("mlflow_key_id")
    line = hosts.get(host, (None, None, None))[2]
    if live != {saved} or line != "%s-%s" % (prefix, saved):
        problems.append("%s: live keys %s, saved id %s, netrc key %s" % (hub, sorted(live), saved, line))
print("; ".join(problems))
EOF
)
  [ -z "$verdict" ] || fail "$1: $verdict"
}
# expect_no_temporary WHAT: nothing but the netrc, its lock and the user's files beside it.
expect_no_temporary() {
  checks=$((checks + 1))
  local left
  left=$(ls -A "$(dirname "$NETRC")" | grep -e 'vorb-' | grep -vx '\.netrc\.vorb-lock')
  [ -z "$left" ] || fail "$1: left beside the netrc: $left"
}
# --- nodes that are not one regular file: refused before any key, the node untouched -----------
case_nodes() {
  mkfifo "$work/n/fifo"
  mkdir "$work/n/dir"
  printf %s "$mine" >"$work/n/linked"
  ln "$work/n/linked" "$work/n/second-name"
  # The device is a node of the test's own (the null device's numbers): a build that wrote through
  # it must never replace the system's /dev/null. Without mknod (not root) the device cases are
  # skipped.
  local devices=() node path want before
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

  # The lock beside the netrc is never written through a trap: a link to another file, a second
  # name of one, a FIFO. Refused before any key; the other file unchanged.
  local lock="$work/n/.netrc.vorb-lock" trap
  printf %s "$mine" >"$NETRC"
  printf 'precious\n' >"$work/precious"
  for trap in "symlink:$lock is a symbolic link, not a regular file" \
    "hardlink:$lock has 2 hard links; vorb does not write a lock through a file that another name shares" \
    "fifo:$lock is a FIFO, not a regular file"; do
    rm -f "$lock"
    case ${trap%%:*} in
      symlink) ln -s "$work/precious" "$lock" ;;
      hardlink) ln "$work/precious" "$lock" ;;
      fifo) mkfifo "$lock" ;;
    esac
    hub_reset
    NETRC="$NETRC" timeout 30 "$VORB" mlflow login --hub "$HUB" >"$work/out" 2>"$work/err"
    rc=$? err=$(<"$work/err")
    expect_rc 1 "a lock that is a ${trap%%:*}"
    expect_eq "$err" "error: ${trap#*:}; nothing was changed" "a lock that is a ${trap%%:*}: message"
    expect_eq "$(hub_py '[r["path"] for r in reqs if r["path"].startswith("/api/v1/tokens")]')" '[]' "a lock that is a ${trap%%:*}: no key"
    expect_eq "$(cat "$work/precious")" "precious" "a lock that is a ${trap%%:*}: the other file unchanged"
    expect_same_file "$mine" "a lock that is a ${trap%%:*}"
  done
  rm -f "$lock"
}

# --- hosts a netrc reader takes for a keyword: refused before the sign-in --------------------------
case_keywords() {
  local host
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
}

# --- another owner and a mode others can read: both tightened to the owner, who stays --------------
case_owner() {
  if [ "$(id -u)" != 0 ]; then
    echo "note: not root, so a netrc of another owner is not tried"
    return
  fi
  signed_in
  printf %s "$mine" >"$NETRC"
  chown 4242:4343 "$NETRC"
  chmod 644 "$NETRC"
  run mlflow login --hub "$HUB"
  expect_rc 0 "another owner's netrc"
  expect_eq "$(stat -c '%u:%g %a' "$NETRC")" "4242:4343 600" "owner kept, mode 0600"
  expect_contains "$err" "note: changed the mode of $NETRC from 0644 to 0600: it holds a key, which no one else may read" "the one-line note"
  expect_entries_kept "$reading" "$NETRC" "another owner's netrc"
  expect_eq "$(stat -c '%a' "$work/n/.netrc.vorb-lock")" "600" "the lock beside the netrc is its owner's alone"
}

# --- two logins at once, 20 rounds: to two hubs, and twice to one ---------------------------------
# logins_at_once WHAT HUB_A HUB_B: 20 rounds of two `mlflow login` at once, to HUB_A and HUB_B (the
# second with the configuration folder CONFIG_B when set); after each, every live key is accounted
# for, the user's entries are kept and no temporary is left.
logins_at_once() {
  local round a b
  for round in $(seq "${ROUNDS:-20}"); do
    "$VORB" mlflow login --hub "$2" >/dev/null 2>"$work/err-a" &
    a=$!
    VORB_CONFIG_DIR="${CONFIG_B:-$VORB_CONFIG_DIR}" "$VORB" mlflow login --hub "$3" >/dev/null 2>"$work/err-b" &
    b=$!
    wait $a || fail "$1, round $round: $(cat "$work/err-a")"
    wait $b || fail "$1, round $round: $(cat "$work/err-b")"
    expect_keys_accounted "$1, round $round" "${CONFIG_B:-$VORB_CONFIG_DIR}/credentials.json"
    expect_entries_kept "$reading" "$NETRC" "$1, round $round"
    expect_no_temporary "$1, round $round"
  done
}
case_two_hubs() {
  with_other_hub
  printf %s "$mine" >"$NETRC"
  signed_in
  numbered_keys "$HUB_DIR" a
  numbered_keys "$OTHER_HUB_DIR" b "$other_services"
  logins_at_once "two hubs" "$HUB" "$OTHER_HUB"
  expect_eq "$(posts "$HUB_DIR") $(posts "$OTHER_HUB_DIR")" "20 20" "one key per login"
  expect_eq "$(grep -c '^machine ' "$NETRC")" 3 "one line per MLflow host beside the user's"
}
case_one_hub() {
  printf %s "$mine" >"$NETRC"
  signed_in
  numbered_keys "$HUB_DIR" a
  logins_at_once "one hub" "$HUB" "$HUB"
  expect_eq "$(posts "$HUB_DIR")" 40 "one key per login"
  expect_eq "$(grep -c '^machine ' "$NETRC")" 2 "one line for the MLflow host beside the user's"
}
# Two configuration folders (two accounts, or two hubs) share the one netrc: its lock is the
# file's, so neither run takes away the other's temporary or line.
case_two_configs() {
  with_other_hub
  printf %s "$mine" >"$NETRC"
  mkdir -p "$work/config-b"
  printf '{"hubs":{"%s":{"token":"t1","login":"alice"}}}' "$HUB" >"$creds"
  printf '{"hubs":{"%s":{"token":"t2","login":"bob"}}}' "$OTHER_HUB" >"$work/config-b/credentials.json"
  numbered_keys "$HUB_DIR" a
  numbered_keys "$OTHER_HUB_DIR" b "$other_services"
  CONFIG_B="$work/config-b" ROUNDS=40 logins_at_once "two configuration folders" "$HUB" "$OTHER_HUB"
  expect_eq "$(posts "$HUB_DIR") $(posts "$OTHER_HUB_DIR")" "40 40" "two folders: one key per login"
  expect_eq "$(grep -c '^machine ' "$NETRC")" 3 "two folders: one line per MLflow host beside the user's"
}

# --- a user's edit while vorb's rename is held: kept -------------------------------------------------
case_held_edit() {
  if ! $strace_ok; then
    echo "note: no usable strace here, so an edit during a held rename is not tried"
    return
  fi
  local tracer
  printf %s "$mine" >"$NETRC"
  signed_in
  numbered_keys "$HUB_DIR" a
  strace -qq -f -o "$work/held.trace" -e signal=none -e trace=renameat2 -P "$NETRC" \
    -e inject=renameat2:delay_enter=1500000:when=1 "$VORB" mlflow login --hub "$HUB" >/dev/null 2>"$work/held.err" &
  tracer=$!
  for _ in $(seq 3000); do [ -s "$work/held.trace" ] && break; sleep 0.01; done
  checks=$((checks + 1))
  [ -s "$work/held.trace" ] || fail "the login was never held at its rename"
  printf 'machine added.example login me password meanwhile\n' >>"$NETRC"
  wait "$tracer"
  expect_eq "$?" 0 "login with an edit meanwhile: $(cat "$work/held.err")"
  expect_eq "$(python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).authenticators("added.example"))' "$NETRC")" \
    "('me', '', 'meanwhile')" "the user's line added during the rename is kept"
  expect_keys_accounted "an edit during the rename"
  expect_entries_kept "$reading" "$NETRC" "an edit during the rename"
}

# --- a program that appends in place to the file vorb swaps out: its line is carried over ---------
# The shell holds the netrc open for appending from before vorb starts, and appends as soon as the
# file's inode changed, which is after the swap: the line lands in the file that came out of it.
case_append_in_place() {
  local round v inode
  printf %s "$mine" >"$NETRC"
  signed_in
  numbered_keys "$HUB_DIR" a
  for round in 1 2 3 4 5; do
    exec 3>>"$NETRC"
    inode=$(stat -c %i "$NETRC")
    "$VORB" mlflow login --hub "$HUB" >/dev/null 2>"$work/err" 3>&- &
    v=$!
    while [ "$(stat -c %i "$NETRC")" = "$inode" ] && kill -0 "$v" 2>/dev/null; do sleep 0.005; done
    printf 'machine added%s.example login me password inplace\n' "$round" >&3
    exec 3>&-
    wait "$v"
    rc=$? err=$(<"$work/err")
    expect_rc 0 "append in place, round $round"
    expect_eq "$(python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).authenticators(sys.argv[2]))' "$NETRC" "added$round.example")" \
      "('me', '', 'inplace')" "the line appended in place in round $round is kept"
    expect_keys_accounted "append in place, round $round"
    expect_entries_kept "$reading" "$NETRC" "append in place, round $round"
    expect_no_temporary "append in place, round $round"
  done
}

# --- vorb's line stays its own: after `vorb logout` and a new sign-in, and a host that moves back ----
case_logout_and_host() {
  printf %s "$mine" >"$NETRC"
  signed_in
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
  expect_eq "$err" "error: $NETRC already has an entry for 127.0.0.1 that vorb has no record of writing; nothing was changed (if vorb wrote it with another configuration folder, run \`vorb mlflow logout\` with that folder: it takes the line out and revokes its key; if an older vorb wrote it, remove that line and run the command again)" "unrecorded line: message"
}

# --- one live key whatever the order: `mlflow login`, `vorb logout`, a sign-in, `mlflow login` ------
case_logout_cycle() {
  printf %s "$mine" >"$NETRC"
  signed_in
  numbered_keys "$HUB_DIR" a
  run mlflow login --hub "$HUB"
  expect_rc 0 "cycle: the first key"
  run logout --hub "$HUB"
  expect_rc 0 "cycle: vorb logout"
  run login --hub "$HUB" --no-browser
  expect_rc 0 "cycle: the sign-in"
  run mlflow login --hub "$HUB"
  expect_rc 0 "cycle: the second key"
  expect_keys_accounted "mlflow login, vorb logout, sign-in, mlflow login"
  expect_eq "$(posts "$HUB_DIR")" 2 "cycle: two keys made"
}

# --- a logout whose revocation takes 3 s, a login meanwhile, then one more login -----------------
case_slow_logout() {
  local lo
  printf %s "$mine" >"$NETRC"
  signed_in
  numbered_keys "$HUB_DIR" a "" '{"method":"DELETE","path_re":"/api/v1/tokens/[0-9]+","delay":3,"times":1,"status":204,"body":""}'
  run mlflow login --hub "$HUB"
  expect_rc 0 "slow logout: the first key"
  "$VORB" mlflow logout --hub "$HUB" >/dev/null 2>"$work/err-logout" &
  lo=$!
  wait_for_request DELETE '/api/v1/tokens/[0-9]+'
  run mlflow login --hub "$HUB"
  expect_rc 0 "slow logout: the login meanwhile"
  wait "$lo" || fail "slow logout: $(cat "$work/err-logout")"
  expect_keys_accounted "a slow logout with a login meanwhile"
  run mlflow login --hub "$HUB"
  expect_rc 0 "slow logout: one more login"
  expect_keys_accounted "a slow logout with a login meanwhile, then one more login"
  expect_entries_kept "$reading" "$NETRC" "a slow logout"
}

# --- the file's bytes: no line end added ---------------------------------------------------------
case_bytes() {
  local text
  signed_in
  for text in 'machine a.example login x password y' $'# last line\r\nmachine a.example login x password y\r'; do
    printf %s "$text" >"$NETRC"
    run mlflow login --hub "$HUB"
    expect_rc 0 "login, no final line end"
    run mlflow logout --hub "$HUB"
    expect_rc 0 "logout, no final line end"
    checks=$((checks + 1))
    cmp -s "$NETRC" <(printf %s "$text") || fail "login then logout is not byte for byte: $(od -c "$NETRC" | head)"
  done
}

# --- no live key left behind ------------------------------------------------------------------------
case_no_live_key() {
  local answer
  printf %s "$mine" >"$NETRC"
  signed_in
  # An id that is not an integer: the key is revoked again through its own /me lookup.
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
  # An id without a usable key (none, empty, not a text): revoked by that id, with or without --env.
  for answer in '"token":null' '"token":""' '"token":5'; do
    for mode in "" --env; do
      hub_reset
      hub_script "[{\"method\":\"POST\",\"path\":\"/api/v1/tokens\",\"json\":{$answer,\"id\":\"{n}\"}}]"
      run mlflow login --hub "$HUB" $mode
      expect_rc 1 "$answer $mode"
      expect_contains "$err" "note: the new MLflow key was revoked again" "$answer $mode: the key revoked"
      expect_eq "$(hub_py '[r["path"] for r in reqs if r["method"] == "DELETE"] == ["/api/v1/tokens/%d" % [r["n"] for r in reqs if r["method"] == "POST" and r["path"] == "/api/v1/tokens"][0]]')" \
        "true" "$answer $mode: DELETE of the key by its id"
      expect_same_file "$mine" "$answer $mode"
    done
  done
  expect_contains "$err" "error: error decoding response body: invalid type: integer \`5\`, expected a string" "a key that is not a text: message"

  if $strace_ok; then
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
    expect_no_temporary "unwritable"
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
}

# --- a run killed as it replaces the netrc: the next run finds vorb's line and removes the temporary --
case_killed() {
  signed_in
  if $strace_ok; then
    printf %s "$mine" >"$NETRC"
    numbered_keys "$HUB_DIR" a
    run mlflow login --hub "$HUB"
    expect_rc 0 "login before the killed one"
    # Through sh, so that no "Killed" line of the shell's mixes with the test's output.
    sh -c '"$@" >/dev/null 2>&1; true' sh strace -qq -f -o /dev/null -e signal=none -e trace=renameat2 \
      -P "$NETRC" -e inject=renameat2:signal=SIGKILL "$VORB" mlflow login --hub "$HUB" 2>/dev/null
    checks=$((checks + 1))
    [ -n "$(ls -A "$work/n" | grep '^\.netrc\.vorb-[0-9]')" ] || fail "the killed run left no temporary"
    run mlflow login --hub "$HUB"
    expect_rc 0 "login after a run killed at the rename"
    expect_no_temporary "the killed run's temporary removed"
    expect_eq "$(grep -c '^machine 127.0.0.1 ' "$NETRC")" 1 "one line of vorb's after the killed run"
    expect_entries_kept "$reading" "$NETRC" "after a killed run"
  fi

  # Temporaries of a killed run are removed by the next one; the user's files stay.
  printf %s "$mine" >"$NETRC"
  printf 'machine 127.0.0.1 login alice password leaked\n' >"$work/n/.netrc.vorb-999999"
  printf 'machine 127.0.0.1 login alice password leaked\n' >"$work/n/.netrc.tmp-0123456789ab"
  touch -d '2 minutes ago' "$work/n/.netrc.tmp-0123456789ab"
  printf 'not ours\n' >"$work/n/.netrc.mine"
  hub_reset
  run mlflow login --hub "$HUB"
  expect_rc 0 "login after a killed run"
  expect_eq "$(ls -A "$work/n" | grep '^\.netrc')" "$(printf '.netrc.mine\n.netrc.vorb-lock')" "the killed run's temporaries removed, nothing else"
}

# --- every key made is in the netrc, revoked, or on record: a hub that keeps its keys judges -------
# A revocation that fails keeps the key on record, and the next command that signs in revokes it.
case_failed_delete() {
  local first
  hub_ledger
  printf %s "$mine" >"$NETRC"
  signed_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "failed DELETE: the first key"
  expect_live "failed DELETE: the first key"
  first=$(python3 -c 'import netrc,sys; print(netrc.netrc(sys.argv[1]).hosts["127.0.0.1"][2])' "$NETRC")
  hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/[0-9]+","status":500,"json":{"message":"down for a moment"}}]'
  run mlflow login --hub "$HUB"
  expect_rc 0 "failed DELETE: the second key is written"
  expect_eq "$err" "warning: couldn't revoke the previous MLflow key: the hub answered 500 Internal Server Error: down for a moment; vorb keeps MLflow key ${first#key-} on record and tries again at the next \`vorb login\`, \`vorb mlflow login\` or \`vorb mlflow logout\` for $HUB as alice
✓ saved an MLflow key for 127.0.0.1 in $NETRC (expires 2027-06-01)" "failed DELETE: the warning names the key and the commands"
  expect_eq "$(pending_ids)" "[${first#key-}]" "failed DELETE: the old key is on record"
  expect_live "failed DELETE: the old key live but on record" on-record
  # Still failing: the sign-in keeps it on record and says so again.
  run login --no-browser --hub "$HUB"
  expect_rc 0 "failed DELETE: a sign-in while the hub still fails"
  expect_contains "$err" "warning: couldn't revoke MLflow key ${first#key-} on $HUB: the hub answered 500 Internal Server Error: down for a moment; vorb keeps it on record" "failed DELETE: the retry's warning"
  expect_live "failed DELETE: still on record" on-record
  hub_script '[]'
  run login --no-browser --hub "$HUB"
  expect_rc 0 "failed DELETE: the sign-in once the hub works"
  expect_lacks "$err" "warning" "failed DELETE: no warning once the hub works"
  expect_live "failed DELETE, then a sign-in"
  expect_entries_kept "$reading" "$NETRC" "failed DELETE"
}

# `vorb login` revokes the token that `mlflow logout` is revoking the key with: the key stays on
# record, and the next command revokes it.
case_login_race() {
  local lo
  hub_ledger
  printf %s "$mine" >"$NETRC"
  signed_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "race: the key"
  hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/[0-9]+","times":1,"hold_until":"go","status":204,"body":""}]'
  "$VORB" mlflow logout --hub "$HUB" >/dev/null 2>"$work/err-logout" &
  lo=$!
  wait_for_request DELETE '/api/v1/tokens/[0-9]+'
  run login --no-browser --hub "$HUB"
  expect_rc 0 "race: the sign-in while the key's revocation is in flight"
  touch "$HUB_DIR/go"
  wait "$lo"
  rc=$? err=$(<"$work/err-logout")
  expect_rc 0 "race: mlflow logout"
  expect_contains "$err" "warning: couldn't revoke the previous MLflow key: the hub refused the token: this token was revoked" "race: the revocation failed"
  expect_contains "$err" "on record and tries again at the next" "race: the key is on record"
  expect_live "race: the key on record" on-record
  run mlflow logout --hub "$HUB"
  expect_rc 0 "race: the next mlflow logout"
  expect_live "race: the key revoked by the next command"
  expect_entries_kept "$reading" "$NETRC" "race"
}

# A netrc that cannot be replaced is refused before any key is made or revoked: the key in it stays
# working. Root ignores mode bits, so the lock and the folder are made immutable there (chattr +i).
case_unreplaceable() {
  local lock="$work/n/.netrc.vorb-lock" before holder refused
  hub_ledger
  printf %s "$mine" >"$NETRC"
  signed_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "unreplaceable: the first key"
  before=$(cat "$NETRC"; printf x)
  before=${before%x}
  # Held open for writing past the wait by a program that only closes it once vorb has ended: the
  # new key is made, but the file is put back as it was, and the new key revoked again.
  hub_reset
  sleep 300 3>>"$NETRC" &
  holder=$!
  run mlflow login --hub "$HUB"
  kill "$holder"
  expect_rc 1 "held open"
  expect_contains "$err" "note: the new MLflow key was revoked again" "held open: the new key revoked"
  expect_contains "$err" "stayed open for writing in another program; vorb put $NETRC back as it was and changed nothing" "held open: put back"
  expect_eq "$(key_posts)" 1 "held open: one key made"
  expect_same_file "$before" "held open"
  expect_live "held open"
  if [ "$(id -u)" = 0 ]; then
    chattr +i "$lock" || { echo "note: chattr +i is refused here, so an immutable lock and folder are not tried"; return; }
    refused="Operation not permitted"
  else
    chmod 000 "$lock"
    refused="Permission denied"
  fi
  hub_reset
  run mlflow login --hub "$HUB"
  chattr -i "$lock" 2>/dev/null; chmod 600 "$lock"
  expect_rc 1 "lock refused"
  expect_eq "$err" "error: locking $lock: $refused; nothing was changed" "lock refused: message"
  expect_eq "$(key_posts)" 0 "lock refused: no key made"
  if [ "$(id -u)" = 0 ]; then chattr +i "$work/n"; else chmod 500 "$work/n"; fi
  hub_reset
  run mlflow login --hub "$HUB"
  chattr -i "$work/n" 2>/dev/null; chmod 700 "$work/n"
  expect_rc 1 "folder read-only"
  expect_eq "$err" "error: writing $NETRC: $refused; nothing was changed" "folder read-only: message"
  expect_eq "$(key_posts)" 0 "folder read-only: no key made"
  expect_same_file "$before" "unreplaceable"
  expect_live "unreplaceable"
  expect_no_temporary "unreplaceable"
}

# Two sign-ins at once in one configuration folder leave one live token: the saved one.
case_sign_ins() {
  local round a b
  hub_ledger
  signed_in
  for round in 1 2 3; do
    "$VORB" login --no-browser --hub "$HUB" >/dev/null 2>"$work/err-a" &
    a=$!
    "$VORB" login --no-browser --hub "$HUB" >/dev/null 2>"$work/err-b" &
    b=$!
    wait $a || fail "sign-ins at once, round $round: $(cat "$work/err-a")"
    wait $b || fail "sign-ins at once, round $round: $(cat "$work/err-b")"
    expect_live "sign-ins at once, round $round"
  done
  expect_eq "$(stat -c %a "$VORB_CONFIG_DIR/credentials.lock")" 600 "the credentials lock is its owner's alone"
}

# A netrc another program keeps changing while vorb writes it: after its last try vorb's version
# stands and the other is set aside as "-kept". The new key is then the one readers find, so it is
# kept and the old one revoked; the error still tells where the other version went.
case_kept_aside() {
  if ! $strace_ok; then
    echo "note: no usable strace here, so a netrc that keeps changing is not tried"
    return
  fi
  local v
  hub_ledger
  printf %s "$mine" >"$NETRC"
  signed_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "kept aside: the first key"
  # Each exchange of the netrc waits a little, and the shell appends to it until vorb ends.
  strace -qq -f -o /dev/null -e signal=none -e trace=renameat2 -P "$NETRC" \
    -e inject=renameat2:delay_enter=300000 "$VORB" mlflow login --hub "$HUB" >/dev/null 2>"$work/err" &
  v=$!
  while kill -0 "$v" 2>/dev/null; do printf '# busy\n' >>"$NETRC"; done
  wait "$v"
  rc=$? err=$(<"$work/err")
  expect_rc 1 "kept aside"
  expect_contains "$err" "kept changing while vorb wrote it; the other version is in $work/n/.netrc.vorb-" "kept aside: message"
  checks=$((checks + 1))
  [ -n "$(ls -A "$work/n" | grep -e '-kept$')" ] || fail "kept aside: no -kept file"
  expect_live "kept aside: the new key in the netrc, the old one revoked"
  expect_entries_kept "$reading" "$NETRC" "kept aside"
}

# Two configuration folders on one netrc, each signed in to its own hub: a revocation that fails
# for one stays on its own record, and its logout takes out its own line and keys, not the other's.
case_configs_pending() {
  local config_b="$work/config-b"
  with_other_hub
  hub_ledger
  touch "$OTHER_HUB_DIR/ledger"
  printf '[{"path":"/api/v1/services","json":%s}]' "$other_services" >"$OTHER_HUB_DIR/script.json"
  printf %s "$mine" >"$NETRC"
  mkdir -p "$config_b"
  printf '{"hubs":{"%s":{"token":"t1","login":"alice"}}}' "$HUB" >"$creds"
  printf '{"hubs":{"%s":{"token":"t2","login":"bob"}}}' "$OTHER_HUB" >"$config_b/credentials.json"
  run mlflow login --hub "$HUB"
  expect_rc 0 "two folders: the first key of A"
  VORB_CONFIG_DIR="$config_b" run mlflow login --hub "$OTHER_HUB"
  expect_rc 0 "two folders: the first key of B"
  hub_script '[{"method":"DELETE","path_re":"/api/v1/tokens/[0-9]+","status":500,"body":"down"}]'
  run mlflow login --hub "$HUB"
  expect_rc 0 "two folders: A's second key, the first one's revocation failing"
  VORB_CONFIG_DIR="$config_b" run mlflow login --hub "$OTHER_HUB"
  expect_rc 0 "two folders: B's second key"
  expect_live "two folders: A's first key on record" on-record
  hub_script '[]'
  run mlflow logout --hub "$HUB"
  expect_rc 0 "two folders: A's mlflow logout"
  expect_live "two folders: A's keys revoked, its line gone"
  expect_other_live "$config_b/credentials.json" "two folders: B's key is the one in B's line"
  expect_entries_kept "$reading" "$NETRC" "two folders with a revocation on record"
}
# What `vorb logout` and a signed-out `mlflow logout` say, and the key they leave on record.
case_logout_words() {
  local key_id
  hub_ledger
  printf %s "$mine" >"$NETRC"
  signed_in
  run mlflow login --hub "$HUB"
  expect_rc 0 "words: the key"
  key_id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["hubs"][sys.argv[2]]["mlflow_key_id"])' "$creds" "$HUB")
  # Modes an older version left, or a user widened, are tightened, and each change is told.
  chmod 644 "$VORB_CONFIG_DIR/credentials.lock" "$creds"
  run logout --hub "$HUB"
  expect_rc 0 "words: vorb logout"
  expect_eq "$err" "note: changed the mode of $VORB_CONFIG_DIR/credentials.lock from 0644 to 0600: it is the lock of a file that holds secrets, which only its owner may open
note: changed the mode of $creds from 0644 to 0600: it holds tokens, which no one else may read
✓ logged out of $HUB
note: $NETRC keeps the MLflow key for 127.0.0.1, which stays valid; \`vorb mlflow logout\` removes it" "words: vorb logout"
  chmod 644 "$NETRC"
  run mlflow logout --hub "$HUB"
  expect_rc 0 "words: mlflow logout signed out"
  expect_eq "$err" "note: changed the mode of $NETRC from 0644 to 0600: it holds a key, which no one else may read
✓ removed the MLflow key for 127.0.0.1 from $NETRC
note: not logged in to the hub, so the key wasn't revoked there; vorb keeps it on record and revokes it when alice next signs in with \`vorb login --hub $HUB\`" "words: mlflow logout signed out"
  expect_eq "$(pending_ids)" "[$key_id]" "words: the key on record"
  expect_live "words: signed out, the key on record" on-record
  run login --no-browser --hub "$HUB"
  expect_rc 0 "words: the next sign-in"
  expect_live "words: the next sign-in revoked the key"
  run logout --hub "$HUB"
  expect_eq "$err" "✓ logged out of $HUB" "words: vorb logout without a line of vorb's"
}

# E2E_CASES: the names of the cases to run (all by default), for working on one of them.
for c in ${E2E_CASES:-nodes keywords owner two_hubs one_hub two_configs held_edit append_in_place \
  logout_and_host logout_cycle slow_logout bytes no_live_key killed failed_delete login_race \
  unreplaceable sign_ins logout_words configs_pending kept_aside}; do
  in_case "$c" "case_$c"
done
wait_cases
finish
