#!/usr/bin/env python3
"""Lighthouse's performance audit of a vorb article page beside the plain pandoc page of the same
source, in one run.

  bench/lighthouse.py [--vorb BUILD/vorb] [--page methods/index.qmd] [--rounds 5] [--trace DIR]
  bench/lighthouse.py --script-cost [--vorb BUILD/vorb] [--rounds 5]

The article is the demo's PAGE as `vorb preview --no-watch` serves it (the page a reader gets, without
the preview's reload script); the peer is `pandoc --standalone --mathml PAGE`, served from a folder
on 127.0.0.1. Each round audits both, in alternating order, with Lighthouse's default mobile
settings and Debian's chromium. Prints each round's scores, first and largest contentful paint, total
blocking times and font bytes, then the median score, paints and font bytes of each side, and the
median and range over the rounds of the total blocking time ratio (vorb / pandoc). With --trace DIR,
also writes one Chromium trace of each page there.

With --script-cost, the peer is the same page without the theme's script instead: a page of 500
inline roots (tests/roots_page.sh), audited as it is and with the script refused
(--blocked-url-patterns), in alternating order, with the phone's slow CPU (4x) and connection applied
by the browser (--throttling-method=devtools), so that the tasks are the page's own, not a model's.
Prints each round's long tasks (Lighthouse's, of 50 ms or more on the main thread), the longest,
total blocking time, main-thread work and CLS, then their medians, and per round the script's long
tasks, blocking time and main-thread work over the blocked load's: median and range.

Lighthouse is installed on first use into BUILD/lighthouse (npm), so that `make test` never pays
for it.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from preview_helper import start_preview

LIGHTHOUSE = "lighthouse@12.8.2"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def lighthouse_bin(build):
    folder = os.path.join(build, "lighthouse")
    exe = os.path.join(folder, "node_modules", ".bin", "lighthouse")
    if not os.path.exists(exe):
        print(f"installing {LIGHTHOUSE} into {folder}", file=sys.stderr)
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["npm", "install", "--no-save", "--no-audit", "--no-fund",
                        "--no-package-lock", "--prefix", folder, LIGHTHOUSE], check=True,
                       stdout=sys.stderr)
    return exe


def audit(exe, url, out, extra=()):
    args = [exe, url, "--quiet", "--only-categories=performance", "--output=json",
            f"--output-path={out}",
            "--chrome-flags=--headless=new --no-sandbox --disable-gpu", *extra]
    env = dict(os.environ, CHROME_PATH=os.environ.get("CHROMIUM", "/usr/bin/chromium"))
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        report = json.load(f)
    audits = report["audits"]
    requests = audits["network-requests"]["details"]["items"]
    long = [t["duration"] for t in audits["long-tasks"]["details"]["items"]]
    return {
        "requests": requests,
        "long": sum(long),
        "longest": max(long, default=0),
        "main": audits["mainthread-work-breakdown"]["numericValue"],
        "fonts": sum(r.get("transferSize", 0) for r in requests if r.get("resourceType") == "Font"),
        "bytes": audits["total-byte-weight"]["numericValue"],
        "score": round(report["categories"]["performance"]["score"] * 100),
        "tbt": audits["total-blocking-time"]["numericValue"],
        "cls": audits["cumulative-layout-shift"]["numericValue"],
        "lcp": audits["largest-contentful-paint"]["numericValue"],
        "fcp": audits["first-contentful-paint"]["numericValue"],
    }


def serve_folder(folder):
    proc = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                             "--directory", folder], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()  # "Serving HTTP on 127.0.0.1 port N (...)"
    port = int(line.split(" port ")[1].split()[0])
    return proc, port


THEME_SCRIPTS = "*/_vorb/theme/*.js"


def script_cost(exe, program, rounds):
    """The roots page audited with the theme's script and with it refused, in paired rounds."""
    work = tempfile.mkdtemp(prefix="vorb-lighthouse-")
    preview = None
    try:
        demo = os.path.join(work, "demo")
        shutil.copytree(os.path.join(ROOT, "examples", "demo"), demo,
                        ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
        with open(os.path.join(demo, "roots.qmd"), "w") as page:
            subprocess.run(["bash", os.path.join(ROOT, "tests", "roots_page.sh")], stdout=page,
                           check=True)
        env = dict(os.environ, QUARTO_PATH=os.path.join(ROOT, "tools", "quarto", "quarto"))
        err = open(os.path.join(work, "preview.err"), "w+")
        preview, host, port = start_preview(program, demo, env, err, ["--no-watch"])
        url = f"http://{host}:{port}/p/demo/roots"
        print(f"page: {url}, with the theme's script and with {THEME_SCRIPTS} refused")
        sides = {"script": [], "blocked": []}
        for r in range(rounds):
            order = ["script", "blocked"] if r % 2 == 0 else ["blocked", "script"]
            line = []
            for side in order:
                extra = ["--throttling-method=devtools"]
                if side == "blocked":
                    extra.append(f"--blocked-url-patterns={THEME_SCRIPTS}")
                got = audit(exe, url, os.path.join(work, f"{side}-{r}.json"), extra)
                loaded = any("/_vorb/theme/" in q["url"] and q["url"].endswith(".js") and
                             q.get("statusCode") == 200 for q in got["requests"])
                if loaded != (side == "script"):
                    sys.exit(f"lighthouse.py: the theme's script was {'not loaded' if side == 'script' else 'not refused'}")
                sides[side].append(got)
                line.append(f"{side}: long tasks {got['long']:.0f} ms, longest {got['longest']:.0f} ms, "
                            f"TBT {got['tbt']:.0f} ms, main-thread work {got['main']:.0f} ms, "
                            f"CLS {got['cls']:.4f}")
            print(f"round {r + 1}: " + "; ".join(line))
        med = statistics.median
        for key, label, digits in (("long", "long tasks", 0), ("longest", "longest task", 0),
                                   ("tbt", "total blocking time", 0), ("main", "main-thread work", 0),
                                   ("cls", "layout shift", 4)):
            print(f"{label}: script median {med([g[key] for g in sides['script']]):.{digits}f}, "
                  f"blocked median {med([g[key] for g in sides['blocked']]):.{digits}f}")
        for key, label in (("long", "long tasks"), ("tbt", "total blocking time"),
                           ("main", "main-thread work")):
            extra = [s[key] - b[key] for s, b in zip(sides["script"], sides["blocked"])]
            print(f"the script's {label} over the blocked load's, per round: median {med(extra):.0f} ms "
                  f"(range {min(extra):.0f} to {max(extra):.0f} ms) over {len(extra)} paired rounds")
    finally:
        if preview:
            preview.terminate()
            preview.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vorb", default=os.path.join(ROOT, "build", "vorb"))
    p.add_argument("--page", default="methods/index.qmd")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--trace")
    p.add_argument("--script-cost", action="store_true")
    a = p.parse_args()
    build = os.path.dirname(os.path.abspath(a.vorb))
    exe = lighthouse_bin(build)
    if a.script_cost:
        script_cost(exe, a.vorb, a.rounds)
        return

    work = tempfile.mkdtemp(prefix="vorb-lighthouse-")
    procs = []
    try:
        demo = os.path.join(work, "demo")
        shutil.copytree(os.path.join(ROOT, "examples", "demo"), demo,
                        ignore=shutil.ignore_patterns(".vorb", ".quarto", "_site"))
        peer = os.path.join(work, "pandoc")
        os.makedirs(peer)
        subprocess.run(["pandoc", "--standalone", "--mathml", "--metadata", "lang=en",
                        "-o", os.path.join(peer, "index.html"), a.page], cwd=demo, check=True,
                       stderr=subprocess.DEVNULL)  # its warnings about the project's macros
        server, port = serve_folder(peer)
        procs.append(server)
        peer_url = f"http://127.0.0.1:{port}/index.html"

        env = dict(os.environ, QUARTO_PATH=os.path.join(ROOT, "tools", "quarto", "quarto"))
        err = open(os.path.join(work, "preview.err"), "w+")
        preview, host, vport = start_preview(a.vorb, demo, env, err, ["--no-watch"])
        procs.append(preview)
        path = a.page.rsplit(".", 1)[0]
        path = "" if path == "index" else path.removesuffix("/index")
        vorb_url = f"http://{host}:{vport}/p/demo/{path}"

        if a.trace:
            os.makedirs(a.trace, exist_ok=True)
            trace(vorb_url, os.path.join(a.trace, "vorb.json"))
            trace(peer_url, os.path.join(a.trace, "pandoc.json"))
            print(f"traces in {a.trace}")

        print(f"vorb:   {vorb_url}\npandoc: {peer_url} (pandoc --standalone --mathml {a.page})")
        rounds = []
        for r in range(a.rounds):
            order = [("vorb", vorb_url), ("pandoc", peer_url)]
            if r % 2:
                order.reverse()
            got = {}
            for name, url in order:
                got[name] = audit(exe, url, os.path.join(work, f"{name}-{r}.json"))
            rounds.append(got)
            v, q = got["vorb"], got["pandoc"]
            print(f"round {r + 1}: " + "  ".join(
                f"{name} score {g['score']} (FCP {g['fcp']:.0f} ms, LCP {g['lcp']:.0f} ms, TBT "
                f"{g['tbt']:.0f} ms, CLS {g['cls']:.3f}, fonts {g['fonts'] / 1024:.1f} KiB of "
                f"{g['bytes'] / 1024:.1f} KiB)" for name, g in (("vorb", v), ("pandoc", q))))
        med = lambda xs: statistics.median(xs)
        scores_v = [g["vorb"]["score"] for g in rounds]
        scores_p = [g["pandoc"]["score"] for g in rounds]
        # A round where both pages block for 0 ms counts as a ratio of 1.
        ratios = [(g["vorb"]["tbt"] + 1.0) / (g["pandoc"]["tbt"] + 1.0) for g in rounds]
        diffs = [g["pandoc"]["score"] - g["vorb"]["score"] for g in rounds]
        print(f"performance score: vorb median {med(scores_v)} (range {min(scores_v)}-"
              f"{max(scores_v)}), pandoc median {med(scores_p)} (range {min(scores_p)}-"
              f"{max(scores_p)}); pandoc minus vorb median {med(diffs)} (range {min(diffs)} to "
              f"{max(diffs)})")
        for key, label, scale, unit in (("fcp", "first contentful paint", 1, "ms"),
                                        ("lcp", "largest contentful paint", 1, "ms"),
                                        ("fonts", "font bytes", 1024, "KiB"),
                                        ("bytes", "all bytes", 1024, "KiB")):
            print(f"{label}: vorb median {med([g['vorb'][key] for g in rounds]) / scale:.0f} {unit}, "
                  f"pandoc median {med([g['pandoc'][key] for g in rounds]) / scale:.0f} {unit}")
        print(f"total blocking time (vorb + 1 ms) / (pandoc + 1 ms): median {med(ratios):.2f} (range {min(ratios):.2f}-"
              f"{max(ratios):.2f}) over {len(rounds)} paired rounds")
    finally:
        for proc in procs:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)


def trace(url, out):
    """One Chromium performance trace of loading URL (mobile-sized window), through playwright-core
    from scripts/setup, for reading in the DevTools performance panel."""
    script = r"""
const path = require("path");
const { chromium } = require(path.join(process.argv[1], "node_modules", "playwright-core"));
(async () => {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"] });
  const page = await browser.newPage({ viewport: { width: 412, height: 823 } });
  await browser.startTracing(page, { path: process.argv[3], screenshots: false,
    categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink", "loading"] });
  await page.goto(process.argv[2], { waitUntil: "load" });
  await page.waitForTimeout(1500);
  await browser.stopTracing();
  await browser.close();
})();
"""
    subprocess.run(["node", "-e", script, ROOT, url, out], check=True)


if __name__ == "__main__":
    main()
