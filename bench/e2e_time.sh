#!/usr/bin/env bash
# Wall-clock seconds of one end-to-end test script, for comparing a test's cost before and after a
# change: the same command with another program and source tree.
#
#   bench/e2e_time.sh VORB SOURCE_DIR TEST [RUNS]
#
# Runs SOURCE_DIR/tests/TEST.sh (or TEST.py, with python3) RUNS times (default 1) with VORB as the
# program, and prints each run's seconds and status, then the median and range. The test's own output goes to
# $TMPDIR/e2e_time.TEST.N.log.
set -uo pipefail
vorb=${1:?the program}
source_dir=${2:?the source tree}
test=${3:?the test, e.g. e2e_mlflow_writes}
runs=${4:-1}
script=("bash" "$source_dir/tests/$test.sh")
[ -f "$source_dir/tests/$test.py" ] && script=(/usr/bin/python3 "$source_dir/tests/$test.py")
times=()
for n in $(seq "$runs"); do
  log="${TMPDIR:-/tmp}/e2e_time.$test.$n.log"
  start=$(date +%s.%N)
  VORB="$vorb" VORB_SOURCE_DIR="$source_dir" VORB_TEST_DATA="$source_dir/tests/data" NO_COLOR=1 \
    "${script[@]}" >"$log" 2>&1
  status=$?
  end=$(date +%s.%N)
  seconds=$(python3 -c "print(f'{$end - $start:.1f}')")
  times+=("$seconds")
  echo "$test run $n: $seconds s, exit $status ($(tail -1 "$log"))"
done
python3 - "${times[@]}" <<'PY'
import statistics, sys
t = sorted(map(float, sys.argv[1:]))
print(f"median {statistics.median(t):.1f} s, range {t[0]:.1f}-{t[-1]:.1f} s over {len(t)} run(s)")
PY
