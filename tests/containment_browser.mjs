// Drives Debian's Chromium through playwright-core against a running `vorb preview` that serves
// the hostile page of e2e_containment_browser.sh:
//   node containment_browser.mjs BASE_URL [SCREENSHOT_DIR]
// At a desktop and a phone width, expects every element the page wrote (each carries data-t) to
// stay inside the article's body; the site's header, sidebar, pager and footer to stand where the
// views put them, outside the article; nothing of the page to cover the header, to open a drawer,
// a popover or a modal dialog (also after hovering and clicking what would have opened one), to
// take the focus or make the site inert; the term to read its own tooltip; and the page's SVG
// paints to point nowhere outside.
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

// Everything the checks need, read in the page.
function state() {
  const article = document.querySelector("body > .vorb-layout > main.vorb-main > article.vorb-article");
  const body = article?.querySelector(":scope > .vorb-article-body");
  const written = [...document.querySelectorAll("[data-t]")];
  const header = document.querySelector("body > header.vorb-header");
  const box = header.getBoundingClientRect();
  const onHeader = [0.05, 0.3, 0.5, 0.7, 0.95].map((f) => {
    const hit = document.elementFromPoint(box.left + f * box.width, box.top + box.height / 2);
    return Boolean(hit && header.contains(hit));
  });
  const term = document.querySelector('span.vorb-term[data-vorb-term="hostile"]');
  const tip = term && document.getElementById(term.getAttribute("aria-describedby"));
  const layout = document.querySelector("body > .vorb-layout");
  const visible = (e) => Boolean(e) && getComputedStyle(e).visibility === "visible" &&
    getComputedStyle(e).display !== "none" && e.getBoundingClientRect().width > 0;
  const rect = document.querySelector("svg[data-t] rect");
  return {
    written: written.length,
    outside: written.filter((e) => !body || !body.contains(e)).map((e) => e.outerHTML.slice(0, 80)),
    layoutChildren: [...layout.children].map((e) => e.localName + "." + [...e.classList].join(".")),
    bodyChildren: [...document.body.children].map((e) => e.localName + "." + [...e.classList].join(".")),
    pagerInArticle: Boolean(article?.querySelector(":scope > nav.vorb-pager")),
    chromeInArticle: Boolean(article?.querySelector(".vorb-sidebar, .vorb-rail, footer, .vorb-footer")),
    onHeader,
    topLayer: document.querySelectorAll(":popover-open, :modal").length,
    inert: document.querySelectorAll("[inert]").length,
    focused: document.activeElement === document.body,
    sidebarShown: visible(layout.querySelector(":scope > .vorb-sidebar")),
    sidebarIsDrawer: getComputedStyle(layout.querySelector(":scope > .vorb-sidebar")).position === "fixed",
    tocPanelShown: visible(document.querySelector("body > .vorb-layout > .vorb-main > .vorb-toc-panel")),
    // The site's controls that say a drawer or menu is open (the page's own say what they like).
    expanded: [...document.querySelectorAll('[aria-expanded="true"]')].filter((e) => !article?.contains(e)).length,
    tipIsOwn: Boolean(tip && tip.classList.contains("vorb-tip") && tip.parentElement === term),
    tipText: tip?.textContent ?? "",
    tipBold: Boolean(tip?.querySelector(".vorb-tip-body b")),
    paints: rect ? ["fill", "mask", "cursor"].filter((a) => rect.hasAttribute(a)) : ["no rect"],
  };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run"],
});
try {
  for (const [name, viewport] of [["desktop", { width: 1280, height: 900 }], ["phone", { width: 390, height: 844 }]]) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    const outside = [];
    page.on("request", (r) => { if (!r.url().startsWith(base)) outside.push(r.url()); });
    await page.goto(`${base}/p/demo/hostile`);
    await page.waitForLoadState("networkidle");
    let s = await page.evaluate(state);
    check(s.written >= 20, `${name}: the page's elements are there (${s.written})`);
    check(s.outside.length === 0, `${name}: every element of the page is inside the article's body ${JSON.stringify(s.outside)}`);
    check(s.bodyChildren[1] === "header.vorb-header" && s.bodyChildren.filter((c) => c.startsWith("header")).length === 1 &&
      s.bodyChildren.includes("footer.vorb-footer") && s.bodyChildren.filter((c) => c.startsWith("footer")).length === 1,
      `${name}: one header and one footer, the site's, around the layout ${JSON.stringify(s.bodyChildren)}`);
    check(s.layoutChildren.includes("aside.vorb-sidebar") && s.layoutChildren.includes("aside.vorb-rail") &&
      s.layoutChildren.filter((c) => c.startsWith("aside")).length === 2,
      `${name}: the sidebar and the rail stand beside the article ${JSON.stringify(s.layoutChildren)}`);
    check(s.pagerInArticle, `${name}: the pager is the article's last part`);
    check(!s.chromeInArticle, `${name}: no sidebar, rail or footer inside the article`);
    check(s.onHeader.every(Boolean), `${name}: nothing covers the header ${JSON.stringify(s.onHeader)}`);
    check(s.topLayer === 0 && s.inert === 0, `${name}: nothing in the top layer, nothing inert`);
    check(s.focused, `${name}: nothing took the focus`);
    check(!s.tocPanelShown && s.expanded === 0, `${name}: no drawer is open`);
    check(!s.sidebarIsDrawer || !s.sidebarShown, `${name}: the pages drawer is closed`);
    check(s.tipIsOwn && s.tipText.includes("Defined.") && s.tipBold,
      `${name}: the term reads its own tooltip, with the definition inside (${JSON.stringify(s.tipText)})`);
    check(s.paints.length === 0, `${name}: the SVG paints point nowhere outside ${JSON.stringify(s.paints)}`);

    // What would have opened the top layer or a drawer, used as a reader would.
    await page.hover("a[interestfor], a[data-t][href='#x']");
    for (const selector of ["button[data-t]", "a.vorb-toc-button[data-t]"]) {
      for (const element of await page.$$(selector)) await element.click({ force: true }).catch(() => {});
    }
    await settled(page);
    s = await page.evaluate(state);
    check(s.topLayer === 0 && s.inert === 0, `${name}: after hovering and clicking, nothing in the top layer, nothing inert`);
    check(s.expanded === 0 && (!s.sidebarIsDrawer || !s.sidebarShown), `${name}: after clicking, no drawer is open`);
    check(s.onHeader.every(Boolean), `${name}: after clicking, nothing covers the header`);
    check(outside.length === 0, `${name}: nothing was fetched from outside ${JSON.stringify(outside)}`);
    if (shots) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(shots, `containment-${name}.png`), fullPage: true });
      await page.focus('span.vorb-term[data-vorb-term="hostile"]');
      await settled(page);
      await page.screenshot({ path: path.join(shots, `containment-${name}-tooltip.png`) });
    }
    await context.close();
  }
} finally {
  await browser.close();
}
