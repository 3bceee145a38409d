#!/bin/bash
# Rewriter throughput of two builds of rewriter_bench, run in alternating pairs: for each of
# pass-through and the four handlers, the ratio of this build's bytes per second to the other
# build's, median and range over the pairs. Not run by `make bench` (it needs a second build).
#   bash bench/rewriter_compare.sh OTHER_BUILD/bench/rewriter_bench [THIS_BUILD] [PAIRS] [REPS]
# Each run of a build takes the best of REPS repetitions of 0.1 s (15 by default), so that moments
# when other work on the machine takes the processor weigh less; the order within a pair
# alternates, so that neither build always runs first.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "rewriter_compare.sh: skipped, no other build named" \
    "(rewriter_compare.sh OTHER_BUILD/bench/rewriter_bench)" >&2
  exit 0
fi
other=$1
this=${2:-build}/bench/rewriter_bench
pairs=${3:-7}
reps=${4:-15}
rate() {
  "$1" --benchmark_filter="^$2\$" --benchmark_repetitions="$reps" --benchmark_min_time=0.1 2>/dev/null | awk -v b="$2" '
    $1 == b { for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) { v = $i; sub(/bytes_per_second=/, "", v);
      u = substr(v, length(v) - 2); n = v + 0; if (u == "G/s") n *= 1000; if (u == "k/s") n /= 1000;
      if (n > best) best = n } }
    END { print best }'
}
for b in BM_PassThrough BM_FourHandlers; do
  ratios=()
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      o=$(rate "$other" $b); t=$(rate "$this" $b)
    else
      t=$(rate "$this" $b); o=$(rate "$other" $b)
    fi
    ratios+=("$(awk -v t="$t" -v o="$o" 'BEGIN { printf "%.3f", t / o }')")
  done
  printf '%s\n' "${ratios[@]}" | sort -n | awk -v b=$b '{ r[NR] = $1 } END {
    printf "%s: this/other throughput median %.2f (range %.2f-%.2f, %d pairs)\n", b, r[int((NR + 1) / 2)], r[1], r[NR], NR }'
done
