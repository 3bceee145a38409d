// Drives Debian's Chromium through playwright-core against a running `vorb preview` that serves
// the pages of e2e_overlay_browser.sh:
//   node overlay_browser.mjs BASE_URL [SCREENSHOT_DIR]
// At a phone and a desktop width: no point of the site's header, mobile bar, sidebar, rail, pager
// or footer is covered by the page (elementFromPoint, each part scrolled into view); the page's
// copies of the build's tooltip classes show nothing; each glossary tooltip holds its definition
// and the sentence around its term stays one paragraph; tooltips at the column's edges show
// whole; links and labels naming the drawers are harmless, and a drawer opened by the address
// closes by Escape and by its close button. On a wide screen a margin note shows whole.
import { createRequire } from "node:module";
import path from "node:path";
import { settled } from "./browser_checks.mjs";

const require = createRequire(import.meta.url);
const { chromium } = require(path.join(process.env.VORB_SOURCE_DIR, "node_modules", "playwright-core"));
const [base, shots] = process.argv.slice(2);

function check(ok, what) {
  if (!ok) throw new Error(what);
  console.log(`ok: ${what}`);
}

// The site's parts that are shown at this width, each scrolled into view in turn, with the
// points of each that some element of the page covers.
async function coveredChrome(page) {
  const parts = await page.evaluate(() => {
    const selectors = ["body > header.vorb-header", ".vorb-main > .vorb-mobile-bar", "body > .vorb-layout > .vorb-sidebar",
      "body > .vorb-layout > .vorb-rail", "article.vorb-article > nav.vorb-pager", "body > footer.vorb-footer"];
    return selectors.filter((s) => {
      const e = document.querySelector(s);
      if (!e) return false;
      const style = getComputedStyle(e);
      const box = e.getBoundingClientRect();
      return style.display !== "none" && style.visibility === "visible" && box.width > 0 && box.height > 0;
    });
  });
  const covered = [];
  for (const selector of parts) {
    await page.evaluate((s) => document.querySelector(s).scrollIntoView({ block: "center" }), selector);
    await settled(page);
    covered.push(...await page.evaluate((s) => {
      const part = document.querySelector(s);
      const box = part.getBoundingClientRect();
      const top = Math.max(box.top, 0);
      const bottom = Math.min(box.bottom, innerHeight);
      const hits = [];
      for (const fx of [0.02, 0.25, 0.5, 0.75, 0.98]) {
        for (const fy of [0.1, 0.5, 0.9]) {
          const x = box.left + fx * box.width;
          const y = top + fy * (bottom - top);
          const hit = document.elementFromPoint(x, y);
          if (hit && !part.contains(hit)) hits.push(`${s} at (${Math.round(x)},${Math.round(y)}): ${hit.outerHTML.slice(0, 60)}`);
        }
      }
      return hits;
    }, selector));
  }
  return { parts, covered };
}

// The tooltip of the term `key` (the n-th such term), focused: its text, whether it is the
// term's own and shows whole inside the window and the article's body, and the paragraph that
// holds the term.
async function focusTip(page, key, n = 0) {
  const term = page.locator(`span.vorb-term[data-vorb-term="${key}"]`).nth(n);
  await term.focus();
  await settled(page);
  return term.evaluate((host) => {
    const tip = document.getElementById(host.getAttribute("aria-describedby"));
    const box = tip?.getBoundingClientRect();
    const body = host.closest(".vorb-article-body").getBoundingClientRect();
    const fixed = tip && getComputedStyle(tip).position === "fixed";
    const inside = (outer, b) => b.left >= outer.left - 0.5 && b.right <= outer.right + 0.5 &&
      b.top >= outer.top - 0.5 && b.bottom <= outer.bottom + 0.5;
    const window = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    const paragraph = host.parentElement.closest("p");
    // Inside the rounded corners.
    const corners = box ? [[box.left + 14, box.top + 14], [box.right - 14, box.top + 14], [box.left + 14, box.bottom - 14],
      [box.right - 14, box.bottom - 14]] : [];
    return {
      own: Boolean(tip && tip.parentElement === host && tip.classList.contains("vorb-tip")),
      text: tip?.textContent ?? "",
      whole: Boolean(box && box.width > 0 && inside(window, box) && (fixed || inside(body, box))),
      // Every corner of the tooltip is the tooltip's own pixel: nothing cuts or covers it.
      seen: corners.every(([x, y]) => tip.contains(document.elementFromPoint(x, y))),
      hits: corners.map(([x, y]) => document.elementFromPoint(x, y)?.outerHTML.slice(0, 50)),
      box: box && [box.left, box.top, box.right, box.bottom].map(Math.round),
      paragraph: paragraph?.textContent.replace(/\s+/g, " ") ?? null,
      blocksInTip: tip ? tip.querySelectorAll("ul, ol, li, table, div, p, pre").length : -1,
    };
  });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run"],
});
try {
  for (const [name, viewport] of [["phone", { width: 390, height: 844 }], ["desktop", { width: 1280, height: 900 }],
    ["wide", { width: 1600, height: 900 }]]) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();

    await page.goto(`${base}/p/demo/overlay`);
    await page.waitForLoadState("networkidle");
    const s = await page.evaluate(() => {
      const body = document.querySelector("article.vorb-article > .vorb-article-body");
      const fake = body.querySelector("span[data-t]");
      return {
        reserved: [...body.querySelectorAll("[data-t], label")].flatMap((e) => [...e.classList]),
        fakeShown: fake ? getComputedStyle(fake).position !== "static" || fake.parentElement.classList.length > 0 : true,
        labelFor: body.querySelector("label")?.getAttribute("for") ?? null,
        named: [...document.querySelectorAll("[name], [id]")].filter((e) => body.contains(e))
          .map((e) => e.getAttribute("name") ?? e.id).filter((v) => v.startsWith("vorb-toc") || v === "vorb-nav-toggle"),
        refLinked: Boolean(body.querySelector('a.vorb-ref[href*="sampling"]')),
        drawerLinks: [...body.querySelectorAll("a[href]")].map((a) => a.getAttribute("href")).filter((h) => h.includes("#vorb-")),
      };
    });
    check(s.reserved.length === 0 && !s.fakeShown, `${name}: the page's copies of the tooltip's classes are gone ${JSON.stringify(s.reserved)}`);
    check(s.refLinked && s.labelFor === null && s.named.length === 0 && s.drawerLinks.length === 0,
      `${name}: no label, name or link of the page names the drawers ${JSON.stringify(s)}`);
    let c = await coveredChrome(page);
    check(c.parts.length >= 4 && c.covered.length === 0, `${name}: the overlay page covers no part of ${c.parts.join(", ")} ${JSON.stringify(c.covered)}`);

    if (name === "wide") {
      // The asides stand in the margin beside the column, which the body's clip leaves them.
      const aside = await page.evaluate(() => {
        const note = document.querySelector(".vorb-article-body aside.vorb-aside");
        note.scrollIntoView({ block: "center" });
        const box = note.getBoundingClientRect();
        const column = document.querySelector(".vorb-article-body > p").getBoundingClientRect();
        const corners = [[box.left + 3, box.top + 3], [box.right - 3, box.top + 3], [box.left + 3, box.bottom - 3],
          [box.right - 3, box.bottom - 3]];
        return {
          beside: box.left >= column.right,
          seen: corners.every(([x, y]) => note.contains(document.elementFromPoint(x, y))),
        };
      });
      check(aside.beside && aside.seen, `wide: the margin note stands beside the column, whole ${JSON.stringify(aside)}`);
    }
    const tips = [
      ["kinds", 1, "Two kinds:", "one kind", "Before the list kinds"],
      ["shown", 0, "Shown as", null, "Before maths shown"],
      ["raw", 0, "Raw start.", "raw cell", "Before raw raw"],
    ];
    for (const [key, n, start, cut, sentence] of tips) {
      const t = await focusTip(page, key, n);
      check(t.own && t.text.includes(start) && (!cut || (!t.text.includes(cut) && t.text.includes("\u2026"))) && t.blocksInTip === 0,
        `${name}: the ${key} tooltip holds its definition, cut short at a block (${JSON.stringify(t.text)})`);
      check(t.paragraph !== null && t.paragraph.includes(sentence) && /after (the list|maths|raw)/.test(t.paragraph),
        `${name}: the sentence around ${key} is one paragraph (${JSON.stringify(t.paragraph?.slice(0, 80))})`);
      check(t.whole && t.seen, `${name}: the ${key} tooltip shows whole ${JSON.stringify(t)}`);
    }
    const listed = await page.evaluate(() => [...document.querySelectorAll(".vorb-article-body li")]
      .filter((li) => !li.closest(".vorb-glossary")).map((li) => li.textContent));
    check(listed.length === 0, `${name}: no list of a definition shows in the article ${JSON.stringify(listed)}`);
    for (const n of [0, 2]) {
      await page.evaluate(() => window.scrollTo(0, 0));
      const t = await focusTip(page, "kinds", n);
      check(t.whole && t.seen, `${name}: the tooltip of a term at the column's ${n ? "right edge" : "left edge and top"} shows whole`);
    }
    if (shots) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(shots, `overlay-${name}.png`), fullPage: true });
      await page.locator(`span.vorb-term[data-vorb-term="kinds"]`).nth(2).focus();
      await settled(page);
      await page.screenshot({ path: path.join(shots, `overlay-${name}-tooltip.png`) });
    }
    await page.keyboard.press("Escape");

    if (name === "phone") {
      const drawer = () => page.evaluate(() => {
        const panel = document.querySelector("body > .vorb-layout > .vorb-main > .vorb-toc-panel");
        const button = document.querySelector(".vorb-mobile-bar > .vorb-toc-button");
        return { shown: getComputedStyle(panel).visibility === "visible", expanded: button?.getAttribute("aria-expanded") };
      });
      await page.getByText("contents", { exact: true }).click();
      await settled(page);
      check(!(await drawer()).shown, "phone: the page's link to the contents opens no drawer");
      for (const how of ["Escape", "close button"]) {
        await page.evaluate(() => { location.hash = "#vorb-toc"; });
        await settled(page);
        const open = await drawer();
        check(open.shown && open.expanded === "true", `phone: the address opens the contents drawer, and its button says so (${JSON.stringify(open)})`);
        if (how === "Escape") await page.keyboard.press("Escape");
        else await page.locator(".vorb-toc-panel > .vorb-drawer-close > a").click();
        await settled(page);
        const closed = await drawer();
        check(!closed.shown && closed.expanded === "false", `phone: ${how} closes it (${JSON.stringify(closed)})`);
      }
    }

    for (const attack of ["margins", "transform", "zoom", "dialog"]) {
      await page.goto(`${base}/p/demo/${attack}`);
      await page.waitForLoadState("networkidle");
      c = await coveredChrome(page);
      check(c.parts.length >= 4 && c.covered.length === 0, `${name}: the ${attack} page covers no part of ${c.parts.join(", ")} ${JSON.stringify(c.covered.slice(0, 4))}`);
      if (shots) {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: path.join(shots, `${attack}-${name}.png`), fullPage: true });
      }
    }
    await context.close();
  }
} finally {
  await browser.close();
}
