#!/usr/bin/env bash
# `vorb preview` end to end through the Quarto stand-in: routes and redirects over HTTP with curl,
# HEAD, the event stream across a good and a failed rebuild, editor noise, a save during the first
# build, a busy port and Ctrl-C.
source "$(dirname "$0")/testlib.sh"

standin_demo
# A page with markup the hub never serves: the preview must sanitise it on every request.
cat >"$work/demo/unsafe.qmd" <<'QMD'
---
title: "Unsafe"
---

Safe words here.

```{=html}
<p onclick="alert('handler')">click</p><script>alert('script')</script>
```
QMD

# A port with the next nine free, found by binding.
port=$(python3 - <<'PY'
import socket
for base in range(20000 + __import__("os").getpid() % 20000, 65000, 13):
    socks = []
    try:
        for p in range(base, base + 10):
            s = socket.socket(); s.bind(("127.0.0.1", p)); socks.append(s)
        print(base); break
    except OSError:
        pass
    finally:
        for s in socks: s.close()
PY
)
# The first port is held by someone else: the preview moves on to the next.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen()
time.sleep(600)' "$port" &
holder=$!

"$VORB" preview "$work/demo" --port "$port" 2>"$work/preview.err" &
pid=$!
cleanup() { kill "$holder" 2>/dev/null; kill "$pid" 2>/dev/null; kill "$events_pid" 2>/dev/null; rm -rf "$work"; }
events_pid=
trap cleanup EXIT

wait_for "$work/preview.err" "serving" 90 || fail "no serving line: $(cat "$work/preview.err")"
base="http://127.0.0.1:$((port + 1))"
expect_contains "$(cat "$work/preview.err")" "  port $port is in use; serving on port $((port + 1)) instead
✓ serving $base/p/demo/" "busy port: says so, and serves on the next one"
expect_contains "$(cat "$work/preview.err")" "watching for changes; Ctrl-C to stop" "watching line"
kill "$holder"

# status URL [curl options]: the status code, with headers in $work/h and the body in $work/b.
status() {
  local url=$1
  shift
  curl -s -o "$work/b" -D "$work/h" -w '%{http_code}' "$@" "$base$url"
}
header() { grep -i "^$1:" "$work/h" | head -1 | cut -d' ' -f2- | tr -d '\r'; }

while read -r url want location; do
  expect_eq "$(status "$url")" "$want" "GET $url"
  expect_eq "$(header location)" "$location" "location of $url"
done <<'CASES'
/ 303 /p/demo/
/p/ 303 /p/demo/
/p/demo 308 /p/demo/
/p/other 308 /p/other/
/p/demo/methods/ 308 /p/demo/methods
/p/demo/methods// 308 /p/demo/methods
/p/demo// 308 /p/demo/
CASES

expect_eq "$(status /p/demo/unsafe)" 200 "article"
expect_eq "$(header content-type)" "text/html; charset=utf-8" "article type"
expect_contains "$(header content-security-policy)" "default-src 'self'; script-src 'self';" "article policy"
body=$(cat "$work/b")
expect_contains "$body" "Safe words here." "article text"
expect_contains "$body" "<!doctype html>" "article is a whole document"
expect_contains "$body" '<script type="module" src="/_vorb/preview/reload.js?build=' "reload script in the page, with the build it shows"
expect_lacks "$body" "alert('script')" "script removed"
expect_lacks "$body" "onclick" "handler removed"

expect_eq "$(status /p/demo/figures/histogram.svg)" 200 "build file"
expect_eq "$(header content-security-policy)" "sandbox" "svg sandboxed"
expect_eq "$(status /p/demo/nothing)" 404 "unknown path"
expect_contains "$(cat "$work/b")" "No page or file" "not-found notice"
expect_eq "$(status /p/other/x)" 404 "other project"
expect_contains "$(cat "$work/b")" "Other projects are not in this preview" "other-project notice"
expect_eq "$(status /search)" 404 "fallback"
expect_contains "$(cat "$work/b")" "Not available in preview" "fallback notice"
expect_eq "$(status / -X POST)" 405 "POST on a GET route"
expect_eq "$(status /_vorb/theme -d 'theme=dark&return=/p/demo/methods')" 303 "theme form"
expect_eq "$(header location)" "/p/demo/methods" "theme form goes back"
expect_eq "$(header set-cookie)" "vorb_theme=dark; Path=/; Max-Age=31536000; SameSite=Lax" "theme cookie"
expect_eq "$(status /_vorb/theme --data-urlencode 'theme=light' --data-urlencode $'return=/p/demo/\tx')" 303 "theme form with a tab"
expect_eq "$(header location)" "/" "a return path with a tab goes home"
expect_eq "$(status /favicon.ico)" 200 "favicon"
expect_eq "$(status /_vorb/preview/reload.js)" 200 "reload script"
expect_contains "$(cat "$work/b")" "// Injected by \`vorb preview\` only" "reload script text"

# HEAD is answered as GET: the same status and headers (that no body follows them is checked on a
# raw connection in e2e_preview_guard.py).
while read -r url want; do
  get_length=$(curl -s -o /dev/null -w '%{size_download}' "$base$url")
  expect_eq "$(status "$url" -I)" "$want" "HEAD $url"
  expect_eq "$(header content-length)" "$get_length" "HEAD $url: the length of GET's body"
done <<'CASES'
/p/demo/methods 200
/p/demo/figures/histogram.svg 200
/_vorb/preview/reload.js 200
/p/demo/methods/ 308
/p/demo/nothing 404
/favicon.ico 200
CASES
expect_eq "$(status /p/demo/methods -I)" 200 "HEAD of a page"
expect_contains "$(header content-security-policy)" "default-src 'self'" "HEAD of a page: its policy"

# Nothing outside the build is reachable, however the path is spelled.
for url in /p/demo/../../../../etc/passwd /p/demo/..%2f..%2f..%2f..%2fetc%2fpasswd \
  /p/demo/%2e%2e/%2e%2e/manifest.json /p/demo/pages%2findex.html /_vorb/theme/..%2f..%2fetc%2fpasswd \
  /p/demo/figures%2f..%2f..%2fmanifest.json; do
  code=$(status "$url" --path-as-is)
  checks=$((checks + 1))
  [[ "$code" == 404 ]] || fail "$url answered $code"
  expect_lacks "$(cat "$work/b")" "root:" "$url stays inside the build"
done

# --- Build events ---
curl -s -N "$base/_vorb/preview/events" >"$work/events" &
events_pid=$!
wait_for "$work/events" "event: ok" 10 || fail "stream does not start with ok: $(cat "$work/events")"
expect_eq "$(head -c 16 "$work/events" | od -An -c | tr -s ' ')" "$(printf 'event: ok\ndata: ' | od -An -c | tr -s ' ')" "first event bytes"

echo "Fresh words." >>"$work/demo/methods/sampling.qmd"
wait_for "$work/events" "event: reload" 90 || fail "no reload after a save: $(cat "$work/events")"
expect_eq "$(grep '^event:' "$work/events" | tr '\n' ' ')" "event: ok event: build event: building event: reload event: build " "building, then reload"
expect_eq "$(grep -c 'changed:' "$work/preview.err")" 1 "one changed line"
expect_contains "$(cat "$work/preview.err")" "  changed: methods/sampling.qmd" "changed line names the file"
status /p/demo/methods/sampling >/dev/null
expect_contains "$(cat "$work/b")" "Fresh words." "the rebuilt page is served"

# Editor noise: nothing at all. A save follows it, and what the preview does next is that save's
# build alone: one more build, whose line names the save.
echo x >"$work/demo/4913"
echo x >"$work/demo/x~"
echo "More words." >>"$work/demo/methods/sampling.qmd"
wait_count "$work/events" "^event: build$" 3 90 || fail "no build after the save behind the noise"
expect_eq "$(grep '^event:' "$work/events" | tail -n +6 | tr '\n' ' ')" "event: building event: reload event: build " \
  "editor noise sends nothing"
expect_eq "$(grep 'changed:' "$work/preview.err" | tail -n +2)" "  changed: methods/sampling.qmd" \
  "editor noise prints nothing"

# A failing build keeps the last good one, and runs once for one save: what the build itself
# writes in the project (its lock in .vorb) is no change.
# A save follows, and what the preview does next is that save's build alone (what changed since
# the last good build, the settings with it).
printf '[project\n' >"$work/demo/vorb.toml"
wait_for "$work/events" "event: build-error" 90 || fail "no build-error: $(cat "$work/events")"
echo "Words after the error." >>"$work/demo/methods/sampling.qmd"
wait_count "$work/events" "^event: build-error" 2 90 || fail "no build after the save behind the error"
expect_eq "$(grep 'changed:' "$work/preview.err" | tail -n +3)" "  changed: vorb.toml
  changed: methods/sampling.qmd, vorb.toml" "one broken save, one changed line"
expect_eq "$(grep '^event:' "$work/events" | tail -n +9 | tr '\n' ' ')" \
  "event: building event: build-error event: building event: build-error " "one broken save, one build-error"
expect_contains "$(cat "$work/events")" "event: build-error
data: " "build-error event"
expect_contains "$(cat "$work/preview.err")" "error: " "failed build printed"
expect_eq "$(status /p/demo/methods/sampling)" 200 "previous build still served"
expect_contains "$(cat "$work/b")" "Fresh words." "previous build's page"
curl -s -N --max-time 1 "$base/_vorb/preview/events" >"$work/events2"
expect_contains "$(head -1 "$work/events2")" "event: build-error" "new stream starts with the error"

# --- Ctrl-C ---
kill -INT "$pid"
wait "$pid"
rc=$?
expect_eq "$rc" 0 "exit status after Ctrl-C"
expect_eq "$(tail -1 "$work/preview.err")" "  stopped" "stopped line"
expect_eq "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*' | wc -l)" 0 "work directory removed"
wait "$events_pid" 2>/dev/null

# --- A save during the first build is built next ---
# The watcher is set up before the first build: a save during it starts one more build as soon as
# it ends (within 10 s), and that build serves the save. How long it takes to be served is printed.
cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/demo4"
rm -rf "$work/demo4/.vorb"
"$VORB" preview "$work/demo4" --port 0 2>"$work/first.err" &
pid=$!
wait_for "$work/first.err" "[1/3]" 90 || fail "the first build does not start: $(cat "$work/first.err")"
echo "Saved during the first build." >>"$work/demo4/methods/sampling.qmd"
wait_for "$work/first.err" "serving" 90 || fail "no serving line: $(cat "$work/first.err")"
first_end=$(date +%s.%N)
wait_for "$work/first.err" "changed: methods/sampling.qmd" 10
expect_eq "$?" 0 "a save during the first build starts a build within 10 s of its end"
for _ in $(seq 1 900); do
  [ "$(grep -c '✓ built' "$work/first.err")" -ge 2 ] && break
  sleep 0.1
done
first_base=$(grep -o 'http://[0-9.:]*' "$work/first.err" | head -1)
expect_contains "$(curl -s "$first_base/p/demo/methods/sampling")" "Saved during the first build." \
  "a save during the first build is served by the next ($(cat "$work/first.err"))"
awk -v a="$first_end" -v b="$(date +%s.%N)" 'BEGIN { printf "a save during the first build: served %.1f s after it\n", b - a }'
expect_eq "$(grep -c 'changed:' "$work/first.err")" 1 "one save during the first build, one more build"
kill -INT "$pid"
wait "$pid"
expect_eq "$?" 0 "first-build save: stops"
expect_eq "$(tail -1 "$work/first.err")" "  stopped" "first-build save: the stopped line is the last"

# --- Start-up failures ---
run preview "$work/missing"
expect_rc 1 "missing directory"
expect_eq "$err" "error: $work/missing not found: No such file or directory" "missing directory message"
cp -r "$VORB_SOURCE_DIR/examples/demo" "$work/demo3"
for host in localhost ::1; do
  run preview "$work/demo3" --host "$host" --no-watch
  expect_rc 1 "host $host"
  expect_contains "$err" "error: \`$host\` is not an IP address: invalid socket address syntax" "host $host"
done
# Every one of the ten ports taken: the holder looks for ten free ports in a row (other tests
# running beside this one hold ports of their own) and prints the first.
python3 -c '
import random, socket, time
for _ in range(200):
    base, held = random.randrange(20000, 60000), []
    try:
        for p in range(base, base + 10):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # earlier connections may linger
            s.bind(("127.0.0.1", p)); s.listen(); held.append(s)
        break
    except OSError:
        for s in held: s.close()
print("held", base, flush=True)
time.sleep(600)' >"$work/held" &
holder=$!
wait_for "$work/held" "held" 10 || fail "could not hold the ports"
held_port=$(awk '{print $2}' "$work/held")
timeout 120 "$VORB" preview "$work/demo3" --port "$held_port" --no-watch 2>"$work/err"
rc=$?
err=$(<"$work/err")
kill "$holder"
expect_rc 1 "no free port"
expect_contains "$err" "error: no free port: Address already in use" "no free port message"
expect_eq "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*' | wc -l)" 0 "no work directory after failures"

# A folder without _quarto.yml: the error, the serving line, and what the preview waits for; the
# notice is served until a project appears there.
mkdir -p "$work/empty"
"$VORB" preview "$work/empty" --port 0 2>"$work/empty.err" &
pid=$!
wait_for "$work/empty.err" "waiting" 30 || fail "no waiting line: $(cat "$work/empty.err")"
empty_base=$(grep -o 'http://[0-9.:]*' "$work/empty.err" | head -1)
expect_eq "$(cat "$work/empty.err")" "error: $work/empty has no _quarto.yml; run \`vorb init\` to create a project
✓ serving $empty_base/
  watching for changes; Ctrl-C to stop
  waiting for $work/empty/_quarto.yml; the preview builds once it is saved (\`vorb init\` makes one)" \
  "empty folder: the lines printed"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$empty_base/")" 503 "empty folder: the notice is served"
kill -INT "$pid"
wait "$pid"
expect_eq "$?" 0 "empty folder: stops"

# --open hands the address to the system's opener; --no-watch leaves the reload script out.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
PATH="$work/bin:$PATH" VORB_SITE_NAME="Lab Notes" "$VORB" preview "$work/demo3" --port 0 --no-watch --open \
  2>"$work/open.err" &
pid=$!
wait_for "$work/open.err" "serving" 90 || fail "no serving line: $(cat "$work/open.err")"
base=$(grep -o 'http://[0-9.:]*' "$work/open.err" | head -1)
wait_for "$work/opened" "http" 10
expect_eq "$(cat "$work/opened" 2>/dev/null)" "$base/p/demo/" "the opener gets the address alone"
expect_lacks "$(cat "$work/open.err")" "watching" "no watching line with --no-watch"
status /p/demo/methods >/dev/null
expect_lacks "$(cat "$work/b")" "reload.js" "no reload script with --no-watch"
expect_contains "$(cat "$work/b")" "Lab Notes" "site name from VORB_SITE_NAME"
expect_eq "$(status /_vorb/preview/reload.js)" 200 "the script's route still answers"
kill -INT "$pid"
wait "$pid"
expect_eq "$?" 0 "--no-watch preview stops"

finish
