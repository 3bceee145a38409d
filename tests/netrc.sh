# Shell helpers for end-to-end scripts that check a netrc as python3's netrc module reads it (the
# reader MLflow's client uses). Source after tests/testlib.sh.

# py_reading FILE: what python3's netrc module reads from FILE, as JSON (or the error it gives).
py_reading() {
  /usr/bin/python3 - "$1" <<'EOF'
import json, netrc, sys
try:
    n = netrc.netrc(sys.argv[1])
    print(json.dumps({"hosts": n.hosts, "macros": n.macros}, sort_keys=True))
except (netrc.NetrcParseError, OSError) as e:
    print(json.dumps({"error": str(e)}))
EOF
}
# expect_entries_kept BEFORE FILE WHAT: python3 reads FILE, and every entry and macro of the
# reading BEFORE is still there, unchanged.
expect_entries_kept() {
  checks=$((checks + 1))
  local verdict
  verdict=$(/usr/bin/python3 - "$1" "$(py_reading "$2")" <<'EOF'
import json, sys
before, after = json.loads(sys.argv[1]), json.loads(sys.argv[2])
if "error" in after:
    print("python3 can't read it: " + after["error"])
else:
    lost = [h for h, v in before.get("hosts", {}).items() if after["hosts"].get(h) != v]
    if lost or after["macros"] != before.get("macros", {}):
        print("lost or changed: %s, macros %s -> %s" % (lost, before.get("macros"), after["macros"]))
EOF
)
  [ -z "$verdict" ] || fail "$3: $verdict"
}
