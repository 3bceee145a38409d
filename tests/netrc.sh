# Shell helpers for end-to-end scripts that check a netrc as python3's netrc module reads it (the
# reader MLflow's client uses). Source after tests/testlib.sh.

# netrc_reading: Python that defines reading(path), what python3's netrc module reads from the
# file at path, as a dict (or {"error": ...}); shared by the two helpers below.
netrc_reading='
import json, netrc, sys
def reading(path):
    try:
        n = netrc.netrc(path)
        return {"hosts": n.hosts, "macros": n.macros}
    except (netrc.NetrcParseError, OSError) as e:
        return {"error": str(e)}
'
# py_reading FILE: what python3's netrc module reads from FILE, as JSON (or the error it gives).
py_reading() {
  /usr/bin/python3 -c "$netrc_reading
print(json.dumps(reading(sys.argv[1]), sort_keys=True))" "$1"
}
# expect_entries_kept BEFORE FILE WHAT: python3 reads FILE, and every entry and macro of the
# reading BEFORE is still there, unchanged.
expect_entries_kept() {
  checks=$((checks + 1))
  local verdict
  verdict=$(/usr/bin/python3 -c "$netrc_reading
before, after = json.loads(sys.argv[1]), json.loads(json.dumps(reading(sys.argv[2])))
if 'error' in after:
    print('python3 can\'t read it: ' + after['error'])
else:
    lost = [h for h, v in before.get('hosts', {}).items() if after['hosts'].get(h) != v]
    if lost or after['macros'] != before.get('macros', {}):
        print('lost or changed: %s, macros %s -> %s' % (lost, before.get('macros'), after['macros']))
" "$1" "$2")
  [ -z "$verdict" ] || fail "$3: $verdict"
}
