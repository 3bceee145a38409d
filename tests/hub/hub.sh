# Shell helpers around the fake hub, for end-to-end scripts that have sourced tests/testlib.sh.
#
#   hub_start            starts a fake hub in $work/hub; sets HUB (its origin) and HUB_DIR
#   hub_script JSON      replaces the scripted answers (a JSON list of rules, see README.md)
#   hub_reset            forgets the recorded requests and the script
#   hub_py EXPR          prints the Python expression EXPR evaluated over `reqs`, the list of
#                        recorded requests (dicts, see README.md), with `json` imported
#   hub_count            the number of recorded requests
#   hub_saved_login T L  saves the login L with token T for $HUB in $work/config (VORB_CONFIG_DIR)
# The hub is stopped when the script exits.

hub_start() {
  HUB_DIR="$work/hub"
  mkdir -p "$HUB_DIR"
  /usr/bin/python3 "$VORB_SOURCE_DIR/tests/hub/fake_hub.py" "$HUB_DIR" &
  hub_pid=$!
  trap 'kill "$hub_pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 200); do
    [ -s "$HUB_DIR/port" ] && break
    sleep 0.05
  done
  [ -s "$HUB_DIR/port" ] || { echo "the fake hub did not start" >&2; exit 1; }
  HUB="http://127.0.0.1:$(<"$HUB_DIR/port")"
}

hub_script() {
  printf '%s' "$1" >"$HUB_DIR/script.json.tmp" && mv "$HUB_DIR/script.json.tmp" "$HUB_DIR/script.json"
}

hub_reset() {
  rm -f "$HUB_DIR/requests.jsonl" "$HUB_DIR/script.json"
  rm -rf "$HUB_DIR/bodies"
}

hub_py() {
  /usr/bin/python3 - "$HUB_DIR/requests.jsonl" "$1" <<'EOF'
import json, os, sys
path, expr = sys.argv[1], sys.argv[2]
reqs = []
if os.path.exists(path):
    with open(path) as f:
        reqs = [json.loads(line) for line in f]
result = eval(expr)
print(result if isinstance(result, str) else json.dumps(result))
EOF
}

hub_count() {
  hub_py 'len(reqs)'
}

# hub_saved_login TOKEN LOGIN: points VORB_CONFIG_DIR at $work/config and saves a login for $HUB
# there, as a finished sign-in would have.
hub_saved_login() {
  export VORB_CONFIG_DIR="$work/config"
  mkdir -p "$VORB_CONFIG_DIR"
  printf '{"hubs":{"%s":{"token":"%s","login":"%s"}}}' "$HUB" "$1" "$2" >"$VORB_CONFIG_DIR/credentials.json"
}
