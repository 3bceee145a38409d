#!/usr/bin/env python3
"""Peak memory and time of a build whose output folder holds a large manifest, beside a plain build.

  build_manifest_memory.py VORB [PEER_VORB] [--sizes MB,MB,...] [--rounds R] [--shape records|dense]

A project of one page is built with a stand-in renderer (a shell script, so the peak resident
memory measured through wait4 is vorb's own) into four kinds of output folder: an empty one (the
plain build), and ones holding `build/manifest.json` of about each size in --sizes (20 and 300 MB by
default), shaped as a cloned project's would be: many page records, only the first on disk, so the
folder is a build of vorb's and gets replaced; with --shape dense, one page record and then a
member holding that many bytes of one-number arrays ("[[0],[0],...]"), a shape that costs a
reader building a tree several hundred bytes per byte. Rounds alternate the binaries and reverse their order
each round. For each binary and size it prints the median and range over the rounds of the peak
memory (MiB), of the wall-clock seconds, and of the peak as a ratio to that binary's plain build in
the same round; with a peer, also the ratio of the peaks (vorb / peer) per round. A run that fails
prints its status and last line of error in place of figures. Reads nothing outside its scratch
folder.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUARTO = r"""#!/bin/sh
if [ "$1" = "--version" ]; then echo 1.8.26; exit 0; fi
out=""
while [ $# -gt 0 ]; do [ "$1" = "--output-dir" ] && out="$2"; shift; done
mkdir -p "$out"
printf '<article class="vorb-article">\n<p>x</p>\n<script type="application/json" id="vorb-page" data-vorb-key="%s">{"title":"index"}</script>\n</article>\n' "$VORB_RECORD_KEY" >"$out/index.html"
echo "[1/1] index.qmd" >&2
"""


def write_manifest(folder, megabytes, shape):
    os.makedirs(os.path.join(folder, "build", "pages"), exist_ok=True)
    with open(os.path.join(folder, "build", "pages", "p0.html"), "w") as f:
        f.write("<p>")
    record = '{"path": "p%d", "file": "p%d.html", "title": "A page of a large project"}'
    target = megabytes * 1000000
    if shape == "dense":
        with open(os.path.join(folder, "build", "manifest.json"), "w") as f:
            f.write('{"schema": 1, "project": "one", "pages": [%s], "assets": [], "x": [' %
                    (record % (0, 0)))
            block = ",".join(["[0]"] * 100000)
            for i in range(max(1, target // (len(block) + 1))):
                f.write(("," if i else "") + block)
            f.write("]}")
        return
    with open(os.path.join(folder, "build", "manifest.json"), "w") as f:
        f.write('{"schema": 1, "project": "one", "pages": [')
        written, i = 0, 0
        chunk = []
        while written < target:
            text = ("," if i else "") + record % (i, i)
            chunk.append(text)
            written += len(text)
            i += 1
            if len(chunk) == 10000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
        f.write('], "assets": []}')


def run_build(vorb, project, out, env):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([vorb, "build", project, "--out", out], stdout=null, stderr=err,
                                env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        last = (err.read().decode(errors="replace").strip().splitlines() or [""])[-1]
    return proc.returncode, usage.ru_maxrss / 1024, time.perf_counter() - start, last


def summary(values, fmt):
    return (fmt % statistics.median(values)) + " [" + (fmt % min(values)) + "-" + \
        (fmt % max(values)) + "]"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vorb")
    ap.add_argument("peer", nargs="?")
    ap.add_argument("--sizes", default="20,300")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--shape", choices=["records", "dense"], default="records")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    binaries = [("vorb", os.path.abspath(args.vorb))]
    if args.peer:
        binaries.append(("peer", os.path.abspath(args.peer)))
    scratch = tempfile.mkdtemp(prefix="manifest-memory-")
    try:
        quarto = os.path.join(scratch, "quarto")
        with open(quarto, "w") as f:
            f.write(QUARTO)
        os.chmod(quarto, 0o755)
        project = os.path.join(scratch, "one")
        os.makedirs(project)
        with open(os.path.join(project, "_quarto.yml"), "w") as f:
            f.write("project:\n  type: website\n")
        with open(os.path.join(project, "vorb.toml"), "w") as f:
            f.write('[project]\nslug = "one"\ntitle = "one"\n')
        with open(os.path.join(project, "index.qmd"), "w") as f:
            f.write("---\ntitle: Index\n---\n")
        env = dict(os.environ, QUARTO_PATH=quarto, NO_COLOR="1", TMPDIR=scratch)
        env.pop("VORB_TOKEN", None)
        subprocess.run([binaries[0][1], "sync-extension", project], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sources = {}
        for mb in sizes:
            sources[mb] = os.path.join(scratch, "source-%d" % mb)
            write_manifest(sources[mb], mb, args.shape)
        # results[(name, size)] = list of (rc, peak, seconds, last line); size 0 is the plain build.
        results = {}
        order = list(binaries)
        for _ in range(args.rounds):
            for name, vorb in order:
                for mb in [0] + sizes:
                    out = os.path.join(scratch, "out")
                    shutil.rmtree(out, ignore_errors=True)
                    if mb:
                        shutil.copytree(sources[mb], out)
                    else:
                        os.makedirs(out)
                    results.setdefault((name, mb), []).append(run_build(vorb, project, out, env))
            order.reverse()
        print("peak resident memory of `vorb build` (MiB), wall seconds, and peak / plain build's "
              "in the same round: median [range] over %d rounds; manifests of shape %s" %
              (args.rounds, args.shape))
        for name, vorb in binaries:
            plain = results[(name, 0)]
            print("%s (%s): plain build %s MiB, %s s" % (
                name, vorb, summary([r[1] for r in plain], "%.0f"),
                summary([r[2] for r in plain], "%.2f")))
            for mb in sizes:
                runs = results[(name, mb)]
                failed = [r for r in runs if r[0] != 0]
                ratios = [r[1] / p[1] for r, p in zip(runs, plain)]
                line = "  %4d MB manifest: %s MiB, %s s, peak/plain %s" % (
                    mb, summary([r[1] for r in runs], "%.0f"), summary([r[2] for r in runs], "%.2f"),
                    summary(ratios, "%.2f"))
                if failed:
                    line += "; %d of %d runs failed (status %d: %s)" % (
                        len(failed), len(runs), failed[0][0], failed[0][3][:200])
                print(line)
        if args.peer:
            for mb in [0] + sizes:
                ratios = [a[1] / b[1] for a, b in zip(results[("vorb", mb)], results[("peer", mb)])]
                print("vorb / peer peak, %s: %s" % ("plain build" if mb == 0 else "%d MB manifest" % mb,
                                                    summary(ratios, "%.3f")))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
