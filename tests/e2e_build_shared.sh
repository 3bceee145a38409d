#!/usr/bin/env bash
# An output folder is one build's, whoever builds into it: two projects building into one --out
# never leave the folder of one and the package of the other; a package that is not the folder's
# is refused like a foreign folder; a run is judged alive by the lock it holds, not by its process
# id, so a build in another pid namespace sharing the folder and TMPDIR leaves a live build's files
# alone, and leftovers named after a reused id go; a file written into the folder at the last
# moment is kept. strace holds a build at a chosen system call; `unshare` gives a second pid
# namespace. ROUNDS sets the number of unheld rounds of two projects into one folder (10).
source "$(dirname "$0")/testlib.sh"

rounds=${ROUNDS:-10}
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
quick_quarto "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"
for name in one two three; do marker_project "$work/$name"; done
D="$work/D"

if ! have_strace; then
  echo "skipped: no usable strace here, and every case holds a build at a chosen call"
  finish
  exit
fi

# --- Two projects into one folder ---
run build "$work/one" --out "$D"
expect_rc 0 "first build into D"
# `two` is held just before it puts its pair in place; `three` comes meanwhile, waits for the
# folder's lock, says who holds it, and leaves the folder alone.
held_build link "$D/build.tar.zst" 12 "$work/two" --out "$D"
run build "$work/three" --out "$D"
expect_rc 1 "a second build into a held folder"
expect_eq "$err" "error: another vorb command is building into $D (pid $held)
  run this command again once that one has finished, or stop it first" "it says who builds and what to do"
# The folder as it stands during the hold, copied at once and judged once the hold is over, so
# that the hold need only outlast `three`'s wait and the copy.
cp -a "$D" "$work/D-held"
kill -0 "$tracer" 2>/dev/null || fail "the hold of two ended before its folder was copied"
held_ends
expect_eq "$(pair_of "$work/D-held" "while two is held")" "one" "the previous pair while two is held"
expect_rc 0 "the held build"
expect_eq "$(pair_of "$D" "after two")" "two" "two's pair"
nothing_beside "$D" "after two"
# Held 2 s at its folder exchange, with the other project's build started meanwhile: whichever
# ends last, the folder and the package are one build's.
held_build renameat2 "$D/build" 2 "$work/one" --out "$D"
run build "$work/three" --out "$D"
three_rc=$rc
three_err=$(grep "^error:" <<<"$err")
held_ends
expect_rc 0 "one, held at its exchange"
if [ "$three_rc" -eq 0 ]; then
  expect_eq "$(pair_of "$D" "three after one")" "three" "three waited and built last"
else
  expect_eq "$three_err" "error: another vorb command is building into $D (pid $held)" "three says who builds"
  expect_eq "$(pair_of "$D" "one alone")" "one" "one's pair"
fi
# Unheld rounds: both start together.
for round in $(seq "$rounds"); do
  "$VORB" build "$work/one" --out "$D" >/dev/null 2>"$work/err1" &
  a=$!
  "$VORB" build "$work/three" --out "$D" >/dev/null 2>"$work/err3" &
  b=$!
  wait $a
  rc_a=$?
  wait $b
  rc_b=$?
  for run in "$rc_a $b $work/err1" "$rc_b $a $work/err3"; do
    read -r rc other errfile <<<"$run"
    checks=$((checks + 1))
    if [ "$rc" -ne 0 ] &&
      [ "$(<"$errfile")" != "error: another vorb command is building into $D (pid $other)
  run this command again once that one has finished, or stop it first" ]; then
      fail "round $round: a build failed with status $rc: $(cat "$errfile")"
    fi
  done
  pair_of "$D" "round $round" >/dev/null
  nothing_beside "$D" "round $round"
done

# --- A package that is not the folder's ---
# A user's own file named build.tar.zst in a folder without build/ is refused, before anything
# is written there.
mkdir -p "$work/U"
echo "my own archive" >"$work/U/build.tar.zst"
run build "$work/one" --out "$work/U"
expect_rc 1 "a user's build.tar.zst"
expect_eq "$err" "error: $work/U/build.tar.zst is not the package of the build beside it; remove it or choose another --out" \
  "the package's refusal"
expect_eq "$(ls -A "$work/U")" "build.tar.zst" "nothing written beside it"
expect_eq "$(<"$work/U/build.tar.zst")" "my own archive" "the file kept"
# A folder and a package of two builds (as two projects left them before there was a lock).
run build "$work/two" --out "$work/M2"
run build "$work/one" --out "$work/M"
cp "$work/M2/build.tar.zst" "$work/M/build.tar.zst"
run build "$work/one" --out "$work/M"
expect_rc 1 "a package of another build"
expect_contains "$err" "M/build.tar.zst is not the package of the build beside it" "refused"

# --- A file written into the folder at the last moment ---
# Held after its last look at D/build, just before its pair is put in place: a file the user
# writes there now is kept, with the previous pair, and the build is refused.
run build "$work/one" --out "$D"
held_build link "$D/build.tar.zst" 2 "$work/two" --out "$D"
echo "mine" >"$D/build/notes.txt"
held_ends
expect_rc 1 "a file written at the last moment"
expect_eq "$(tail -n 1 <<<"$err")" \
  "error: $D/build holds files that vorb did not write; remove it or choose another --out" \
  "a file written at the last moment: the folder's refusal"
expect_eq "$(<"$D/build/notes.txt")" "mine" "the file kept"
rm "$D/build/notes.txt"
expect_eq "$(pair_of "$D" "after the refusal")" "one" "the previous pair"
nothing_beside "$D" "after the refusal"

# --- Runs judged by their lock ---
if ! unshare -rpf --mount-proc true 2>/dev/null; then
  echo "note: no second pid namespace here (unshare -rpf --mount-proc fails), so the cases of a build in another one are not tried"
else
  # `two` is held with its staged folder, temporary package and work folder in place. In a pid
  # namespace of their own (where its pid means nothing, or another process), a check of another
  # project sharing TMPDIR and a build into the same folder leave them alone.
  held_build link "$D/build.tar.zst" 15 "$work/two" --out "$D"
  mine=$(ls -A "$D" "$TMPDIR" | grep -e "vorb-$held\$" | sort)
  unshare -rpf --mount-proc "$VORB" check "$work/three" >/dev/null 2>"$work/ns.err"
  expect_eq "$(tail -n 1 "$work/ns.err")" "✓ 1 pages, 0 errors, 0 warnings" "a check in another namespace"
  unshare -rpf --mount-proc "$VORB" build "$work/three" --out "$D" >/dev/null 2>"$work/ns.err"
  expect_contains "$(<"$work/ns.err")" "error: another vorb command is building into $D" \
    "a build into the folder from another namespace waits for the lock"
  expect_eq "$(ls -A "$D" "$TMPDIR" | grep -e "vorb-$held\$" | sort)" "$mine" "the held build's files stay"
  held_ends
  expect_rc 0 "the held build, after the other namespace's runs"
  expect_eq "$(pair_of "$D" "after the other namespace")" "two" "its pair"
  nothing_beside "$D" "after the other namespace"
fi
# A build killed between putting its package and its folder in place leaves a split pair and its
# record. Renamed after a process that runs (as when its id is reused), the leftovers still go:
# the next command that holds the folder's lock (`check`, for the project's .vorb) finishes the
# pair. So does a work folder named after a live process whose lock no run holds; one without a
# lock file (an older vorb's run, which holds none) stays while the process it names runs.
run build "$work/one"
echo "killed" >"$work/one/marker.txt"
(strace -qq -o /dev/null -e signal=none -e trace=renameat2 -P "$work/one/.vorb/build" \
  -e inject=renameat2:signal=KILL "$VORB" build "$work/one" >/dev/null 2>&1)
sleep 300 &
alive=$!
for left in "$work/one/.vorb"/.build*.vorb-*; do mv "$left" "${left%.vorb-*}.vorb-$alive"; done
mkdir -p "$TMPDIR/.tmpReUsEd.vorb-$alive/src" "$TMPDIR/.tmpOlDvB0.vorb-$alive/src"
: >"$TMPDIR/.tmpReUsEd.vorb-$alive/lock"
run check "$work/one"
expect_rc 0 "check after the kill"
expect_eq "$(pair_of "$work/one/.vorb" "the split pair, finished")" "killed" "the killed build's pair"
nothing_beside "$work/one/.vorb" "the split pair, finished"
[ ! -e "$TMPDIR/.tmpReUsEd.vorb-$alive" ] || fail "a work folder named after a live process kept"
[ -e "$TMPDIR/.tmpOlDvB0.vorb-$alive" ] || fail "an older run's work folder went while its process runs"
kill "$alive"
wait "$alive" 2>/dev/null
run check "$work/one"
[ ! -e "$TMPDIR/.tmpOlDvB0.vorb-$alive" ] || fail "an older run's work folder kept after its process ended"
echo "one" >"$work/one/marker.txt"
no_work_dirs "after every case"

finish
