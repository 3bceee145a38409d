// What the theme's script costs a slow phone while a page loads, in Debian's Chromium
// (playwright-core from scripts/setup):
//   node bench/script_cost.mjs ROUNDS NAME=URL [NAME=URL]
// Each round loads the page twice in fresh browser contexts (nothing cached) at 390 pixels with the
// CPU slowed 4x (Emulation.setCPUThrottlingRate), over the loopback as it is and over a phone's
// connection (150 ms round trip, 1.6 Mbit/s down, Lighthouse's "slow 4G", applied by the browser),
// where the page arrives in pieces, each painted as it comes: once as it is and once with the
// theme's script refused, in alternating order, for each build named (each its own server of the
// same page), the builds in alternating order too. A load's figures, from the start of its navigation until it has
// loaded, its fonts are ready and one more second has passed: the sum and the longest of its long
// tasks (PerformanceObserver "longtask", tasks of 50 ms or more), the time until its load event, and
// its cumulative layout shift. Prints every round, then per side the median and range of each
// figure, and per round the script's long tasks less the blocked load's (the script's cost) and the
// ratio of the two, per connection.
import { CONNECTIONS, launchChromium, median } from "./phone.mjs";

const [rounds, ...named] = process.argv.slice(2);
const builds = named.map((s) => {
  const [name, url] = s.split(/=(.*)/s);
  return { name, url };
});
// The theme's own scripts: every hashed script below the theme's prefix (the preview loads no other).
const THEME_SCRIPT = /\/_vorb\/theme\/[a-z-]+\.[0-9a-f]{8}\.js$/;

const browser = await launchChromium();

async function loadOnce(url, blocked, connection) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__cost = { tasks: 0, longest: 0, shift: 0 };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        window.__cost.tasks += entry.duration;
        window.__cost.longest = Math.max(window.__cost.longest, entry.duration);
      }
    }).observe({ type: "longtask", buffered: true });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__cost.shift += entry.value;
    }).observe({ type: "layout-shift", buffered: true });
  });
  if (blocked) await page.route(THEME_SCRIPT, (route) => route.abort());
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  if (connection) await cdp.send("Network.emulateNetworkConditions", connection);
  await page.goto(url, { waitUntil: "load", timeout: 300000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(1000);
  const cost = await page.evaluate(() => ({
    ...window.__cost,
    load: performance.getEntriesByType("navigation")[0].loadEventStart,
  }));
  await context.close();
  return cost;
}

const FIGURES = { tasks: ["long tasks", "ms", 0], longest: ["longest task", "ms", 0], load: ["load", "ms", 0],
  shift: ["layout shift", "", 4] };
// "build, connection" -> { script: [costs], blocked: [costs] }
const runs = new Map();
try {
  for (let r = 0; r < Number(rounds); r++) {
    const sides = r % 2 ? ["blocked", "script"] : ["script", "blocked"];
    for (const build of r % 2 ? [...builds].reverse() : builds) {
      for (const [name, connection] of Object.entries(CONNECTIONS)) {
        const key = `${build.name}, ${name}`;
        if (!runs.has(key)) runs.set(key, { script: [], blocked: [] });
        const line = [];
        for (const side of sides) {
          const cost = await loadOnce(build.url, side === "blocked", connection);
          runs.get(key)[side].push(cost);
          line.push(`${side}: ${Object.entries(FIGURES).map(([k, [what, unit, digits]]) =>
            `${what} ${cost[k].toFixed(digits)}${unit ? " " + unit : ""}`).join(", ")}`);
        }
        console.log(`round ${r + 1} (${key}): ${line.join("; ")}`);
      }
    }
  }
} finally {
  await browser.close();
}
const summary = (xs, digits, unit = "") =>
  `median ${median(xs).toFixed(digits)}${unit} (range ${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)}${unit})`;
for (const [key, sides] of runs) {
  for (const [side, costs] of Object.entries(sides)) {
    for (const [k, [what, unit, digits]] of Object.entries(FIGURES)) {
      console.log(`${key}, ${side}, ${what}: ${summary(costs.map((c) => c[k]), digits, unit ? " " + unit : "")}`);
    }
  }
}
for (const [key, sides] of runs) {
  const extra = sides.script.map((c, i) => c.tasks - sides.blocked[i].tasks);
  const ratio = sides.script.map((c, i) => c.tasks / sides.blocked[i].tasks).filter(Number.isFinite);
  console.log(`${key}: the script's long tasks over the blocked load's, per round: ${summary(extra, 0, " ms")} more; ` +
    `ratio ${summary(ratio, 2)} over ${extra.length} rounds`);
}
