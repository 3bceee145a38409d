#!/usr/bin/env bash
# What a build packs is what it wrote, and the folder it leaves is the folder it packed: a staged
# file written, replaced or given other bytes of the same size while the package is written fails
# the build with a message naming the file, and the previous folder and package stay, with nothing
# left beside them. Ctrl-C (or SIGTERM) 0.05 s into packing a 1 GiB asset ends the build within
# half a second.
# strace holds a build while it packs: its compressor's first write to the temporary package waits
# until the test has changed the staged folder, at a point where the small asset is packed, the
# large one is being read and the manifest and page are still to come.
source "$(dirname "$0")/testlib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/bin"
# A renderer that renders in no time: the page of marker.txt, linking each *.bin of the project,
# copied as its own file (so the build links rather than copies it) and sparse where it has holes.
cat >"$work/bin/quarto" <<'SH'
#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
links=""
for f in *.bin; do
  [ -f "$f" ] || continue
  cp --sparse=always "$f" "$out/$f"
  links="$links<p><a href=\"$f\">$f</a></p>"
done
printf '<article class="vorb-article">\n<p>%s</p>%s\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"index"}</script>\n</article>\n' \
  "$(cat marker.txt)" "$links" "$VORB_RECORD_KEY" >"$out/index.html"
echo "[1/1] index.qmd" >&2
SH
chmod +x "$work/bin/quarto"
export QUARTO_PATH="$work/bin/quarto"

p="$work/p"
D="$p/.vorb"
marker_project "$p"
echo "previous" >"$p/marker.txt"
run build "$p"
expect_rc 0 "the previous build"

# --- A staged file changed while the package is written ---
if have_strace; then
  head -c 3000 /dev/urandom >"$p/a.bin"
  head -c 4000000 /dev/urandom >"$p/big.bin"
  echo "changed" >"$p/marker.txt"
  # WHAT@CHANGE@NAMED: CHANGE runs in the held build's staged folder (the current directory);
  # the build must fail, its message naming NAMED.
  cases=(
    "the packed asset given other bytes@head -c 3000 /dev/urandom | dd of=assets/a.bin conv=notrunc status=none@assets/a.bin was written or replaced"
    "the packed asset written again@cp assets/a.bin $work/a && cat $work/a >assets/a.bin@assets/a.bin was written or replaced"
    "the packed asset replaced@cp assets/a.bin $work/a && mv $work/a assets/a.bin@assets/a.bin was written or replaced"
    "the asset being read given other bytes@head -c 4000000 /dev/urandom | dd of=assets/big.bin conv=notrunc status=none@assets/big.bin"
    "the manifest given other bytes@tr '\"' x <manifest.json >$work/m && cat $work/m >manifest.json@manifest.json has other bytes than the build wrote"
  )
  for c in "${cases[@]}"; do
    IFS='@' read -r what change named <<<"$c"
    # The build stops itself before it runs, so that strace can be told its temporary package.
    sh -c 'kill -STOP $$; exec "$0" build "$1"' "$VORB" "$p" >/dev/null 2>"$work/held.err" &
    pid=$!
    for _ in $(seq 600); do [ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] && break; sleep 0.05; done
    rm -f "$work/held.trace"
    strace -qq -f -o "$work/held.trace" -p "$pid" -e signal=none -e trace=write \
      -P "$D/.build.tar.zst.vorb-$pid" -e inject=write:delay_enter=4000000:when=1 &
    tracer=$!
    for _ in $(seq 600); do [ "$(awk '/^TracerPid:/ {print $2}' "/proc/$pid/status")" != 0 ] && break; sleep 0.05; done
    kill -CONT "$pid"
    for _ in $(seq 1200); do [ -s "$work/held.trace" ] && break; sleep 0.05; done
    checks=$((checks + 1))
    [ -s "$work/held.trace" ] || fail "$what: the build was never held while packing: $(cat "$work/held.err")"
    (cd "$D/.build.vorb-$pid" && eval "$change") || fail "$what: the change failed"
    wait "$pid"
    rc=$?
    wait "$tracer"
    err=$(<"$work/held.err")
    expect_rc 1 "$what"
    expect_contains "$err" "$named" "$what: the message"
    expect_lacks "$err" "✓" "$what: no ✓ line"
    expect_eq "$(pair_of "$D" "$what")" "previous" "$what: the previous pair"
    nothing_beside "$D" "$what"
  done
  run build "$p"
  expect_rc 0 "a build left alone"
  expect_eq "$(pair_of "$D" "a build left alone")" "changed" "a build left alone: its pair"
  rm -f "$p/a.bin" "$p/big.bin"
  echo "previous" >"$p/marker.txt"
  run build "$p"
else
  echo "note: no usable strace here, so no build is changed while it packs"
fi

# --- Ctrl-C in the first moments of packing a large asset ---
# The time from the signal to the end is judged against half a second. Where the machine is
# loaded beyond its cores (its 1-minute load average), a process may wait for a core for longer
# than that whatever it does, so there the wall-clock bound is ten times as generous and the
# processor time the build spent after the signal, which waiting for a core does not add to, is
# held to half a second instead.
truncate -s 1G "$p/big.bin"
echo "interrupted" >"$p/marker.txt"
for sig in INT:130 TERM:143; do
  /usr/bin/python3 - "$VORB" "$p" "$D" "$work/ctrl-c.err" "${sig%:*}" >"$work/ctrl-c" 2>&1 <<'PY'
import os, signal, subprocess, sys, time
vorb, project, out, err, name = sys.argv[1:]
build = subprocess.Popen([vorb, "build", project], stdout=subprocess.DEVNULL, stderr=open(err, "w"))
temp = os.path.join(out, f".build.tar.zst.vorb-{build.pid}")
deadline = time.monotonic() + 600
while not os.path.exists(temp) and build.poll() is None and time.monotonic() < deadline:
    time.sleep(0.002)
if build.poll() is not None or not os.path.exists(temp):
    build.kill()
    sys.exit("no temporary package was seen")
time.sleep(0.05)
ticks = os.sysconf("SC_CLK_TCK")
stat = open(f"/proc/{build.pid}/stat").read().rsplit(")", 1)[1].split()
cpu_before = sum(int(t) for t in stat[11:15]) / ticks  # its own and its reaped children's
start = time.monotonic()
build.send_signal(getattr(signal, "SIG" + name))
_, status, usage = os.wait4(build.pid, 0)
wall = time.monotonic() - start
cpu_after = usage.ru_utime + usage.ru_stime - cpu_before
loaded = os.getloadavg()[0] > os.cpu_count()
bound = 5.0 if loaded else 0.5
print(f"status {os.waitstatus_to_exitcode(status)}")
print(f"signal to exit {wall:.3f} s, {cpu_after:.3f} s of processor time, "
      f"{'loaded' if loaded else 'not loaded'}")
if wall > bound or (loaded and cpu_after > 0.5):
    sys.exit("too slow")
PY
  rc=$?
  result=$(<"$work/ctrl-c")
  err=$(<"$work/ctrl-c.err")
  what="SIG${sig%:*} 0.05 s into packing 1 GiB"
  echo "$what: ${result//$'\n'/; }"
  expect_rc 0 "$what ($result)"
  expect_contains "$result" "status ${sig#*:}" "$what: the status"
  expect_eq "$(tail -n 1 <<<"$err")" "error: build interrupted" "$what: the last line"
  expect_eq "$(pair_of "$D" "$what")" "previous" "$what: the previous pair"
  nothing_beside "$D" "$what"
  no_work_dirs "$what"
done

finish
