// What the theme's script costs a slow phone while a page loads, in Debian's Chromium
// (playwright-core from scripts/setup):
//   node bench/script_cost.mjs ROUNDS NAME=URL [NAME=URL]
// Each round loads the page twice in fresh browser contexts (nothing cached) at 390 pixels with the
// CPU slowed 4x (Emulation.setCPUThrottlingRate), over the loopback as it is and over a phone's
// connection (150 ms round trip, 1.6 Mbit/s down, Lighthouse's "slow 4G", applied by the browser),
// where the page arrives in pieces, each painted as it comes: once as it is and once with the
// theme's script refused, in alternating order, for each build named (each its own server of the
// same page), the builds in alternating order too. A load's figures, from the start of its navigation
// until it has loaded, its fonts are ready and one more second has passed: the sum and the longest of
// its long tasks, the time until its load event, and its cumulative layout shift.
//
// A long task is any task of 50 ms or more on the page's main thread, read from a trace of it (as
// Lighthouse reads them): the work of drawing a frame counts as much as a script's. The page's own
// reports (PerformanceObserver "longtask") leave out a frame in which no script runs, so a load
// without the script looks lighter by the frames it draws: their sum is printed beside ("the page
// reports"), not compared. The script is refused by the browser's own block list, not by
// intercepting requests: an intercepted load receives its page in other pieces than one that is not.
//
// Prints every round, then per side the median and range of each figure, and per round the script's
// long tasks less the blocked load's (the script's cost) and the ratio of the two, per connection.
import { CONNECTIONS, launchChromium, median } from "./phone.mjs";

const [rounds, ...named] = process.argv.slice(2);
const builds = named.map((s) => {
  const [name, url] = s.split(/=(.*)/s);
  return { name, url };
});
// The theme's own scripts: every script below the theme's prefix (the preview loads no other).
const THEME_SCRIPTS = "*/_vorb/theme/*.js";
const THEME_SCRIPT = /\/_vorb\/theme\/[a-z-]+\.[0-9a-f]{8}\.js$/;

const browser = await launchChromium();

async function loadOnce(url, blocked, connection) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__cost = { reported: 0, shift: 0 };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__cost.reported += entry.duration;
    }).observe({ type: "longtask", buffered: true });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__cost.shift += entry.value;
    }).observe({ type: "layout-shift", buffered: true });
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  if (blocked) await cdp.send("Network.setBlockedURLs", { urls: [THEME_SCRIPTS] });
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  if (connection) await cdp.send("Network.emulateNetworkConditions", connection);
  let scripts = 0;
  page.on("response", (response) => THEME_SCRIPT.test(response.url()) && response.ok() && scripts++);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const traced = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { traceConfig: { includedCategories: ["toplevel", "__metadata"] }, transferMode: "ReportEvents" });
  await page.goto(url, { waitUntil: "load", timeout: 300000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(1000);
  const cost = await page.evaluate(() => ({
    ...window.__cost,
    load: performance.getEntriesByType("navigation")[0].loadEventStart,
  }));
  await cdp.send("Tracing.end");
  await traced;
  await context.close();
  if (blocked ? scripts > 0 : scripts === 0) throw new Error(`${url}: the theme's script was ${blocked ? "not refused" : "not loaded"}`);
  return { ...cost, ...longTasks(events) };
}

// The sum and the longest of the tasks of 50 ms or more on the page's main thread: of the renderers'
// main threads in the trace, the busiest (the page's; a fresh context's other one stays idle).
function longTasks(events) {
  let best = { tasks: 0, longest: 0, busy: -1 };
  for (const thread of events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain")) {
    const own = events.filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.ph === "X" &&
      e.name === "ThreadControllerImpl::RunTask");
    const busy = own.reduce((sum, e) => sum + e.dur, 0);
    const long = own.filter((e) => e.dur >= 50000).map((e) => e.dur / 1000);
    if (busy > best.busy) best = { tasks: long.reduce((a, b) => a + b, 0), longest: Math.max(0, ...long), busy };
  }
  return { tasks: best.tasks, longest: best.longest };
}

const FIGURES = { tasks: ["long tasks", "ms", 0], longest: ["longest task", "ms", 0],
  reported: ["long tasks the page reports", "ms", 0], load: ["load", "ms", 0], shift: ["layout shift", "", 4] };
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
  for (const [k, what] of [["tasks", "long tasks"], ["reported", "long tasks the page reports"]]) {
    const extra = sides.script.map((c, i) => c[k] - sides.blocked[i][k]);
    const ratio = sides.script.map((c, i) => c[k] / sides.blocked[i][k]).filter(Number.isFinite);
    console.log(`${key}: the script's ${what} over the blocked load's, per round: ${summary(extra, 0, " ms")} more; ` +
      `ratio ${summary(ratio, 2)} over ${extra.length} rounds`);
  }
}
