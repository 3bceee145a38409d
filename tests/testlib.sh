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

# standin_demo: runs Quarto's stand-in, keeps temporary files in the scratch directory, and copies
# the demo project to $work/demo.
standin_demo() {
  export QUARTO_PATH="$VORB_SOURCE_DIR/tools/quarto/quarto"
  export TMPDIR="$work/tmp"
  mkdir -p "$TMPDIR"
  copy_project "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
}

# browser_checks SCRIPT SHOTS_DIR WHAT ARG...: runs tests/SCRIPT (a browser test) in node with ARGs,
# with --shots SHOTS_DIR first when that is not empty, as one check that fails with WHAT unless all
# of the script's checks passed.
browser_checks() {
  local script=$1 dir=$2 what=$3
  shift 3
  checks=$((checks + 1))
  local shots=()
  [ -n "$dir" ] && shots=(--shots "$dir")
  HOME="$work" node "$VORB_SOURCE_DIR/tests/$script" "${shots[@]}" "$@" || fail "$what"
}

# need_node_modules NAME...: ends the test as failed unless scripts/setup installed each npm package.
need_node_modules() {
  for m in "$@"; do
    [ -d "$VORB_SOURCE_DIR/node_modules/$m" ] || { echo "FAIL: run scripts/setup ($m)"; exit 1; }
  done
}

# start_preview PROJECT [ARGS...]: starts `vorb preview PROJECT --port 0 ARGS` in the background
# (its stderr in $work/preview.err), waits for its "serving" line and sets $pid and $base
# (http://127.0.0.1:PORT). The exit trap stops it.
start_preview() {
  "$VORB" preview "$1" --port 0 "${@:2}" 2>"$work/preview.err" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 1 900); do grep -q "serving" "$work/preview.err" && break; sleep 0.1; done
  base=$(grep -o 'http://[0-9.:]*' "$work/preview.err" | head -1)
  [ -n "$base" ] || fail "no serving line: $(cat "$work/preview.err")"
}

# browse_preview WHAT SCRIPT ARGS...: runs the node script SCRIPT (in tests/) with ARGS against the
# preview of start_preview, failing with WHAT and the preview's last lines when it fails; then
# stops the preview with Ctrl-C, which must end it with status 0.
browse_preview() {
  local what=$1 script=$2
  shift 2
  checks=$((checks + 1))
  HOME="$work" node "$VORB_SOURCE_DIR/tests/$script" "$@" ||
    fail "$what (preview log: $(tail -5 "$work/preview.err"))"
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  expect_rc 0 "Ctrl-C"
}

# Prints the closing line and exits with the right status.
finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# wait_for FILE TEXT SECONDS: true once FILE holds TEXT, false after SECONDS.
wait_for() {
  for _ in $(seq 1 $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# wait_count FILE PATTERN N SECONDS: true once N lines of FILE match PATTERN (a basic regular
# expression), false after SECONDS.
wait_count() {
  for _ in $(seq 1 $(($4 * 10))); do
    [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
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
  # runs, which on a busy machine can be a while after kill returns: wait up to 30 s.
  local p alive
  for _ in $(seq 600); do
    alive=""
    for p in "$@"; do gone "$p" || alive=1; done
    [ -z "$alive" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_for_file() {  # wait_for_file PATH: true once it exists, false after 120 s
  for _ in $(seq 2400); do [ -e "$1" ] && return 0; sleep 0.05; done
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

# quick_quarto PATH: writes a stand-in for Quarto at PATH that renders in no time, so that a test
# times the program's own work: the page index holding the text of the project's marker.txt, with
# big.bin as an asset when the project has one, and PAGES more pages when the environment asks.
quick_quarto() {
  cat >"$1" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
page() {
  printf '<article class="vorb-article">\n<p>%s</p>%s\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"%s"}</script>\n</article>\n' \
    "$2" "$3" "$VORB_RECORD_KEY" "$1" >"$out/$1.html"
}
link=""
if [ -f big.bin ]; then ln -f big.bin "$out/big.bin"; link='<p><a href="big.bin">data</a></p>'; fi
page index "$(cat marker.txt)" "$link"
i=0
while [ "$i" -lt "${PAGES:-0}" ]; do i=$((i + 1)); page "p$i" "page $i" ""; done
echo "[1/1] index.qmd" >&2
SH
  chmod +x "$1"
}

# marker_project DIR [SLUG]: a project of one page whose text is its marker.txt, SLUG (by default
# the folder's name) at first, with the extension in place; for quick_quarto.
marker_project() {
  local slug=${2:-$(basename "$1")}
  mkdir -p "$1"
  printf 'project:\n  type: website\n' >"$1/_quarto.yml"
  printf '[project]\nslug = "%s"\ntitle = "%s"\n' "$slug" "$slug" >"$1/vorb.toml"
  printf -- '---\ntitle: Index\n---\n' >"$1/index.qmd"
  echo "$slug" >"$1/marker.txt"
  "$VORB" sync-extension "$1" 2>/dev/null || fail "sync-extension $1"
}

# pair_of OUT CONTEXT: prints the text of the index page of the build in OUT/build, and fails
# unless that is one whole build and the package beside it holds the same files, byte for byte.
pair_of() {
  checks=$((checks + 1))
  local unpacked="$work/unpacked"
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  if ! tar --zstd -xf "$1/build.tar.zst" -C "$unpacked" 2>"$work/tar.err"; then
    fail "$2: the package does not unpack: $(cat "$work/tar.err")"
  elif ! diff -r "$1/build" "$unpacked" >/dev/null; then
    fail "$2: the folder and the package come from two builds: $(head -c 200 "$1/build/pages/index.html") and $(head -c 200 "$unpacked/pages/index.html")"
  fi
  whole_build "$1/build" "$2"
  sed -n 's/^<p>\([^<]*\)<\/p>.*$/\1/p' "$1/build/pages/index.html"
}

# nothing_beside OUT CONTEXT: fails unless OUT holds the build, its package and the locks only.
nothing_beside() {
  checks=$((checks + 1))
  local left
  left=$(ls -A "$1" | grep -vx -e build -e build.tar.zst -e .build.lock -e lock)
  [ -z "$left" ] || fail "$2: left beside the build: $left"
}

# have_strace: whether strace can trace here (a container may forbid ptrace).
have_strace() { command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; }

# held_build CALLS PATH SECONDS ARGS...: starts `vorb build ARGS...` under strace, its main thread
# held SECONDS at the first of the system calls CALLS that names PATH, and returns once it is held
# there (strace writes the call's line as the hold begins). Only the main thread waits: the
# program's signal watcher runs on. Sets $tracer (strace's pid, which ends with the build's
# status) and $held (the build's pid); the build's stderr goes to $work/held.err. A hold cannot be
# cut short: a test holds as long as its steps need, with room to spare on a busy machine.
held_build() {
  local calls=$1 path=$2 delay=$(($3 * 1000000))
  shift 3
  rm -f "$work/held.trace"
  # A traced process cannot be traced again by LeakSanitizer's check at exit (sanitizer builds),
  # which would otherwise add its complaint to the build's messages.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -qq -o "$work/held.trace" -e signal=none -e trace="$calls" -P "$path" \
    -e inject="$calls:delay_enter=$delay:when=1" "$VORB" build "$@" >/dev/null 2>"$work/held.err" &
  tracer=$!
  for _ in $(seq 600); do [ -s "$work/held.trace" ] && break; sleep 0.05; done
  held=$(awk '{print $1}' "/proc/$tracer/task/$tracer/children" 2>/dev/null)
  checks=$((checks + 1))
  [ -s "$work/held.trace" ] || fail "the build was never held at $calls on $path: $(cat "$work/held.err")"
}
# held_ends: waits for the held build; sets $rc and $err.
held_ends() {
  wait "$tracer"
  rc=$?
  err=$(<"$work/held.err")
}
