#!/usr/bin/env bash
# What a file in a project or a renderer's descendants cost a build is bounded and ends with it: a
# manifest of any size left in the output folder is judged in little memory; a lock file that is a
# second name of a user's file is refused and the file kept; a renderer's descendant that leaves
# its process group (a double fork into a session of its own), ignores SIGTERM and holds the
# renderer's output open neither holds the build nor outlives it: after a finished build, after an
# interrupt, and after a kill of vorb once the next run has started; and neither does a daemon
# that also clears its environment, leaves the working folder and sends its output to the null
# device.
source "$(dirname "$0")/testlib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
quick_quarto "$work/bin/quick"
# The renderer starts an escaper first: a subshell that starts it in a session of its own and
# exits, so it is orphaned; it ignores SIGTERM and keeps the renderer's stdout and stderr open.
# With ESCAPER=daemon it is a daemon instead: it also runs with an empty environment, in /, with
# its output on the null device and no input. HOLD makes the renderer itself wait before it renders.
cat >"$work/bin/quarto" <<SH
#!/bin/sh
if [ "\$1" = "--version" ]; then echo 1.8.26; exit 0; fi
rm -f "$work/escaper.pid"
if [ "\${ESCAPER:-}" = daemon ]; then
  ( setsid env -i /bin/sh -c 'cd /; trap "" TERM; echo \$\$ >"\$1.tmp"; mv "\$1.tmp" "\$1"; exec sleep 300' \
    escaper "$work/escaper.pid" 0<&- >/dev/null 2>&1 & )
else
  ( setsid sh -c 'trap "" TERM; echo \$\$ >"\$1.tmp"; mv "\$1.tmp" "\$1"; exec sleep 300' escaper \
    "$work/escaper.pid" & )
fi
while [ ! -e "$work/escaper.pid" ]; do sleep 0.02; done
[ -n "\${HOLD:-}" ] && sleep "\$HOLD"
exec "$work/bin/quick" "\$@"
SH
chmod +x "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"

for name in one two; do marker_project "$work/$name"; done
p="$work/one"

# escaper_check WHAT: the escaper has ended.
escaper_check() {
  checks=$((checks + 1))
  local escaper
  escaper=$(cat "$work/escaper.pid" 2>/dev/null) || { fail "$1: no escaper started"; return; }
  ended "$escaper" || { fail "$1: the escaper $escaper still runs"; kill -KILL "$escaper"; }
}

# Where a mount namespace of its own can be made (as root), the daemon is also tried with no
# control group file system to be had, as on most machines: vorb then finds it by its parent
# links alone. vorb runs there under its own pid, which the signals below go to.
export REAL_VORB="$VORB"
cat >"$work/bin/vorb-without-cgroups" <<'SH'
#!/bin/sh
exec unshare -m /bin/sh -c '
  grep " - cgroup2 " /proc/self/mountinfo | while read -r _ _ _ _ point _; do umount -l "$point"; done
  exec "$REAL_VORB" "$@"' sh "$@"
SH
chmod +x "$work/bin/vorb-without-cgroups"
kinds="holder daemon"
if unshare -m true 2>/dev/null; then
  kinds="$kinds daemon-without-cgroups"
else
  echo "note: no mount namespace here, so the daemon is not tried without control groups"
fi

for kind in $kinds; do
  export ESCAPER=${kind%-without-cgroups}
  VORB=$REAL_VORB
  [ "$kind" = daemon-without-cgroups ] && VORB="$work/bin/vorb-without-cgroups"
  # --- A finished build ends its renderer's descendants and does not wait on their output ---
  start=$(date +%s)
  run build "$p"
  expect_rc 0 "$kind: build with an escaping descendant"
  checks=$((checks + 1))
  [ $(($(date +%s) - start)) -lt 60 ] || fail "$kind: the build waited on its escaper's output"
  escaper_check "$kind: after the build"

  # --- An interrupt ends them too ---
  for sig in INT TERM; do
    rm -f "$work/escaper.pid"
    HOLD=300 "$VORB" build "$p" >/dev/null 2>"$work/err" &
    pid=$!
    wait_for_file "$work/escaper.pid" || fail "$kind $sig: the escaper never started"
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    expect_rc $((128 + $(kill -l "$sig"))) "$kind: $sig during the render"
    escaper_check "$kind: after $sig"
  done

  # --- A killed vorb leaves them for the next run, which ends them ---
  rm -f "$work/escaper.pid"
  HOLD=300 "$VORB" build "$p" >/dev/null 2>&1 &
  pid=$!
  wait_for_file "$work/escaper.pid" || fail "$kind kill: the escaper never started"
  escaper=$(<"$work/escaper.pid")
  # A run records what it finds of its renderer's tree four times a second: it is killed once its
  # record names the escaper.
  for _ in $(seq 600); do grep -qs "^p $escaper " "$TMPDIR"/.tmp*/groups && break; sleep 0.05; done
  checks=$((checks + 1))
  grep -qs "^p $escaper " "$TMPDIR"/.tmp*/groups || fail "$kind kill: the run never recorded the escaper"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  sleep 0.5
  checks=$((checks + 1))
  gone "$escaper" && fail "$kind: the escaper did not outlive the killed build, so the case proves nothing"
  run check "$work/two"
  expect_rc 0 "$kind: the next run"
  escaper_check "$kind: after a kill and the next run"
  no_work_dirs "$kind: the next run removed the dead run's work folder"
done
unset ESCAPER
VORB=$REAL_VORB

# --- Lock files that are a second name of a user's file ---
run build "$p"
expect_rc 0 "build before the lock cases"
for lock in "$p/.vorb/lock" "$p/.vorb/.build.lock"; do
  echo "the user's notes" >"$work/notes.txt"
  rm -f "$lock"
  ln "$work/notes.txt" "$lock"
  run build "$p"
  expect_rc 1 "hard-linked $lock"
  expect_eq "$err" "error: locking $lock: it has 2 names (hard links); vorb does not write a lock through a file that another name shares: remove it" "hard-linked $lock: message"
  expect_eq "$(cat "$work/notes.txt")" "the user's notes" "hard-linked $lock: the user's file is kept"
  rm -f "$lock"
done

# --- Too few descriptors is reported as such, never as a folder of someone else's ---
run build "$p"
expect_rc 0 "build before the descriptor case"
mkdir -p "$p/.vorb/build/pages/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t"
err=$(ulimit -n 14; "$VORB" build "$p" 2>&1 >/dev/null)
expect_contains "$err" "Too many open files" "a build with 14 descriptors"
expect_contains "$err" "
  vorb may open more files than this shell allows: raise the limit (for example \`ulimit -n 4096\`) and run it again" \
  "a build with 14 descriptors: what to do"
expect_lacks "$err" "did not write" "a build with 14 descriptors"
rm -rf "$p/.vorb/build/pages/a"

# --- The busy message names the holder as the waiter's pid namespace sees it ---
if unshare -Urpf --mount-proc true 2>/dev/null; then
  # busy_line [unshare...]: a second build of $p, in the namespace given, waits for the lock;
  # sets $line to its busy line.
  busy_line() {
    "$@" timeout 8 "$VORB" build "$p" >/dev/null 2>"$work/busy.err"
    line=$(grep -m1 "another vorb command" "$work/busy.err")
  }
  rm -f "$work/escaper.pid"
  HOLD=300 "$VORB" build "$p" >/dev/null 2>&1 &
  holder=$!
  wait_for_file "$work/escaper.pid" || fail "namespaces: the holder never rendered"
  busy_line unshare -Urpf --mount-proc
  expect_eq "$line" "error: another vorb command is building this project (a process in another pid namespace)" \
    "a holder outside the waiter's pid namespace"
  kill -TERM "$holder"
  wait "$holder"
  rm -f "$work/escaper.pid"
  HOLD=300 unshare -Urpf --mount-proc "$VORB" build "$p" >/dev/null 2>&1 &
  outer=$!
  wait_for_file "$work/escaper.pid" || fail "namespaces: the inner holder never rendered"
  holder=$(pgrep -P "$outer" -x vorb)
  busy_line
  expect_eq "$line" "error: another vorb command is building this project (pid $holder)" \
    "a holder inside a pid namespace of its own (pid 1 there)"
  kill -TERM "$holder"
  wait "$outer"
else
  echo "note: no user and pid namespaces here, so the busy message across them is not tried"
fi

# --- A manifest of any size in the output folder is judged in bounded memory ---
# MANIFEST_MB OUT ENTRIES: a manifest listing ENTRIES pages (only the first exists on disk),
# padded to about MB megabytes with one title per page.
manifest_of() {
  /usr/bin/python3 - "$@" <<'PY'
import json, os, sys
out, entries, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(out + "/build/pages", exist_ok=True)
open(out + "/build/pages/p0.html", "w").write("<p>")
pad = "x" * max(0, mb * 1000000 // entries - 60)
with open(out + "/build/manifest.json", "w") as f:
    f.write('{"schema": 1, "project": "one", "pages": [')
    for i in range(entries):
        f.write(('' if i == 0 else ',') + '{"file": "p%d.html", "title": "%s"}' % (i, pad))
    f.write('], "assets": []}')
PY
}
# peak_build OUT: builds $p into OUT; sets rc, err and peak_mb (the build's peak resident memory).
peak_build() {
  /usr/bin/python3 - "$VORB" "$p" "$1" "$work" <<'PY' >"$work/measure"
import resource, subprocess, sys
vorb, project, out, work = sys.argv[1:]
with open(work + "/err", "wb") as err:
    rc = subprocess.run([vorb, "build", project, "--out", out], stdout=subprocess.DEVNULL,
                        stderr=err, timeout=300).returncode
print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)
PY
  read -r rc peak_mb <"$work/measure"
  err=$(<"$work/err")
}
peak_build "$work/plain"
expect_rc 0 "a build into an empty folder"
plain_mb=$peak_mb
# Many small entries, and few with long titles: both ours (what is on disk is listed).
for shape in "many 400000 20" "long 20 20"; do
  read -r name entries mb <<<"$shape"
  manifest_of "$work/$name" "$entries" "$mb"
  peak_build "$work/$name"
  expect_rc 0 "a build over a $mb MB manifest ($name entries)"
  expect_eq "$(ls "$work/$name/build/pages")" "index.html" "$name: the old build was replaced"
  if [ -n "${VORB_SANITIZED:-}" ]; then
    echo "skip: $name: peak memory (a sanitized build holds freed memory back)"
  else
    checks=$((checks + 1))
    [ "$peak_mb" -lt $((plain_mb * 3 + 20)) ] ||
      fail "$name: peak memory $peak_mb MB beside $plain_mb MB for a plain build"
  fi
done
# A title of 3 MB: vorb writes a title of any length, so the folder is its own and is replaced.
/usr/bin/python3 -c '
import sys; sys.stdout.write("{\"schema\": 1, \"project\": \"one\", \"title\": \"" + "x" * 3000000 + "\", \"pages\": [], \"assets\": []}")' \
  >"$work/long.json"
mkdir -p "$work/huge/build"
mv "$work/long.json" "$work/huge/build/manifest.json"
peak_build "$work/huge"
expect_rc 0 "a manifest holding a 3 MB title"
expect_eq "$(ls "$work/huge/build/pages")" "index.html" "a 3 MB title: the old build was replaced"

finish
