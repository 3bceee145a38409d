# Shared helpers of the end-to-end scripts: source it, then call `run`, the `expect_*` checks and
# finally `finish`. Needs VORB (the built program).
set -uo pipefail

: "${VORB:?path of the built vorb}"
: "${VORB_SOURCE_DIR:?path of the source tree}"
export NO_COLOR=1
unset VORB_HUB_URL VORB_TOKEN VORB_GIT_SHA VORB_IMAGE_DIGEST VORB_MATH QUARTO_PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run ARGS...: runs vorb, keeping its status in $rc, its streams in $out and $err.
run() {
  "$VORB" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  out=$(<"$work/out")
  err=$(<"$work/err")
}

expect_rc() {  # expect_rc WANT DESCRIPTION
  checks=$((checks + 1))
  [ "$rc" -eq "$1" ] || fail "$2: exit status $rc, expected $1 (stderr: ${err:0:600})"
}
expect_contains() {  # expect_contains TEXT NEEDLE DESCRIPTION
  checks=$((checks + 1))
  [[ "$1" == *"$2"* ]] || fail "$3: missing '$2' in: ${1:0:600}"
}
expect_lacks() {
  checks=$((checks + 1))
  [[ "$1" != *"$2"* ]] || fail "$3: unexpected '$2'"
}
expect_eq() {  # expect_eq ACTUAL EXPECTED DESCRIPTION
  checks=$((checks + 1))
  [ "$1" == "$2" ] || fail "$3: got '$1', expected '$2'"
}

# copy_project SRC DEST: copies a fixture project's own files, leaving out what a build or a preview
# of it wrote there (.vorb/, .quarto/, _site/), so a test sees the same project in any checkout.
copy_project() {
  mkdir -p "$2"
  tar -C "$1" --exclude=./.vorb --exclude=./.quarto --exclude=./_site -cf - . | tar -C "$2" -xf -
}

# start_preview PROJECT: starts `vorb preview PROJECT --port 0` in the background (its stderr in
# $work/preview.err), waits for its "serving" line and sets $pid and $base (http://127.0.0.1:PORT).
# The exit trap stops it.
start_preview() {
  "$VORB" preview "$1" --port 0 2>"$work/preview.err" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 1 900); do grep -q "serving" "$work/preview.err" && break; sleep 0.1; done
  base=$(grep -o 'http://[0-9.:]*' "$work/preview.err" | head -1)
  [ -n "$base" ] || fail "no serving line: $(cat "$work/preview.err")"
}

# Prints the closing line and exits with the right status.
finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# no_work_dirs CONTEXT: fails when a command left a `.tmp*` work directory in $TMPDIR.
no_work_dirs() {
  checks=$((checks + 1))
  local left
  left=$(find "$TMPDIR" -maxdepth 1 -name '.tmp*' | head -1)
  [ -z "$left" ] || fail "$1: work directory left behind: $left"
}

gone() {  # gone PID: no such process, or one that has ended and waits to be reaped
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}
ended() {  # ended PID...: true once every PID is gone. A signal takes effect when its process next
  # runs, which on a busy machine can be a while after kill returns: wait up to 5 s.
  local p alive
  for _ in $(seq 100); do
    alive=""
    for p in "$@"; do gone "$p" || alive=1; done
    [ -z "$alive" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_for_file() {  # wait_for_file PATH: true once it exists, false after 15 s
  for _ in $(seq 300); do [ -e "$1" ] && return 0; sleep 0.05; done
  return 1
}

# signal_while_packing OUT SIG ARGS...: starts `vorb build ARGS...` in the background, sends SIG
# once its temporary package appears in OUT (SIGKILL and a failure when it never does), and waits
# for it; sets $pid, $rc and $err.
signal_while_packing() {
  local out=$1 sig=$2
  shift 2
  "$VORB" build "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  if wait_for_file "$out/.build.tar.zst.vorb-$pid"; then
    kill -"$sig" "$pid"
  else
    fail "$sig: no temporary package seen"
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null
  rc=$?
  err=$(<"$work/err")
}

# whole_build DIR CONTEXT: fails unless the unpacked build DIR is one whole build: its manifest
# lists exactly the page files under pages/ and the files under assets/ with their sizes.
whole_build() {
  checks=$((checks + 1))
  local problem
  problem=$(/usr/bin/python3 - "$1" 2>&1 <<'PY'
import json, os, sys
root = sys.argv[1]
def files(sub):
    base = os.path.join(root, sub)
    return {os.path.relpath(os.path.join(d, f), base): os.path.getsize(os.path.join(d, f))
            for d, _, fs in os.walk(base) for f in fs}
try:
    with open(os.path.join(root, "manifest.json"), encoding="utf-8") as f:
        m = json.load(f)
except (OSError, ValueError) as e:
    sys.exit(f"no readable manifest: {e}")
pages, assets = files("pages"), files("assets")
if set(pages) != {p["file"] for p in m["pages"]}:
    sys.exit(f"pages {sorted(pages)} but the manifest lists {[p['file'] for p in m['pages']]}")
if assets != {a["path"]: a["size"] for a in m["assets"]}:
    sys.exit(f"assets {assets} disagree with the manifest")
if sorted(os.listdir(root)) != sorted(["manifest.json"] + [d for d in ("pages", "assets") if os.path.isdir(os.path.join(root, d))]):
    sys.exit(f"unexpected entries: {sorted(os.listdir(root))}")
PY
)
  [ -z "$problem" ] || fail "$2: $1 is not a whole build: $problem"
}
