# Shell helpers around the fake hub, for end-to-end scripts that have sourced tests/testlib.sh.
#
#   hub_start            starts a fake hub in $work/hub; sets HUB (its origin) and HUB_DIR
#   hub_start_other      starts a second one on another port; sets OTHER_HUB and OTHER_HUB_DIR
#   hub_count_other      the number of requests the second one got
#   hub_script JSON      replaces the scripted answers (a JSON list of rules, see README.md)
#   hub_reset            forgets the recorded requests and the script
#   hub_py EXPR          prints the Python expression EXPR evaluated over `reqs`, the list of
#                        recorded requests (dicts, see README.md), with `json` imported
#   hub_count            the number of recorded requests
#   hub_ledger           makes the hub keep its keys and tokens (README.md, "A hub that keeps its keys")
#   hub_live KIND        the live keys of KIND ("mlflow" or "token") that hub made, as a JSON list
#   hub_saved_login T L  saves the login L with token T for $HUB in $work/config (VORB_CONFIG_DIR)
#   hub_small_project D  a one-page project in D for `publish --draft`, built by a fast Quarto
# The hub is stopped when the script exits.

hub_pids=()

# hub_launch DIR: starts a fake hub with its state in DIR and prints its origin once it listens.
hub_launch() {
  mkdir -p "$1"
  /usr/bin/python3 "$VORB_SOURCE_DIR/tests/hub/fake_hub.py" "$1" &
  hub_pids+=($!)
  trap 'kill "${hub_pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 200); do
    [ -s "$1/port" ] && break
    sleep 0.05
  done
  [ -s "$1/port" ] || { echo "the fake hub did not start" >&2; exit 1; }
}

hub_start() {
  HUB_DIR="$work/hub"
  hub_launch "$HUB_DIR"
  HUB="http://127.0.0.1:$(<"$HUB_DIR/port")"
}

# hub_start_other: a second fake hub on another port (OTHER_HUB, OTHER_HUB_DIR), where a hostile
# hub would redirect requests; `hub_count_other` counts what reached it.
hub_start_other() {
  OTHER_HUB_DIR="$work/other-hub"
  hub_launch "$OTHER_HUB_DIR"
  OTHER_HUB="http://127.0.0.1:$(<"$OTHER_HUB_DIR/port")"
}

hub_count_other() {
  if [ -f "$OTHER_HUB_DIR/requests.jsonl" ]; then wc -l <"$OTHER_HUB_DIR/requests.jsonl"; else echo 0; fi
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

hub_ledger() {
  touch "$HUB_DIR/ledger"
}

hub_live() {
  /usr/bin/python3 - "$HUB_DIR/keys.jsonl" "$1" <<'EOF'
import json, os, sys
made, revoked = {}, set()
if os.path.exists(sys.argv[1]):
    for line in open(sys.argv[1]):
        entry = json.loads(line)
        if "made" in entry and entry["kind"] == sys.argv[2]:
            made[entry["made"]] = entry["token"]
        if "revoked" in entry:
            revoked.add(entry["revoked"])
print(json.dumps(sorted(t for i, t in made.items() if i not in revoked)))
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

# hub_small_project DIR: a one-page project in DIR, and a fast stand-in Quarto for it at
# $work/fake/quarto (exported as QUARTO_PATH) that writes one page, logs each run to
# $work/quarto-runs and its environment to $work/quarto-env, and reports an error when
# FAKE_QUARTO_ERROR is set.
hub_small_project() {
  mkdir -p "$work/fake"
  cat >"$work/fake/quarto" <<SH
#!/bin/sh
if [ "\$1" = "--version" ]; then echo 1.8.26; exit 0; fi
echo run >>"$work/quarto-runs"
env >"$work/quarto-env"
out=""
while [ \$# -gt 0 ]; do [ "\$1" = "--output-dir" ] && out="\$2"; shift; done
mkdir -p "\$out"
printf '<article class="vorb-article">\n<p>hi</p>\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"Index"}</script>\n</article>\n' "\$VORB_RECORD_KEY" >"\$out/index.html"
echo "[1/1] index.qmd" >&2
[ -n "\${FAKE_QUARTO_ERROR:-}" ] && echo "ERROR: index broke" >&2
exit 0
SH
  chmod +x "$work/fake/quarto"
  mkdir -p "$1"
  printf 'project:\n  type: website\n' >"$1/_quarto.yml"
  printf '[project]\nslug = "small"\ntitle = "Small"\n' >"$1/vorb.toml"
  printf -- '---\ntitle: Index\n---\n' >"$1/index.qmd"
  "$VORB" sync-extension "$1" 2>/dev/null || fail "sync-extension"
  export QUARTO_PATH="$work/fake/quarto"
}
