#!/usr/bin/env bash
# The converter's throughput beside another build of it (say, the main branch's), in paired runs
# that alternate between the two so that a busy machine slows both alike:
#   bench/mathml_against.sh OTHER_BUILD_DIR [PAIRS]
# Prints each pair's ratio (this build / the other, each the best of five short runs taken in turn
# with the other's, so that both sides meet the same load), then their median and range. Both builds
# need -DVORB_BENCH=ON; the corpus is tests/data/math/formulas.json, as for mathml_bench. The rates
# are Google Benchmark's, per second of CPU time on both sides.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
if [ $# -lt 1 ]; then
  echo "mathml_against: skipped, no other build named (mathml_against.sh OTHER_BUILD_DIR [PAIRS])" >&2
  exit 0
fi
build="${VORB_BUILD_DIR:-$(dirname "${VORB:-$root/build/vorb}")}"
ours="$build/bench/mathml_bench"
other="$1/bench/mathml_bench"
pairs="${2:-9}"
for b in "$ours" "$other"; do
  if [ ! -x "$b" ]; then
    echo "mathml_against: $b is missing (configure with -DVORB_BENCH=ON)" >&2
    exit 1
  fi
done
# Each program reads the corpus of its own source tree: the two must be the same input.
other_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")
if ! cmp -s "$root/tests/data/math/formulas.json" "$other_source/tests/data/math/formulas.json"; then
  echo "mathml_against: the other build's corpus ($other_source/tests/data/math/formulas.json)" \
    "differs from this one's: not the same input" >&2
  exit 1
fi
# One short run's rate. A pair takes the best of five runs of each side, the two sides run in turn
# (which goes first alternates), so that a burst of load on a shared machine meets both sides
# alike; the fastest run is the one least disturbed.
rate() {
  "$1" --benchmark_filter='BM_ConvertCorpus$' --benchmark_min_time=0.2 --benchmark_format=json \
    2>/dev/null | python3 -c 'import json,sys
runs = json.load(sys.stdin)["benchmarks"]
print(max(r["items_per_second"] for r in runs if r.get("run_type") == "iteration"))'
}
best() { printf '%s\n' "$@" | sort -g | tail -1; }
ratios=()
for ((i = 1; i <= pairs; i++)); do
  ours_runs=()
  other_runs=()
  for ((r = 0; r < 5; r++)); do
    if (((i + r) % 2)); then
      ours_runs+=("$(rate "$ours")")
      other_runs+=("$(rate "$other")")
    else
      other_runs+=("$(rate "$other")")
      ours_runs+=("$(rate "$ours")")
    fi
  done
  ratios+=("$(best "${ours_runs[@]}") $(best "${other_runs[@]}")")
done
printf '%s\n' "${ratios[@]}" | python3 -c '
import statistics, sys
pairs = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
ratios = [a / b for a, b in pairs]
print("LaTeX to MathML, formulas per second, this build beside the other (paired runs):")
for (a, b), r in zip(pairs, ratios):
    print(f"  {a:12,.0f} {b:12,.0f}   {r:.3f}")
print(f"ratio median {statistics.median(ratios):.3f}, range {min(ratios):.3f} to {max(ratios):.3f}"
      f" over {len(ratios)} pairs")
'
