// What the browser tests share: Debian's Chromium through playwright-core (from scripts/setup), and
// their checks, each printed as one "ok:" or "FAIL:" line, closed by "N passed, N failed".
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(import.meta.url);
export const modules = path.join(process.env.VORB_SOURCE_DIR, "node_modules");
const { chromium } = require(path.join(modules, "playwright-core"));

let axeSource = null;

// axe-core's violations of impact serious or critical on the page as it stands, one line each.
export async function axeFindings(page) {
  axeSource ??= require("node:fs").readFileSync(require.resolve(path.join(modules, "axe-core", "axe.min.js")), "utf8");
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}` +
        ` ${v.nodes[0]?.failureSummary?.split("\n").slice(0, 2).join(" ") ?? ""}`);
  });
}

// The script's arguments: `--shots DIR` first (the folder screenshots are kept in) when given, and
// the rest.
export function scriptArgs() {
  const args = process.argv.slice(2);
  let shots = null;
  if (args[0] === "--shots") {
    shots = args[1];
    args.splice(0, 2);
  }
  return { shots, args };
}

// Waits until `page` has drawn a frame from now on: what its scripts' observers judge before a frame
// is painted (a box that scrolls is a tab stop, a root is trimmed) has been judged. Read straight
// after a layout change, the page can stand between the layout and that judgement. Only for a page
// whose scripts run: with them off, no frame callback is ever called.
export function painted(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Loads a page and waits for its fonts, which set the widths that lines and boxes are judged by.
export async function load(page, url) {
  await page.goto(url);
  await page.evaluate(() => document.fonts.ready);
}

// Calls `probe` (which reads the page) every 20 ms until `done` holds for what it returns or `ms`
// passed (a busy machine may take a while); what it returned last. Polled from here, so that
// nothing is compiled in the page, whose policy forbids it.
export async function until(probe, done = Boolean, ms = 10000) {
  const deadline = Date.now() + ms;
  while (true) {
    const value = await probe();
    if (done(value) || Date.now() > deadline) return value;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits until no animation or transition runs in `page` (up to 10 s): the page as a reader sees
// it once it stands still. Reading the animations brings the styles up to date, so one that an
// input just started counts.
export async function settled(page) {
  await until(() => page.evaluate(() => document.getAnimations().every((a) => a.playState !== "running")));
}

// The layout shift of the page's load so far and half a second on (shifts after input aside):
// `{ sum, moved }`, where `moved` names each element that shifted, with its box before and after,
// so that a failing check says what moved.
export function layoutShift(page) {
  return page.evaluate(() => new Promise((resolve) => {
    let sum = 0;
    const moved = [];
    const box = (r) => [r.x, r.y, r.width, r.height].map(Math.round).join(",");
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (e.hadRecentInput) continue;
        sum += e.value;
        for (const s of e.sources) {
          const n = s.node;
          const name = n ? `${n.nodeName.toLowerCase()}${n.className ? "." + String(n.className).split(" ")[0] : ""}` : "?";
          moved.push(`${name} at ${Math.round(e.startTime)} ms: ${box(s.previousRect)} -> ${box(s.currentRect)}`);
        }
      }
    }).observe({ type: "layout-shift", buffered: true });
    setTimeout(() => resolve({ sum, moved }), 500);
  }));
}

// The layout shift of the page at `url` itself, as `layoutShift` gives it, measured on a page of
// its own in `context`: what moves once the whole page is in. Two things the page does not decide
// are kept out of the measure. Its web fonts are withheld, so that every line is laid out in its
// final font from the first paint: they swap in when they arrive (font-display: swap), the preview
// has them fetched afresh on every load, and on a busy machine one can be decoded after the first
// paint. And the page is hidden until the parser has read all of it: a busy browser paints a page
// it has read only part of, and what it reads next then moves what it painted. What moves after
// that is what the page moves: its scripts, or a box whose size comes late.
export async function pageShift(context, url) {
  const page = await context.newPage();
  await page.route(/\.woff2(\?|$)/, (route) => route.abort());
  await page.addInitScript(() => {
    const hidden = new CSSStyleSheet();
    hidden.replaceSync("html { visibility: hidden !important; }");
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, hidden];
    document.addEventListener("readystatechange", () => {
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== hidden);
    }, { once: true });
  });
  try {
    await load(page, url);
    return await layoutShift(page);
  } finally {
    await page.close();
  }
}

// A headless Chromium (CHROMIUM, else /usr/bin/chromium).
export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
}

// Where lines break around each inline formula of the article (run in the page): the formulas
// after which a line starts with the punctuation that touched the formula, and those before which
// a line ends with an opening bracket, quotation mark or no-break space that touched it. A line may
// start with a letter, a kana or an ideograph after a formula, or with an opening bracket.
export function brokenPairs() {
  const body = document.querySelector(".vorb-article-body");
  const texts = [];
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let n; (n = walker.nextNode());) {
    if (n.data.length && !n.parentElement.closest("math, .vorb-tip")) texts.push(n);
  }
  const charBox = (node, i) => {
    const range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    return range.getClientRects()[0];
  };
  const found = [];
  for (const math of body.querySelectorAll("math:not([display=block])")) {
    if (math.closest(".vorb-tip")) continue;
    const box = math.getBoundingClientRect();
    const tex = math.querySelector("annotation")?.textContent ?? "?";
    const after = texts.find((t) => math.compareDocumentPosition(t) & Node.DOCUMENT_POSITION_FOLLOWING);
    const before = texts.findLast((t) => math.compareDocumentPosition(t) & Node.DOCUMENT_POSITION_PRECEDING);
    if (after && !/[\s\p{L}\p{N}\p{Ps}\p{Pi}]/u.test(after.data[0]) && charBox(after, 0)?.top >= box.bottom - 2) {
      found.push(`a line starts with "${after.data.slice(0, 8)}" after ${tex}`);
    }
    if (before && /[\p{Ps}\p{Pi}"'\u00A0]/u.test(before.data.at(-1)) &&
        charBox(before, before.data.length - 1)?.bottom <= box.top + 2) {
      found.push(`a line ends with "${before.data.slice(-8)}" before ${tex}`);
    }
  }
  return found;
}

let passed = 0;
let failed = 0;

// Records one check; `detail` is printed under a failed one.
export function check(ok, what, detail = "") {
  if (ok) {
    passed++;
    console.log(`ok: ${what}`);
  } else {
    failed++;
    console.log(`FAIL: ${what}${detail ? `\n  ${detail}` : ""}`);
  }
}

// Prints the count and ends the process, with status 1 when a check failed.
export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
