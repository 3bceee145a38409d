// The layout shift of pages as they load, in Debian's Chromium (playwright-core from scripts/setup):
//   node bench/maths_cls.mjs ROUNDS NAME=URL[,URL...] NAME=URL[,URL...]
// Each round loads every page of each side twice, the sides in alternating order, each load in a
// fresh browser context (nothing cached) at a phone's size (412 pixels wide, or CLS_WIDTH): once over the loopback as it is (how
// Lighthouse's default run observes layout shift: it throttles only in its simulation of timings)
// and once over a throttled connection (150 ms round trip, 1.6 Mbit/s down, Lighthouse's "slow
// 4G", applied by the browser). A load's figure is the sum of the `layout-shift` entries without
// recent input (PerformanceObserver) until the page's fonts are ready and one more second has
// passed. A third load holds the page's web fonts once it is parsed and counts the frames the
// browser paints in the next two seconds: what the page's scripts cost each frame while its fonts
// are on their way (120 is all a 60 Hz display shows). Prints every load, then each page's median
// and range per side and measure, and the first side's figure over the second's per round.
import { CONNECTIONS, launchChromium, median } from "./phone.mjs";

const [rounds, ...sides] = process.argv.slice(2);
// The window's width (CLS_WIDTH), a phone's by default.
const WIDTH = Number(process.env.CLS_WIDTH || 412);
const named = sides.map((s) => {
  const [name, urls] = s.split(/=(.*)/s);
  return { name, urls: urls.split(",") };
});

const browser = await launchChromium();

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

// The frames painted in two seconds while the page's fonts are held, from half a second after the
// page is parsed.
async function framesOf(url) {
  const context = await browser.newContext({ viewport: { width: WIDTH, height: 823 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const held = [];
  await page.route(/\.woff2(\?|$)/, (route) => held.push(route));
  await page.goto(url, { waitUntil: "domcontentloaded", timeout: 120000 });
  await page.waitForTimeout(500);
  const frames = await page.evaluate(() => new Promise((resolve) => {
    let count = 0;
    const end = performance.now() + 2000;
    const frame = (t) => {
      if (t >= end) return resolve(count);
      count++;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }));
  await Promise.all(held.map((route) => route.abort()));
  await context.close();
  return frames;
}

const MEASURES = {
  ...Object.fromEntries(Object.entries(CONNECTIONS).map(([name, connection]) =>
    [name, { what: "layout shift", digits: 4, of: (url) => shiftOf(url, connection) }])),
  "fonts held": { what: "frames in 2 s", digits: 0, of: framesOf },
};

const results = new Map();  // "side page" -> [figures]
try {
  for (let r = 0; r < Number(rounds); r++) {
    const order = r % 2 ? [...named].reverse() : named;
    const line = [];
    for (const side of order) {
      for (const url of side.urls) {
        for (const [name, measure] of Object.entries(MEASURES)) {
          const key = `${side.name} ${new URL(url).pathname} (${name})`;
          const figure = await measure.of(url);
          if (!results.has(key)) results.set(key, []);
          results.get(key).push(figure);
          line.push(`${key} ${figure.toFixed(measure.digits)}`);
        }
      }
    }
    console.log(`round ${r + 1}: ${line.join(", ")}`);
  }
} finally {
  await browser.close();
}
for (const [key, xs] of [...results].sort()) {
  const { what, digits } = MEASURES[key.match(/\(([^()]*)\)$/)[1]];
  console.log(`${key}: ${what} median ${median(xs).toFixed(digits)} (range ${Math.min(...xs).toFixed(digits)}-` +
    `${Math.max(...xs).toFixed(digits)}) over ${xs.length} loads`);
}
// Each round's figure of the first side over the second's, for each of the first side's pages and
// each measure, where the second side loaded the page of the same place.
const [first, second] = named;
for (const [key, xs] of [...results].sort()) {
  if (!key.startsWith(`${first.name} `)) continue;
  const ys = results.get(`${second.name} ${key.slice(first.name.length + 1)}`);
  const ratios = ys ? xs.map((x, i) => x / ys[i]).filter(Number.isFinite) : [];
  if (ratios.length) {
    console.log(`${key} over ${second.name}: median ${median(ratios).toFixed(3)} (range ` +
      `${Math.min(...ratios).toFixed(3)}-${Math.max(...ratios).toFixed(3)}) over ${ratios.length} rounds`);
  }
}
