// The layout shift of pages as they load, in Debian's Chromium (playwright-core from scripts/setup):
//   node bench/maths_cls.mjs ROUNDS NAME=URL[,URL...] NAME=URL[,URL...]
// Each round loads every page of each side twice, the sides in alternating order, each load in a
// fresh browser context (nothing cached) at a phone's size (412 pixels wide, or CLS_WIDTH): once over the loopback as it is (how
// Lighthouse's default run observes layout shift: it throttles only in its simulation of timings)
// and once over a throttled connection (150 ms round trip, 1.6 Mbit/s down, Lighthouse's "slow
// 4G", applied by the browser). A load's figure is the sum of the `layout-shift` entries without
// recent input (PerformanceObserver) until the page's fonts are ready and one more second has
// passed. Prints every load, then each page's median and range per side and connection.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { chromium } = require(path.join(root, "node_modules", "playwright-core"));

const [rounds, ...sides] = process.argv.slice(2);
// The window's width (CLS_WIDTH), a phone's by default.
const WIDTH = Number(process.env.CLS_WIDTH || 412);
const named = sides.map((s) => {
  const [name, urls] = s.split(/=(.*)/s);
  return { name, urls: urls.split(",") };
});

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

const CONNECTIONS = {
  loopback: null,
  "slow 4G": { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 },
};

async function shiftOf(url, connection) {
  const context = await browser.newContext({ viewport: { width: WIDTH, height: 823 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__shift = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__shift += entry.value;
    }).observe({ type: "layout-shift", buffered: true });
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  if (connection) await cdp.send("Network.emulateNetworkConditions", connection);
  await page.goto(url, { waitUntil: "load", timeout: 120000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(1000);
  const shift = await page.evaluate(() => window.__shift);
  await context.close();
  return shift;
}

const results = new Map();  // "side page" -> [figures]
try {
  for (let r = 0; r < Number(rounds); r++) {
    const order = r % 2 ? [...named].reverse() : named;
    const line = [];
    for (const side of order) {
      for (const url of side.urls) {
        for (const [name, connection] of Object.entries(CONNECTIONS)) {
          const key = `${side.name} ${new URL(url).pathname} (${name})`;
          const shift = await shiftOf(url, connection);
          if (!results.has(key)) results.set(key, []);
          results.get(key).push(shift);
          line.push(`${key} ${shift.toFixed(4)}`);
        }
      }
    }
    console.log(`round ${r + 1}: ${line.join(", ")}`);
  }
} finally {
  await browser.close();
}
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
for (const [key, xs] of [...results].sort()) {
  console.log(`${key}: layout shift median ${median(xs).toFixed(4)} (range ${Math.min(...xs).toFixed(4)}-` +
    `${Math.max(...xs).toFixed(4)}) over ${xs.length} loads`);
}
