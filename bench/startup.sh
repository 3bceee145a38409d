#!/usr/bin/env bash
# Start-up cost of the program: `vorb --version` builds the whole command tree and parses, which
# every run pays (Pandoc starts `vorb filter` twice per page). Compared with /bin/true, the cost of
# starting any process. Usage: bench/startup.sh [path/to/vorb]   (default: build/vorb)
set -euo pipefail
cd "$(dirname "$0")/.."
vorb=${1:-build/vorb}
[ -x "$vorb" ] || { echo "startup.sh: $vorb is not built (make build)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "startup.sh: hyperfine is missing (scripts/setup)" >&2; exit 1; }
hyperfine --warmup 50 --min-runs 500 -N \
  --export-markdown "${BENCH_OUT:-/dev/stdout}" \
  "/bin/true" "$vorb --version" "$vorb filter --help"
