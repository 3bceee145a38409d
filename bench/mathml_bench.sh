#!/usr/bin/env bash
# Formulas per second over tests/data/math/formulas.json: our converter beside KaTeX and
# Temml (npm packages installed into the build tree on first use), one thread each.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${VORB_BUILD_DIR:-$(dirname "${VORB:-$root/build/vorb}")}"
corpus="$root/tests/data/math/formulas.json"
ours="$build/bench/mathml_bench"
if [ ! -x "$ours" ]; then
  echo "mathml_bench: $ours is missing (configure with -DVORB_BENCH=ON)" >&2
  exit 1
fi
node_dir="$build/bench-node"
if [ ! -d "$node_dir/node_modules/katex" ] || [ ! -d "$node_dir/node_modules/temml" ]; then
  mkdir -p "$node_dir"
  npm install --silent --no-audit --no-fund --prefix "$node_dir" katex@0.19 temml@0.14 >&2
fi
vorb_rate="$("$ours" --benchmark_filter='BM_ConvertCorpus$' --benchmark_format=json 2>/dev/null |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["items_per_second"])')"
peers="$(node "$here/mathml_bench.mjs" "$corpus" "$node_dir/node_modules")"
python3 - "$vorb_rate" "$peers" <<'PY'
import json, sys
ours = float(sys.argv[1])
peers = json.loads(sys.argv[2])
print("LaTeX to MathML, formulas per second (one thread, formulas.json):")
print(f"  vorb   {ours:12,.0f}")
for name in ("katex", "temml"):
    rate = peers[name]
    print(f"  {name:6} {rate:12,.0f}   vorb is {ours / rate:.1f}x faster")
PY
