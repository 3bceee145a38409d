#!/usr/bin/env bash
# Formulas per CPU second over tests/data/math/formulas.json: our converter beside KaTeX (MathML
# output) and beside Temml (npm packages installed into the build tree on first use), one thread
# each, in paired runs that alternate the two sides (bench/paired_runs.py). Both sides do the same
# work: one untimed pass over the corpus, then PASSES timed passes, each formula with fresh state;
# each side times its passes itself in process CPU time (user + system, all threads, children
# included), so starting node and loading the packages is left out, as is starting our program.
#   bench/mathml_bench.sh      (VORB=build/vorb names the build; PASSES=10 ROUNDS=7)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build=$(realpath "${VORB_BUILD_DIR:-$(dirname "${VORB:-$root/build/vorb}")}")
corpus="$root/tests/data/math/formulas.json"
ours="$build/bench/mathml_bench"
passes=${PASSES:-10}
if [ ! -x "$ours" ]; then
  echo "mathml_bench: $ours is missing (configure with -DVORB_BENCH=ON)" >&2
  exit 1
fi
node_dir="$build/bench-node"
if [ ! -d "$node_dir/node_modules/katex" ] || [ ! -d "$node_dir/node_modules/temml" ]; then
  mkdir -p "$node_dir"
  npm install --silent --no-audit --no-fund --prefix "$node_dir" katex@0.19 temml@0.14 >&2
fi
formulas=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$corpus")
for peer in katex temml; do
  echo "LaTeX to MathML, $formulas formulas x $passes passes a run, one thread, beside $peer:"
  python3 "$here/paired_runs.py" --self-timed --rounds "${ROUNDS:-7}" --warmup 1 \
    --items $((formulas * passes)) --unit formulas --label "$peer" --label vorb \
    --peer "node $here/mathml_bench.mjs $peer $corpus $node_dir/node_modules $passes" \
    --cmd "$ours --passes $passes"
done
