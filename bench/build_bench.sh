#!/usr/bin/env bash
# `vorb build` on a generated project of PAGES pages (default 10: the Quarto stand-in spends about
# a second of CPU a page on a busy machine, and a round renders the project three times), beside
# the same pandoc runs alone (the Quarto stand-in with a pass-through filter) and the same render
# with vorb's filter, in ROUNDS rounds that alternate their order (bench/paired_runs.py; ratios to
# the render alone):
#   pandoc alone            - the renderer's own cost
#   render with vorb filter - adds the two filter stages per page
#   vorb build              - adds the copy, reading, page passes, manifest and package
# and then vorb's own share of the build. CPU time counts every process of the tree (Quarto, Pandoc
# and the filters), start-up included. The package and the other steps after the render cost
# partly the same whatever the size, so the share is larger for a small project.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
VORB=$(realpath "${VORB:-$root/build/vorb}")
standin="$root/tools/quarto/quarto"
pages=${PAGES:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

proj="$tmp/project"
mkdir -p "$tmp/passthrough" "$tmp/vorbbin"
"$root/bench/make_project.sh" "$proj" "$pages" "$VORB"
printf '#!/bin/sh\nexec cat\n' >"$tmp/passthrough/vorb"
chmod +x "$tmp/passthrough/vorb"
ln -s "$VORB" "$tmp/vorbbin/vorb"

render() {  # the stand-in's render of the project with the vorb found first on PATH in $1
  echo "sh -c \"cd '$proj' && PATH='$1':/usr/bin:/bin '$standin' render --to vorb-html --output-dir '$tmp/site-\$\$' --no-clean >/dev/null 2>&1\""
}
echo "vorb build of $pages pages beside the stand-in's render alone:"
python3 "$root/bench/paired_runs.py" --rounds "${ROUNDS:-5}" --per-round 1 --warmup 1 \
  --label "pandoc alone (stand-in, pass-through filter)" --label "render with vorb filter" \
  --label "vorb build" \
  --peer "$(render "$tmp/passthrough")" \
  --cmd "$(render "$tmp/vorbbin")" \
  --cmd "sh -c \"QUARTO_PATH='$standin' '$VORB' build '$proj' --out '$tmp/out' >/dev/null 2>&1\"" |
  tee "$tmp/times.txt"
python3 - "$tmp/times.txt" "$pages" <<'PY'
import re, sys
lines = [l for l in open(sys.argv[1]).read().splitlines() if " ms" in l]
pages = int(sys.argv[2])
# vorb's own share is what the build adds to the render alone: 1 - 1/ratio of the build, from the
# median paired ratios (CPU time of the whole process tree, and wall-clock time), and the same in
# milliseconds a page from the median CPU times.
alone, filtered, build = (float(re.search(r"CPU +([0-9.]+) ms", l).group(1)) for l in lines[:3])
print(f"vorb's own share of the build (median CPU times): {(build - alone) / build:.1%} "
      f"({(build - alone) / pages:.1f} ms a page: the filter {(filtered - alone) / pages:.1f}, "
      f"after the render {(build - filtered) / pages:.1f})")
for kind in ("cpu", "wall"):
    r = [float(m.group(1)) for l in lines for m in [re.search(kind + r" ([0-9.]+) \(", l)] if m]
    if len(r) == 2:
        print(f"vorb's own share of the build ({kind} ratios): {1 - 1 / r[1]:.1%} "
              f"(the filter {(r[0] - 1) / r[1]:.1%}, after the render {(r[1] - r[0]) / r[1]:.1%})")
PY
