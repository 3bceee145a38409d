# Helpers for end-to-end scripts that judge every key a fake hub made (hub_ledger), after
# tests/testlib.sh and tests/hub/hub.sh. They read $creds (the credentials file), $NETRC, $HUB and
# $HUB_DIR.
#
#   expect_live WHAT [on-record]   the hub's live keys and tokens are exactly the netrc's and the saved one
#   expect_other_live CREDS WHAT   the same for the second hub
#   pending_ids                    the ids waiting on record to be revoked
#   key_posts                      the keys POST /tokens made since the last hub_reset
#   wait_for_request METHOD PATH_RE
#   in_case NAME FUNCTION          runs a case in a folder of its own, side by side with others
#   wait_cases                     waits for them and adds up their checks
#   with_other_hub                 starts the second hub, whose MLflow host is "localhost"

# expect_live WHAT [on-record]: the live MLflow keys of the hub (hub_ledger) are exactly the one in
# the netrc's line for its MLflow host ($mlflow_host, else 127.0.0.1; or none), its live sign-in tokens exactly the saved one (or none),
# and nothing waits on record. With "on-record", a live key or token may also be one that waits on
# record to be revoked.
expect_live() {
  checks=$((checks + 1))
  local verdict
  verdict=$(python3 - "$creds" "$NETRC" "$HUB" "$HUB_DIR/keys.jsonl" "${2:-}" "${mlflow_host:-127.0.0.1}" <<'EOF'
import json, netrc, os, sys
creds_path, netrc_path, hub, ledger, loose, host = sys.argv[1:7]
made, revoked = {}, set()
for line in open(ledger) if os.path.exists(ledger) else []:
    entry = json.loads(line)
    if "made" in entry:
        made[entry["made"]] = (entry["kind"], entry["token"])
    if "revoked" in entry:
        revoked.add(entry["revoked"])
live = {i: v for i, v in made.items() if i not in revoked}
creds = json.load(open(creds_path)) if os.path.exists(creds_path) else {"hubs": {}}
pending = creds.get("revoke_pending", [])
pending_ids = {p["id"] for p in pending if "id" in p}
pending_tokens = {p["token"] for p in pending if "token" in p}
try:
    line = netrc.netrc(netrc_path).hosts.get(host)
except FileNotFoundError:
    line = None
in_netrc = {line[2]} if line else set()
saved = {creds["hubs"][hub]["token"]} if hub in creds["hubs"] else set()
problems = []
for want, kind in ((in_netrc, "mlflow"), (saved, "token")):
    have = {t for i, (k, t) in live.items() if k == kind}
    if loose:
        have = {t for i, (k, t) in live.items()
                if k == kind and i not in pending_ids and t not in pending_tokens}
    if have != want and not (loose and have <= want):
        problems.append("live %s keys %s, expected %s" % (kind, sorted(have), sorted(want)))
if not loose and pending:
    problems.append("still on record: %s" % pending)
print("; ".join(problems))
EOF
)
  [ -z "$verdict" ] || fail "$1: $verdict"
}
# pending_ids: the ids waiting on record to be revoked, as a JSON list.
pending_ids() {
  python3 -c 'import json,sys; print(json.dumps(sorted(p.get("id") for p in json.load(open(sys.argv[1])).get("revoke_pending", []))))' "$creds"
}
# key_posts: the keys POST /tokens made since the last hub_reset.
key_posts() { hub_py 'sum(1 for r in reqs if r["method"] == "POST" and r["path"] == "/api/v1/tokens")'; }

# expect_other_live CREDS WHAT: expect_live for the second hub, whose login is saved in CREDS.
expect_other_live() {
  local HUB=$OTHER_HUB HUB_DIR=$OTHER_HUB_DIR creds=$1 mlflow_host=localhost
  expect_live "$2"
}

# wait_for_request METHOD PATH_RE: returns once the hub logged such a request (30 s at most).
wait_for_request() {
  for _ in $(seq 3000); do
    [ "$(hub_py "sum(1 for r in reqs if r['method'] == '$1' and __import__('re').fullmatch(r'$2', r['path']))" 2>/dev/null)" != 0 ] && return 0
    sleep 0.01
  done
  fail "the hub never got $1 $2"
}

# in_case NAME FUNCTION: runs FUNCTION in the background in a folder of its own ($top/NAME, as
# $work), with its own HOME, configuration, netrc and fake hub; its checks are added up at the end.
case_pids=()
case_names=()
in_case() {
  (
    work="$top/$1"
    mkdir -p "$work/home" "$work/n" "$work/config"
    export HOME="$work/home" VORB_CONFIG_DIR="$work/config" NETRC="$work/n/netrc"
    creds="$VORB_CONFIG_DIR/credentials.json"
    hub_pids=() checks=0 failures=0
    unset OTHER_HUB OTHER_HUB_DIR
    hub_start
    "$2"
    echo "$checks $failures" >"$top/$1.tally"
  ) >"$top/$1.log" 2>&1 &
  case_pids+=($!)
  case_names+=("$1")
}
# with_other_hub: starts the second fake hub, whose MLflow host is "localhost".
with_other_hub() {
  hub_start_other
  other_services="{\"mlflow\":{\"url\":\"http://localhost:${OTHER_HUB##*:}/mlflow\",\"host\":\"localhost\"}}"
}

# wait_cases: waits for every case in_case started, prints its log and adds up its checks.
wait_cases() {
  local i name c f
  for i in "${!case_pids[@]}"; do
    wait "${case_pids[$i]}"
    name=${case_names[$i]}
    cat "$top/$name.log"
    if [ -s "$top/$name.tally" ]; then
      read -r c f <"$top/$name.tally"
      checks=$((checks + c)) failures=$((failures + f))
    else
      fail "the case $name ended before its tally"
    fi
  done
}
