// Many tabs of one preview in Debian's Chromium through playwright-core:
//   node preview_tabs_browser.mjs BASE_URL PROJECT_DIR [SCREENSHOT]
// Opens 8 tabs, saves a source and expects all 8 to reload with the new text; then a 9th tab
// loads, and a second save reloads all 9. Once with the browser's shared worker and once without
// it (the tabs share the stream through a broadcast channel). A browser opens at most six
// connections to one host: a stream per tab would leave the tabs past the sixth unable to load.
import { createRequire } from "node:module";
import { appendFileSync } from "node:fs";
import path from "node:path";

const require = createRequire(import.meta.url);
const { chromium } = require(path.join(process.env.VORB_SOURCE_DIR, "node_modules", "playwright-core"));
const [base, projectDir, shot] = process.argv.slice(2);
const url = `${base}/p/demo/methods/sampling`;
const source = path.join(projectDir, "methods/sampling.qmd");

function check(ok, what) {
  if (!ok) throw new Error(what);
  console.log(`ok: ${what}`);
}

// Resolves once the tabs' shared stream is open: whoever holds it answers a newcomer with the
// last event, and only once the stream gave one.
async function streamOpen(page, shared) {
  await page.evaluate((shared) => new Promise((resolve) => {
    if (shared) {
      const { port } = new SharedWorker("/_vorb/preview/reload.js", { name: "vorb-preview" });
      port.onmessage = () => { port.postMessage("bye"); port.close(); resolve(); };
    } else {
      const channel = new BroadcastChannel("vorb-preview");
      const asking = setInterval(() => channel.postMessage("hello"), 200);
      channel.onmessage = () => { clearInterval(asking); channel.close(); resolve(); };
      channel.postMessage("hello");
    }
  }), shared);
}

// Saves a line into the source and waits until every page shows it after a reload of its own.
async function saveAndReload(pages, line) {
  await Promise.all(pages.map((p) => p.evaluate(() => { window.vorbBefore = true; })));
  appendFileSync(source, `\n${line}\n`);
  await Promise.all(pages.map((p) => p.waitForSelector(`text=${line}`, { timeout: 90000 })));
  const stayed = await Promise.all(pages.map((p) => p.evaluate(() => window.vorbBefore === true)));
  check(stayed.every((s) => !s), `all ${pages.length} tabs reloaded with "${line}"`);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  for (const shared of [true, false]) {
    const mode = shared ? "shared worker" : "no shared worker";
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    if (!shared) await context.addInitScript(() => { delete window.SharedWorker; });
    const errors = [];
    const pages = [];
    for (let i = 0; i < 8; i++) {
      const page = await context.newPage();
      page.on("pageerror", (e) => errors.push(String(e)));
      const response = await page.goto(url, { timeout: 30000 });
      check(response.status() === 200, `${mode}: tab ${i + 1} loads`);
      pages.push(page);
    }
    await streamOpen(pages[0], shared);
    await saveAndReload(pages, `Saved with 8 tabs open (${mode}).`);

    const ninth = await context.newPage();
    ninth.on("pageerror", (e) => errors.push(String(e)));
    const response = await ninth.goto(url, { timeout: 15000 });
    check(response.status() === 200 && (await ninth.textContent("body")).includes("Saved with 8"),
      `${mode}: a 9th tab loads`);
    pages.push(ninth);
    await streamOpen(ninth, shared);
    await saveAndReload(pages, `Saved with 9 tabs open (${mode}).`);
    if (shot && shared) await ninth.screenshot({ path: shot });
    check(errors.length === 0, `${mode}: no script errors (${errors.join("; ")})`);
    await context.close();
  }
} finally {
  await browser.close();
}
