// What the theme's script moves while a page loads, in Debian's Chromium driven by playwright-core:
//   node layout_shift_browser.mjs [--shots DIR] PAGE_URL
// against a `vorb preview` of a page of many inline roots (e2e_layout_shift_browser.sh). Prints one
// "ok:" line per check and ends with "N passed, N failed".
import path from "node:path";
import { check, finish, launch, scriptArgs } from "./browser_checks.mjs";

const { shots, args } = scriptArgs();
const [url] = args;
const browser = await launch();

// How the page and its fonts reach the reader. Each load is a fresh context. When the fonts
// arrive decides how far their swap moves the page (font-display: swap), with or without the
// script; so each timing fixes it: before the first paint (from the cache of an earlier visit),
// well after it, or never.
const TIMINGS = {
  "fonts from the cache": { warm: true },
  // The fonts arrive after the page has been painted in its fallback fonts and swap in.
  "fonts late": { fontDelay: 1500 },
  "fonts never": { fontDelay: -1 },
  // The page arrives in pieces, each painted as it comes (Lighthouse's "slow 4G").
  "slow connection": { network: { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 } },
};

// The sum of the page's layout shifts (without recent input) from its first paint until it has
// loaded, its fonts have arrived or been refused, and a second has passed; with the theme's script
// blocked when `blocked`. Also the page's script errors.
async function loadShift(timing, blocked) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // A font refused on purpose is no fault of the page.
  page.on("console", (m) => m.type() === "error" && !/Failed to load resource/.test(m.text()) && errors.push(m.text()));
  await page.addInitScript(() => {
    window.__shift = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__shift += entry.value;
    }).observe({ type: "layout-shift", buffered: true });
  });
  if (blocked) await page.route(/\/drawers\.[0-9a-f]+\.js$/, (route) => route.abort());
  if (timing.fontDelay) {
    await page.route(/\.woff2(\?|$)/, async (route) => {
      if (timing.fontDelay < 0) return route.abort();
      await new Promise((resolve) => setTimeout(resolve, timing.fontDelay));
      return route.continue();
    });
  }
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  if (timing.warm) {
    await page.goto(url, { waitUntil: "load", timeout: 120000 });
    await page.evaluate(() => document.fonts.ready);
    await page.goto("about:blank");
  } else {
    await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  }
  if (timing.network) await cdp.send("Network.emulateNetworkConditions", timing.network);
  await page.goto(url, { waitUntil: "load", timeout: 120000 });
  await page.evaluate(() => document.fonts.ready);
  if (timing.fontDelay > 0) await page.waitForFunction(() => document.fonts.status === "loaded" && [...document.fonts].some((f) => f.status === "loaded"), null, { timeout: 60000 });
  await page.waitForTimeout(1000);
  const shift = await page.evaluate(() => window.__shift);
  return { shift, errors, page, context };
}

// Each root's room after its contents (in the window's pixels, and in ems of its font), and
// whether the script set its width (run in the page).
function roots() {
  return [...document.querySelectorAll(".vorb-article-body msqrt, .vorb-article-body mroot")].map((root) => {
    const contents = root.localName === "mroot" ? root.firstElementChild : root.lastElementChild;
    let end = contents.getBoundingClientRect().right;
    for (const part of contents.querySelectorAll("*")) end = Math.max(end, part.getBoundingClientRect().right);
    const room = root.getBoundingClientRect().right - end;
    return {
      tex: root.closest("math").querySelector("annotation")?.textContent,
      zoom: root.currentCSSZoom,
      room,
      set: root.style.width !== "",
    };
  });
}

try {
  for (const [name, timing] of Object.entries(TIMINGS)) {
    const off = await loadShift(timing, true);
    const measured = await off.page.evaluate(roots);
    await off.context.close();
    const on = await loadShift(timing, false);
    // The page moves no more than it does without the script: whatever its trims change, each is
    // laid out before the frame that shows it.
    check(on.shift <= off.shift,
      `${name}: the page moves no more with the theme's script (${on.shift.toFixed(4)}) than without it (${off.shift.toFixed(4)})`);
    const seen = await on.page.evaluate(roots);
    const wide = seen.filter((r) => Math.abs(r.room) > 0.5);
    check(seen.length >= 500 && wide.length === 0,
      `${name}: each of the ${seen.length} roots ends where its contents end, not before nor after`,
      wide.slice(0, 5).map((r) => `${r.tex} (zoom ${r.zoom}): ${r.room.toFixed(1)} px`).join("\n  "));
    if (name === "fonts from the cache") {
      // Without the script Chromium keeps room after the smaller sign: the check above saw trims.
      const untrimmed = measured.filter((r) => r.room > 0.5);
      check(untrimmed.length >= 100 && seen.filter((r) => r.set).length >= untrimmed.length,
        `without the script ${untrimmed.length} roots keep room after their contents; the script set their widths`);
      // Under an author's zoom the boxes are measured in the window's pixels and the width is set
      // in the root's own: one unit for both, or the room comes back times the zoom.
      const zoomed = seen.filter((r) => r.zoom === 1.5);
      const zoomedRoom = measured.filter((r) => r.zoom === 1.5 && r.room > 0.5);
      check(zoomed.length >= 10 && zoomedRoom.length >= 1 && zoomed.every((r) => Math.abs(r.room) <= 0.5),
        `under an author's zoom of 1.5 the roots end where their contents end (${zoomedRoom.length} kept room without the script)`,
        JSON.stringify(zoomed.filter((r) => Math.abs(r.room) > 0.5)));
      if (shots) await on.page.screenshot({ path: path.join(shots, "roots-390.png"), fullPage: true });
    }
    check(on.errors.length === 0, `${name}: no script errors`, on.errors.join("\n  "));
    await on.context.close();
  }
} finally {
  await browser.close();
}
finish();
