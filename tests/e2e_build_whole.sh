#!/usr/bin/env bash
# A build is never half-done: two builds of one project run one after the other (or the second
# says who is building), a build killed at any moment leaves the previous unpacked build whole and
# no Quarto or pandoc behind, and the next build removes what the killed ones left in $TMPDIR.
# TRIES and KILLS set the number of rounds (20 and 5 by default).
source "$(dirname "$0")/testlib.sh"

tries=${TRIES:-20}
kills=${KILLS:-5}
standin="$VORB_SOURCE_DIR/tools/quarto/quarto"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"

# A fake Quarto rendering 30 pages and a data file, FAKE_DELAY seconds per page, each spent in a
# child of its own. It records its own pid and each child's, with their start times, in
# $work/pids (see all_gone) and, as Quarto must, passes a SIGTERM on to its running child.
cat >"$work/bin/quarto" <<SH
#!/bin/bash
if [ "\$1" = "--version" ]; then echo 1.8.26; exit 0; fi
while [ \$# -gt 0 ]; do [ "\$1" = "--output-dir" ] && out="\$2"; shift; done
trap '[ -n "\$kid" ] && kill \$kid 2>/dev/null; exit 143' TERM
note() {  # note PID: its pid and start time (field 22 of its stat), unless it is gone already
  local stat
  read -r -a stat <"/proc/\$1/stat" && echo "\$1 \${stat[21]}" >>"$work/pids"
} 2>/dev/null
note \$\$
mkdir -p "\$out"
cp blob.bin "\$out/blob.bin"
for ((n = 1; n <= 30; n++)); do
  printf -v i '%02d' \$n
  echo "[\$i/30] p\$i.qmd" >&2
  if [ "\${FAKE_DELAY:-0}" != 0 ]; then
    sleep "\$FAKE_DELAY" & kid=\$!
    note \$kid
    wait \$kid
    kid=  # its pid is free again, for any process
  fi
  printf '<article class="vorb-article">\n<p>page %s <a href="blob.bin">data</a></p>\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"P%s"}</script>\n</article>\n' "\$i" "\$VORB_RECORD_KEY" "\$i" >"\$out/p\$i.html"
done
SH
chmod +x "$work/bin/quarto"
fake="$work/bin/quarto"

mkdir -p "$work/p"
printf 'project:\n  type: website\n' >"$work/p/_quarto.yml"
printf '[project]\nslug = "whole"\ntitle = "Whole"\n' >"$work/p/vorb.toml"
for i in $(seq -w 1 30); do printf -- '---\ntitle: P%s\n---\n' "$i" >"$work/p/p$i.qmd"; done
head -c 100000 /dev/urandom >"$work/p/blob.bin"
"$VORB" sync-extension "$work/p" 2>/dev/null || fail "sync-extension"

# both_builds QUARTO PROJECT CONTEXT: starts two builds together; each succeeds or says that the
# other one is building.
both_builds() {
  QUARTO_PATH="$1" "$VORB" build "$2" >/dev/null 2>"$work/err1" &
  local a=$!
  QUARTO_PATH="$1" "$VORB" build "$2" >/dev/null 2>"$work/err2" &
  local b=$!
  wait $a; local rc_a=$?
  wait $b; local rc_b=$?
  for run in "$rc_a $b $work/err1" "$rc_b $a $work/err2"; do
    read -r rc other errfile <<<"$run"
    checks=$((checks + 1))
    if [ "$rc" -ne 0 ] &&
       [ "$(grep "^error:" "$errfile")" != "error: another vorb command is building this project (pid $other)" ]; then
      fail "$3: a build failed with status $rc: $(cat "$errfile")"
    fi
  done
  whole_build "$2/.vorb/build" "$3"
}

# all_gone CONTEXT: no process that the fake Quarto of a killed build started (since $work/pids
# was last emptied) is alive. A process is told apart from a later one that got its pid by its
# start time: pids are reused, soon on a busy machine. The processes get SIGTERM as the build
# dies and end at once; the wait is a guard for a busy machine, shorter than they would run.
all_gone() {
  local pid start stat left
  for _ in $(seq 300); do
    left=""
    while read -r pid start; do
      read -r -a stat 2>/dev/null <"/proc/$pid/stat" || continue
      [ "${stat[21]}" = "$start" ] && [ "${stat[2]}" != Z ] && left="$left $pid"
    done <"$work/pids"
    [ -z "$left" ] && break
    sleep 0.05
  done
  checks=$((checks + 1))
  [ -z "$left" ] || fail "$1: processes of the killed build still run:$left"
}

# --- Two builds started together ---
for try in $(seq "$tries"); do both_builds "$fake" "$work/p" "try $try"; done
copy_project "$VORB_SOURCE_DIR/examples/demo" "$work/demo"
for try in 1 2; do both_builds "$standin" "$work/demo" "stand-in try $try"; done
no_work_dirs "builds side by side"

# A preview building longer than others wait (its first page takes until it is killed): a build
# and a check fail naming it.
: >"$work/pids"
FAKE_DELAY=300 QUARTO_PATH="$fake" "$VORB" preview "$work/p" --port 0 --no-watch >/dev/null 2>&1 &
holder=$!
# The preview holds the lock from before its renderer starts.
for _ in $(seq 600); do [ -s "$work/pids" ] && break; sleep 0.05; done
QUARTO_PATH="$fake" "$VORB" check "$work/p" >/dev/null 2>"$work/check-err" &
check=$!
QUARTO_PATH="$fake" run build "$work/p"
wait $check
checked=$?
expect_rc 1 "a build while the preview builds"
expect_eq "$err" "error: another vorb command is building this project (pid $holder)
  run this command again once that one has finished, or stop it first" "busy line and what to do"
checks=$((checks + 1))
[ "$checked" -eq 1 ] || fail "a check while the preview builds: exit status $checked"
expect_eq "$(<"$work/check-err")" "error: another vorb command is building this project (pid $holder)
  run this command again once that one has finished, or stop it first" "a check waits too"
kill -KILL $holder 2>/dev/null
wait $holder 2>/dev/null
all_gone "the killed preview"
# The lock of a killed command never blocks.
QUARTO_PATH="$fake" run build "$work/p"
expect_rc 0 "build after the holder was killed"

# --- Killed at a random moment ---
head -c 3000000 /dev/urandom >"$work/p/blob.bin"  # so that copying and packing take a while
for round in $(seq "$kills"); do
  : >"$work/pids"
  delay=$(awk -v s="$RANDOM" 'BEGIN { srand(s); printf "%.2f", rand() * 1.5 }')
  FAKE_DELAY=0.01 QUARTO_PATH="$fake" "$VORB" build "$work/p" >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  all_gone "kill $round after ${delay}s"
  whole_build "$work/p/.vorb/build" "kill $round after ${delay}s"
done
# The stand-in and its pandoc go too, and the stand-in's folder with them.
for round in 1 2; do
  QUARTO_PATH="$standin" "$VORB" build "$work/demo" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 3000); do pgrep -f -P $pid quarto >/dev/null && break; sleep 0.01; done
  sleep 0.$((RANDOM % 3))
  kill -KILL $pid
  wait $pid 2>/dev/null
  for _ in $(seq 600); do
    left=$(for p in /proc/[0-9]*; do
      [[ "$(readlink "$p/cwd" 2>/dev/null)" == "$TMPDIR"/* ]] && ! gone "${p#/proc/}" && echo "${p#/proc/}"
    done)
    [ -z "$left" ] && break
    sleep 0.05
  done
  checks=$((checks + 1))
  [ -z "$left" ] || fail "stand-in kill $round: still running: $(ps -o pid,args -p $left 2>/dev/null)"
  whole_build "$work/demo/.vorb/build" "stand-in kill $round"
done
checks=$((checks + 1))
[ -z "$(find "$TMPDIR" -maxdepth 1 -name 'quarto-standin-*')" ] || fail "the stand-in left its folder"

# The next builds remove what the killed ones left: work directories, temporary packages and
# unpacked builds.
FAKE_DELAY=0 QUARTO_PATH="$fake" run build "$work/p"
expect_rc 0 "build after the kills"
QUARTO_PATH="$standin" run build "$work/demo"
expect_rc 0 "stand-in build after the kills"
no_work_dirs "after the kills"
checks=$((checks + 1))
[ -z "$(find "$TMPDIR" -maxdepth 1 -name 'vorb-preview-*')" ] || fail "the killed preview's directory stays"
checks=$((checks + 1))
left=$(find "$work/p/.vorb" "$work/demo/.vorb" -maxdepth 1 -name '.*vorb-*')
[ -z "$left" ] || fail "left beside the build: $left"
whole_build "$work/p/.vorb/build" "after the kills"

finish
