#!/usr/bin/env bash
# How a run ends, and what the next one makes of it: an interrupt before a build's commit point
# leaves the previous pair (status 130), one after it a finished build (status 0, no error line);
# a renderer that a launcher started and that outlived a killed build is ended by the next run
# before it removes that run's work folder; a file system that refuses the folder exchange still
# gets its pair; the preview says "stopped" only once its work folder is gone, and a second Ctrl-C
# ends it at once, leaving the folder to the next run, unless the folder is gone already. strace
# holds a build at a chosen call.
source "$(dirname "$0")/testlib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
quick_quarto "$work/bin/quarto"
# A launcher, as Quarto's own script is: it starts the renderer proper and waits for it, passing
# no signal on. The renderer ignores SIGTERM (its pid file comes once it does) and writes pages
# until it is killed. With HOLD_ON_TERM set the launcher ignores SIGTERM too, noting its arrival
# in $work/launcher.term, and waits for as long as its renderer runs.
cat >"$work/bin/launcher" <<SH
#!/bin/sh
if [ "\$1" = "--version" ]; then echo 1.8.26; exit 0; fi
while [ \$# -gt 0 ]; do [ "\$1" = "--output-dir" ] && out="\$2"; shift; done
mkdir -p "\$out"
[ -n "\${HOLD_ON_TERM:-}" ] && trap 'echo >"$work/launcher.term"' TERM
sh -c 'trap "" TERM; echo \$\$ >"\$2.tmp"; mv "\$2.tmp" "\$2"
  i=0; while :; do i=\$((i + 1)); echo "<p>\$i</p>" >"\$1/p\$i.html"; sleep 0.05; done' \
  renderer "\$out" "$work/renderer.pid" &
renderer=\$!
while kill -0 \$renderer 2>/dev/null; do wait \$renderer; done
SH
chmod +x "$work/bin/launcher"
export QUARTO_PATH="$work/bin/quarto"

for name in one two; do marker_project "$work/$name"; done
p="$work/one"
D="$p/.vorb"

strace_ok=1
if ! have_strace; then
  strace_ok=
  echo "note: no usable strace here, so the interrupts at chosen calls and the refused exchange are not tried"
fi

# --- Interrupts on either side of the commit point ---
if [ -n "$strace_ok" ]; then
  run build "$p"
  expect_rc 0 "first build"
  # CALL PATH SIGNAL STATUS MARKER: the build is held at CALL while SIGNAL arrives.
  for point in "link $D/build.tar.zst INT 130 one" "link $D/build.tar.zst TERM 143 one" \
    "renameat2 $D/build INT 0 interrupted" "renameat2 $D/build TERM 0 interrupted"; do
    read -r call path sig want marker <<<"$point"
    echo "interrupted" >"$p/marker.txt"
    held_build "$call" "$path" 2 "$p"
    kill -"$sig" "$held"
    wait "$tracer"
    rc=$?
    err=$(<"$work/held.err")
    expect_rc "$want" "$sig at $call"
    if [ "$want" -eq 0 ]; then
      expect_contains "$(tail -n 1 <<<"$err")" "✓ built 1 pages and 0 assets" "$sig at $call: done"
      expect_lacks "$err" "error" "$sig at $call: no error line"
    else
      expect_eq "$(tail -n 1 <<<"$err")" "error: build interrupted" "$sig at $call: interrupted"
      expect_lacks "$err" "✓" "$sig at $call: no ✓ line"
    fi
    expect_eq "$(pair_of "$D" "$sig at $call")" "$marker" "$sig at $call: the pair"
    nothing_beside "$D" "$sig at $call"
    echo "one" >"$p/marker.txt"
    run build "$p"
  done
  no_work_dirs "after the interrupts"

  # --- A file system that refuses the exchange ---
  # The folder steps aside and the new one takes its place, as where RENAME_EXCHANGE is missing.
  echo "two renames" >"$p/marker.txt"
  strace -qq -o /dev/null -e signal=none -e trace=renameat2 -P "$D/build" \
    -e inject=renameat2:error=EINVAL "$VORB" build "$p" >/dev/null 2>"$work/err"
  rc=$?
  expect_rc 0 "exchange refused with EINVAL"
  expect_eq "$(pair_of "$D" "exchange refused")" "two renames" "the pair after two renames"
  nothing_beside "$D" "exchange refused"
  echo "one" >"$p/marker.txt"
fi

# --- A renderer that outlives a killed build ---
# The build is killed outright while its launcher's renderer writes pages. The launcher dies with
# the build; the renderer, in the same process group, goes on writing into the dead run's work
# folder until the next run (a check of another project, sharing TMPDIR) ends the group and
# removes the folder. The build is killed as soon as the renderer runs: a run records how to find
# what its renderer starts before the renderer starts. A process of another group is left alone.
sleep 300 &
bystander=$!
rm -f "$work/renderer.pid"
QUARTO_PATH="$work/bin/launcher" "$VORB" build "$p" >/dev/null 2>&1 &
build=$!
wait_for_file "$work/renderer.pid" || fail "the renderer never started"
renderer=$(<"$work/renderer.pid")
kill -KILL "$build"
wait "$build" 2>/dev/null
checks=$((checks + 1))
sleep 0.5
gone "$renderer" && fail "the renderer did not outlive the killed build, so the case proves nothing"
# Where the first control group version's freezer can be used (as root), the renderer is frozen
# first: the kernel ends it only once it is thawed, as it ends a process on a busy machine, or one
# waiting on a slow disk, only once it runs again. The next run returns only once it is gone,
# however long after its kill that is.
frozen="/sys/fs/cgroup/freezer/vorb-test-$$"
trap '[ -e "$frozen" ] && echo THAWED >"$frozen/freezer.state"; rm -rf "$work"' EXIT
if mkdir "$frozen" 2>/dev/null && echo "$renderer" >"$frozen/cgroup.procs" 2>/dev/null &&
  echo FROZEN >"$frozen/freezer.state" 2>/dev/null; then
  dead=$(find "$TMPDIR" -maxdepth 1 -name '.tmp*')
  "$VORB" check "$work/two" >/dev/null 2>"$work/err" &
  checker=$!
  # sigkill_waits PID: a SIGKILL waits to be taken by process PID.
  sigkill_waits() { (($(awk '/^ShdPnd:/ { print "0x" $2 }' "/proc/$1/status" 2>/dev/null || echo 0) & 0x100)); }
  for _ in $(seq 1200); do sigkill_waits "$renderer" && break; sleep 0.05; done
  checks=$((checks + 1))
  sigkill_waits "$renderer" || fail "the next run did not kill the dead run's renderer"
  # It stays frozen for longer than the next run ever waited for it before it went on.
  sleep 8
  checks=$((checks + 1))
  [ -n "$dead" ] && [ -d "$dead" ] || fail "the next run removed the dead run's folder while its renderer still ran"
  checks=$((checks + 1))
  gone "$checker" && fail "the next run returned while the dead run's renderer still ran"
  echo THAWED >"$frozen/freezer.state"
  wait "$checker"
  rc=$?
  err=$(<"$work/err")
else
  echo "note: no freezer here, so the next run is not tried with a renderer that ends late"
  run check "$work/two"
fi
expect_rc 0 "check after the killed build"
checks=$((checks + 1))
gone "$renderer" || { fail "the dead run's renderer still runs"; kill -KILL "$renderer"; }
# The freezer's group can go once the renderer has left it.
for _ in $(seq 200); do rmdir "$frozen" 2>/dev/null || [ ! -d "$frozen" ] && break; sleep 0.05; done
no_work_dirs "the next run removed the dead run's work folder"
checks=$((checks + 1))
gone "$bystander" && fail "a process of another group was ended"
kill "$bystander"

# --- The preview's stop ---
# preview_of PROJECT: starts `vorb preview PROJECT` and waits for its serving line; sets $pid.
preview_of() {
  "$VORB" preview "$1" --port 0 --no-watch 2>"$work/preview.err" &
  pid=$!
  for _ in $(seq 900); do grep -q "serving" "$work/preview.err" && break; sleep 0.1; done
  checks=$((checks + 1))
  grep -q "serving" "$work/preview.err" || fail "no serving line: $(cat "$work/preview.err")"
}
# "stopped" comes once the work folder is gone: a script that waits for it finds nothing left.
PAGES=400 preview_of "$p"
kill -INT "$pid"
for _ in $(seq 600); do grep -q "stopped" "$work/preview.err" && break; sleep 0.05; done
left=$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*')
expect_eq "$left" "" "the work folder is gone when \"stopped\" is printed"
wait "$pid"
rc=$?
expect_rc 0 "Ctrl-C"
expect_eq "$(tail -n 1 "$work/preview.err")" "  stopped" "the last line"
# A second Ctrl-C once the work folder is gone has nothing left to cut short: the preview ends
# as the first one has it end. strace holds its main thread (alone) between its clean-up and its
# "stopped" line.
if [ -n "$strace_ok" ]; then
  preview_of "$p"
  strace -qq -o "$work/stop.trace" -p "$pid" -e signal=none -e trace=write -P "$work/preview.err" \
    -e inject=write:delay_enter=6000000:when=1 &
  tracer=$!
  for _ in $(seq 600); do [ "$(awk '/^TracerPid:/ {print $2}' "/proc/$pid/status")" != 0 ] && break; sleep 0.05; done
  kill -INT "$pid"
  for _ in $(seq 600); do [ -z "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*')" ] && break; sleep 0.05; done
  expect_eq "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*')" "" "the work folder is gone before \"stopped\""
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  err=$(<"$work/preview.err")
  expect_rc 0 "a second Ctrl-C after the clean-up"
  expect_eq "$(tail -n 1 "$work/preview.err")" "  stopped" "the last line after a late second Ctrl-C"
  wait "$tracer"
fi
# A second Ctrl-C ends it at once, while the first waits for a renderer that ignores SIGTERM; the
# renderer is killed and the work folder left, for the next run to remove. Its launcher ignores
# SIGTERM too, so that the first Ctrl-C waits for as long as the test needs.
rm -f "$work/renderer.pid" "$work/launcher.term"
HOLD_ON_TERM=1 QUARTO_PATH="$work/bin/launcher" "$VORB" preview "$p" --port 0 --no-watch \
  2>"$work/preview.err" &
pid=$!
wait_for_file "$work/renderer.pid" || fail "the preview's renderer never started"
renderer=$(<"$work/renderer.pid")
kill -INT "$pid"
checks=$((checks + 1))
wait_for_file "$work/launcher.term" || fail "the first Ctrl-C did not stop the renderer"
checks=$((checks + 1))
gone "$pid" && fail "the first Ctrl-C did not wait for the renderer, so the case proves nothing"
kill -INT "$pid"
# Without the second Ctrl-C the preview would wait for ever: however long it takes, it ended by it.
for _ in $(seq 600); do gone "$pid" && break; sleep 0.05; done
checks=$((checks + 1))
gone "$pid" || { fail "a second Ctrl-C did not end the preview within 30 s"; kill -KILL "$pid" "$renderer"; }
wait "$pid"
rc=$?
expect_rc 130 "a second Ctrl-C"
expect_eq "$(tail -n 1 "$work/preview.err")" \
  "  stopped without cleaning up; the next vorb command removes the work folder" "its line"
checks=$((checks + 1))
ended "$renderer" || { fail "the renderer outlived the preview"; kill -KILL "$renderer"; }
checks=$((checks + 1))
[ -n "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*')" ] || fail "the work folder was not left"
run check "$work/two"
expect_rc 0 "the next run"
expect_eq "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*')" "" "the next run removed it"

finish
