// Formulas, code and tables wider than their column, read in Debian's Chromium driven by
// playwright-core:
//   node wide_browser.mjs [--shots DIR] BASE_URL
// against a `vorb preview` of the demo with the pages long.qmd and print.qmd added
// (e2e_wide_browser.sh). Prints one "ok:" line per check and ends with "N passed, N failed".
import fs from "node:fs";
import path from "node:path";
import { axeFindings, brokenPairs, check, finish, launch, load, pageShift, scriptArgs } from "./browser_checks.mjs";

const { shots, args } = scriptArgs();
const [base] = args;
const project = `${base}/p/demo/`;
const browser = await launch();
// The pieces of a formula written where TeX may break it, in order.
const PIECES = ":scope > semantics > mrow > .mathml-pieces > *, :scope > semantics > mrow > :last-child";

// Where the reader cannot see the inline formulas' ink (run in the page): each token of a formula
// lies inside the article's column (and its clip margin), unless it lies in a box of its own that
// scrolls sideways; such a box lies inside the column itself and is a tab stop. Returns the
// tokens and boxes that fail, the boxes that scroll (each marked data-scrolls), the formulas that
// broke over more than one line, and how wide the page scrolls.
function inkOutside() {
  const body = document.querySelector(".vorb-article-body");
  const column = body.getBoundingClientRect();
  const margin = 3; // the article's clip margin
  const inside = (r) => r.left >= column.left - margin && r.right <= column.right + margin;
  const faults = [];
  const scrolling = new Set();
  let brokenOverLines = 0;
  for (const e of document.querySelectorAll("[data-scrolls]")) delete e.dataset.scrolls;
  for (const math of body.querySelectorAll("math:not([display=block])")) {
    if (math.closest(".vorb-tip")) continue;
    const tex = math.querySelector("annotation")?.textContent.slice(0, 30) ?? "?";
    if (math.getClientRects().length > 1) brokenOverLines++;
    for (const token of math.querySelectorAll("mi, mn, mo, mtext")) {
      const r = token.getBoundingClientRect();
      if (r.width === 0) continue;
      let box = token.parentElement;
      while (box !== math.parentElement && !(box.scrollWidth > box.clientWidth && getComputedStyle(box).overflowX === "auto")) {
        box = box.parentElement;
      }
      if (box !== math.parentElement) {
        scrolling.add(box);
        continue;
      }
      if (!inside(r)) faults.push(`"${token.textContent}" of ${tex} at ${Math.round(r.left)}-${Math.round(r.right)}`);
    }
  }
  for (const box of scrolling) {
    box.dataset.scrolls = "";
    const r = box.getBoundingClientRect();
    if (!inside(r)) faults.push(`a scrolling box at ${Math.round(r.left)}-${Math.round(r.right)}`);
  }
  return {
    faults,
    scrolling: scrolling.size,
    brokenOverLines,
    column: [Math.round(column.left), Math.round(column.right)],
    width: document.documentElement.scrollWidth,
  };
}

// Tabs from the top of the page until focus comes round again: whether every box marked
// data-scrolls took focus, and the names the accessibility tree gives those it did.
async function scrollingStops(page, cdp) {
  await page.evaluate(() => {
    document.activeElement?.blur();
    for (const e of document.querySelectorAll("[data-walked]")) delete e.dataset.walked;
  });
  const names = [];
  for (let i = 0; i < 300; i++) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body || el.dataset.walked) return null;
      el.dataset.walked = "1";
      return { scrolls: el.matches("[data-scrolls]") };
    });
    if (!stop) break;
    if (stop.scrolls) {
      const { nodes } = await cdp.send("Accessibility.getPartialAXTree", {
        objectId: (await cdp.send("Runtime.evaluate", { expression: "document.activeElement" })).result.objectId,
        fetchRelatives: false,
      });
      names.push(nodes[0]?.name?.value ?? "");
    }
  }
  const missed = await page.evaluate(() => document.querySelectorAll("[data-scrolls]:not([data-walked])").length);
  return { missed, names };
}

try {
  const context = await browser.newContext({ viewport: { width: 320, height: 800 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const long = `${project}long`;

  // The formulas' ink at every width from 320 to 480 pixels, with the groups' punctuation.
  await load(page, long);
  const faults = [];
  const broken = [];
  let scrollingSeen = 0;
  let brokenSeen = 0;
  for (let width = 320; width <= 480; width += 10) {
    await page.setViewportSize({ width, height: 800 });
    const seen = await page.evaluate(inkOutside);
    scrollingSeen += seen.scrolling;
    brokenSeen += seen.brokenOverLines;
    if (seen.faults.length || seen.width > width) {
      faults.push(`${width}px (column ${seen.column}, page ${seen.width}): ${seen.faults.slice(0, 4).join("; ")}`);
    }
    for (const pair of await page.evaluate(brokenPairs)) broken.push(`${width}px: ${pair}`);
  }
  check(faults.length === 0, "from 320 to 480 pixels every long formula's ink is inside the column or in a " +
    "box of its own that scrolls, and the page does not scroll sideways", faults.join("\n  "));
  check(brokenSeen > 0 && scrollingSeen > 0, "some formulas break over lines and a piece too wide for a phone scrolls",
    JSON.stringify({ brokenSeen, scrollingSeen }));
  check(broken.length === 0, "no line starts with the punctuation after a formula or ends with the bracket before one",
    broken.slice(0, 8).join("\n  "));

  // Pieces on one line are set as the whole formula would be: as wide, and left to right whatever
  // the text's direction.
  await page.setViewportSize({ width: 1280, height: 800 });
  const unlike = await page.evaluate((PIECES) => {
    const found = [];
    for (const math of document.querySelectorAll(".vorb-article-body math.mathml-breakable")) {
      const whole = math.cloneNode(true);
      whole.removeAttribute("class");
      const row = whole.querySelector(":scope > semantics > mrow");
      row.firstElementChild.replaceWith(...row.firstElementChild.childNodes);
      for (const piece of [...row.children]) piece.replaceWith(...piece.childNodes);
      math.after(whole);
      const pieces = [...math.querySelectorAll(PIECES)].map((p) => p.getBoundingClientRect());
      // Each box's padding is taken back by its margin, so the pieces overlap by as much.
      const width = pieces.at(-1).right - pieces[0].left;
      const inOrder = pieces.every((r, i) => i === 0 || r.left >= pieces[i - 1].left);
      const lines = new Set(pieces.map((r) => Math.round(r.top))).size;
      if (lines === 1 && (Math.abs(width - whole.getBoundingClientRect().width) > 0.5 || !inOrder)) {
        found.push(`${math.querySelector("annotation").textContent.slice(0, 30)}: ${width} against ` +
          `${whole.getBoundingClientRect().width}${inOrder ? "" : ", out of order"}`);
      }
      whole.remove();
    }
    return found;
  }, PIECES);
  check(unlike.length === 0, "a formula in pieces on one line is as wide as it is whole, its pieces in order", unlike.join("\n  "));

  // Each formula is one formula to a screen reader, whatever pieces it is drawn in.
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const spoken = nodes.filter((n) => !n.ignored && n.role?.value === "MathMLMath").length;
  const written = await page.evaluate(() => document.querySelectorAll(".vorb-article-body math").length);
  const pieces = await page.evaluate((PIECES) =>
    [...document.querySelectorAll(".vorb-article-body math.mathml-breakable")].map((m) => m.querySelectorAll(PIECES).length), PIECES);
  check(written >= 10 && spoken === written && pieces.length >= 5 && pieces.every((n) => n >= 2),
    `the accessibility tree holds each of the ${written} formulas once, the broken ones whole`,
    JSON.stringify({ spoken, written, pieces }));

  // At the phone widths the boxes that scroll are tab stops, and the page passes axe.
  for (const width of [320, 360, 390]) {
    await page.setViewportSize({ width, height: 800 });
    await load(page, long);
    const seen = await page.evaluate(inkOutside);
    const { missed, names } = await scrollingStops(page, cdp);
    check(seen.faults.length === 0 && seen.width <= width && missed === 0 && names.every((n) => n),
      `at ${width} pixels every formula is readable: ${seen.scrolling} boxes that scroll, each a named tab stop`,
      JSON.stringify({ faults: seen.faults.slice(0, 4), width: seen.width, missed, names }));
    if (shots) await page.screenshot({ path: path.join(shots, `long-${width}.png`), fullPage: true });
  }
  const findings = await axeFindings(page);
  check(findings.length === 0, "axe finds nothing serious or critical on the page of long formulas", findings.join("\n  "));
  {
    const shift = await pageShift(context, long);
    check(shift.sum === 0, `the page of long formulas moves nothing while it loads (${shift.sum})`, shift.moved.join("\n  "));
  }

  // On A4 paper: nothing wider than the page, and nothing hidden inside a box that would scroll.
  // The page is printed for real, and judged from inside the print: the check listens for the switch
  // to print media after the page's own listeners, so it sees the layout the paper gets.
  await page.setViewportSize({ width: 794, height: 1123 });
  for (const name of ["print", "long"]) {
    await load(page, `${project}${name}`);
    await page.evaluate(() => {
      const printing = matchMedia("print");
      printing.addEventListener("change", () => {
        if (!printing.matches) return;
        const found = [];
        const page = document.documentElement.clientWidth;
        for (const e of document.querySelectorAll(".vorb-article-body :is(pre, table, .vorb-scroll, .vorb-math-scroll, math)")) {
          const r = e.getBoundingClientRect();
          const what = `${e.localName}.${String(e.className).split(" ")[0]}`;
          if (r.left < 0 || r.right > page) found.push(`${what} at ${Math.round(r.left)}-${Math.round(r.right)}`);
          if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).display !== "inline") {
            found.push(`${what} holds ${e.scrollWidth} of ${e.clientWidth} px`);
          }
        }
        window.vorbPrinted = { found, count: document.querySelectorAll(".vorb-article-body :is(pre, table, math[display=block])").length };
      });
    });
    const pdf = await page.pdf({ format: "A4" });
    if (shots) fs.writeFileSync(path.join(shots, `print-${name}.pdf`), pdf);
    const wide = await page.evaluate(() => window.vorbPrinted ?? { found: ["the page never switched to print"], count: 0 });
    check(wide.found.length === 0 && wide.count >= (name === "print" ? 3 : 0),
      `printed on A4, the ${name} page's code, tables and formulas fit the page`, wide.found.join("\n  "));
  }
  check(errors.length === 0, "no script errors", errors.join("\n  "));
} finally {
  await browser.close();
}
finish();
