#!/usr/bin/env bash
# The render pipeline's heavy steps beside the command-line tools that do the same work on the same
# generated inputs (bench/render_bench.cc writes them and is our side):
#   package writing of a 2 MB build  vs  tar --format=gnu | zstd -19 -T1, then b3sum of the package
#   BLAKE3 of a 256 MB file          vs  b3sum --num-threads 1
#   snapshot decision, no change     vs  find -L PROJECT -newer INDEX   (20,000 files)
# Each side is a whole process; the CPU time counted is that of the process and its children (the
# peers' pipelines included), start-up included on both sides, in ROUNDS paired runs that
# alternate the two sides (bench/paired_runs.py).
#   bench/render_bench.sh      (VORB=build/vorb names the build; ROUNDS=5)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build=$(realpath "${VORB_BUILD_DIR:-$(dirname "${VORB:-$root/build/vorb}")}")
prog="$build/bench/render_bench"
if [ ! -x "$prog" ]; then
  echo "render_bench.sh: $prog is missing (configure with -DVORB_BENCH=ON)" >&2
  exit 1
fi
for tool in tar zstd b3sum find; do
  command -v $tool >/dev/null || { echo "render_bench.sh: skipped, $tool is missing" >&2; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$prog" --side fixtures "$work"
pair() {  # LABEL PEER OURS
  echo "$1:"
  python3 "$here/paired_runs.py" --rounds "${ROUNDS:-5}" --warmup 1 --label peer --label vorb \
    --peer "$2" --cmd "$3"
}
peer="cd $work/build && tar --format=gnu -cf - . | zstd -19 -T1 --no-check -q -f -o ../peer.tar.zst"
pair "package writing beside tar | zstd -19 -T1 and b3sum" \
  "sh -c '$peer && b3sum ../peer.tar.zst'" \
  "$prog --side package $work/build $work/vorb.tar.zst"
pair "BLAKE3 of 256 MB beside b3sum --num-threads 1" \
  "b3sum --num-threads 1 $work/big.bin" "$prog --side blake3 $work/big.bin"
pair "snapshot decision over 20,000 files beside find -L -newer" \
  "find -L $work/project -newer $work/copy/.vorb/snapshot" \
  "$prog --side plan $work/project $work/copy"
