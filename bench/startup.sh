#!/usr/bin/env bash
# Start-up cost of the program beside /bin/true (the cost of starting any process), measured in
# the same run: `vorb --version` builds the top of the command tree and parses, which every run pays;
# Pandoc starts `vorb filter` twice per page (here with an empty document). Prints the median ratio
# to /bin/true and its range over ROUNDS rounds of RUNS interleaved runs (bench/paired_runs.py).
#
#   bench/startup.sh [path/to/vorb]     (default: build/vorb; ROUNDS=20 RUNS=25)
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=${1:-build/vorb}
[ -x "$vorb" ] || { echo "startup.sh: $vorb is not built (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}' >"$work/empty.json"
echo "start-up beside /bin/true:"
python3 bench/paired_runs.py --rounds "${ROUNDS:-20}" --per-round "${RUNS:-25}" --warmup 20 \
  --stdin "$work/empty.json" --peer /bin/true --cmd "$vorb --version" --cmd "$vorb filter pre html"
