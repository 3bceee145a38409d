#!/usr/bin/env python3
"""Peak memory of a build with one large asset, beside the same build without it.

  build_asset_memory.py VORB [--gib G] [--rounds R]

A project of one page is built with a stand-in renderer (a shell script that writes the page and
copies the project's resources with cp, so the peak resident memory that wait4 reports is vorb's
own: its VmHWM, its children being a shell, cp and git, each a few MiB). The page links to
`data/big.bin`, a sparse file of G GiB (1 by default) listed in `resources` of `_quarto.yml`; the
plain build is the same project with that file empty. Every round builds both, in an order that
alternates from round to round, each into a fresh output folder. It prints, for each side, the
median and range over the rounds of the peak memory (MiB) and of the wall-clock seconds, and the
peak with the asset as a ratio to the plain build's in the same round. A run that fails prints
its status and last line of error. Sparse files keep the disk cost low; the build still reads,
copies, hashes and packs every byte. Reads nothing outside its scratch folder.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from build_manifest_memory import run_build, summary

QUARTO = r"""#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out/data"
printf '<article class="vorb-article">\n<p><a href="data/big.bin">the data</a></p>\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"index"}</script>\n</article>\n' "$VORB_RECORD_KEY" >"$out/index.html"
cp --sparse=always data/big.bin "$out/data/big.bin"
echo "[1/1] index.qmd" >&2
"""


def make_project(root, size, vorb, env):
    os.makedirs(os.path.join(root, "data"))
    with open(os.path.join(root, "_quarto.yml"), "w") as f:
        f.write("project:\n  type: website\n  resources:\n    - data/big.bin\n")
    with open(os.path.join(root, "vorb.toml"), "w") as f:
        f.write('[project]\nslug = "one"\ntitle = "one"\n')
    with open(os.path.join(root, "index.qmd"), "w") as f:
        f.write("---\ntitle: Index\n---\n\n[the data](data/big.bin)\n")
    with open(os.path.join(root, "data", "big.bin"), "wb") as f:
        f.truncate(size)
    subprocess.run([vorb, "sync-extension", root], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vorb")
    ap.add_argument("--gib", type=float, default=1.0)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    vorb = os.path.abspath(args.vorb)
    scratch = tempfile.mkdtemp(prefix="asset-memory-")
    try:
        quarto = os.path.join(scratch, "quarto")
        with open(quarto, "w") as f:
            f.write(QUARTO)
        os.chmod(quarto, 0o755)
        env = dict(os.environ, QUARTO_PATH=quarto, NO_COLOR="1", TMPDIR=scratch)
        env.pop("VORB_TOKEN", None)
        projects = {"plain": os.path.join(scratch, "plain"),
                    "asset": os.path.join(scratch, "asset")}
        make_project(projects["plain"], 0, vorb, env)
        make_project(projects["asset"], int(args.gib * (1 << 30)), vorb, env)
        results = {"plain": [], "asset": []}
        order = ["plain", "asset"]
        for _ in range(args.rounds):
            for side in order:
                out = os.path.join(scratch, "out")
                shutil.rmtree(out, ignore_errors=True)
                results[side].append(run_build(vorb, projects[side], out, env))
                shutil.rmtree(out, ignore_errors=True)
            order.reverse()
        print("peak resident memory (VmHWM) of `vorb build` (MiB) and wall seconds, median [range] "
              "over %d rounds; the asset is a sparse file of %g GiB" % (args.rounds, args.gib))
        print("vorb: %s" % vorb)
        for side in ("plain", "asset"):
            runs = results[side]
            line = "  %-5s build: %s MiB, %s s" % (side, summary([r[1] for r in runs], "%.1f"),
                                                   summary([r[2] for r in runs], "%.2f"))
            failed = [r for r in runs if r[0] != 0]
            if failed:
                line += "; %d of %d runs failed (status %d: %s)" % (
                    len(failed), len(runs), failed[0][0], failed[0][3][:200])
            print(line)
        ratios = [a[1] / p[1] for a, p in zip(results["asset"], results["plain"])]
        print("  peak with the asset / plain peak, paired by round: %s" % summary(ratios, "%.3f"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
