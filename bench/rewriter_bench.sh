#!/usr/bin/env bash
# The streaming rewriter beside a tree parser, gumbo, over the corpus pages of
# ../shared/corpora/html-pages (the program and this script say so and skip when they are not
# there): with no handler
# (the rewriter's pass against gumbo's parse and serialisation) and with four typical handlers
# (rewrite site-absolute links, count images without alt, remove scripts, remove event-handler
# attributes from every element), which gumbo's side applies while serialising its tree. Both sides
# are the same program (bench/rewriter_bench.cc): one untimed pass, then PASSES passes timed by the
# program in process CPU time, start-up and reading the pages left out on both sides; ROUNDS
# paired runs alternate the two sides (bench/paired_runs.py). Prints first what each side's
# handlers did over one pass, to show they match.
#   bench/rewriter_bench.sh      (VORB=build/vorb names the build; PASSES=20 ROUNDS=7)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build=$(realpath "${VORB_BUILD_DIR:-$(dirname "${VORB:-$root/build/vorb}")}")
prog="$build/bench/rewriter_bench"
passes=${PASSES:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -x "$prog" ]; then
  echo "rewriter_bench.sh: $prog is missing (configure with -DVORB_BENCH=ON)" >&2
  exit 1
fi
# One pass of each side with the handlers: what they did, and the bytes of the pages read.
for side in vorb gumbo; do
  if ! "$prog" --side $side four 0 2>"$work/$side.txt" >/dev/null; then
    echo "rewriter_bench.sh: skipped: $(tail -1 "$work/$side.txt")" >&2
    exit 0
  fi
  cat "$work/$side.txt"
done
bytes=$(sed -n 's/.* from \([0-9]*\) bytes of pages.*/\1/p' "$work/vorb.txt")
for handlers in none four; do
  what=$([ $handlers = none ] && echo "no handler" || echo "the four handlers")
  echo "rewriter beside gumbo, $what, $passes passes over $bytes bytes of pages a run:"
  python3 "$here/paired_runs.py" --self-timed --rounds "${ROUNDS:-7}" --warmup 1 \
    --items $((bytes * passes)) \
    --unit bytes --label gumbo --label vorb \
    --peer "$prog --side gumbo $handlers $passes" --cmd "$prog --side vorb $handlers $passes"
done
