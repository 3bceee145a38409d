// Drives Debian's Chromium through playwright-core against a running `vorb preview`:
//   node preview_browser.mjs BASE_URL PROJECT_DIR [SCREENSHOT_DIR]
// Switches the theme on pages whose names a URL encodes and expects to come back to them; expects
// only the island whose props the sanitiser checked to mount; opens a
// page, changes its source and waits for the page to reload with the new text; breaks the settings
// with a value holding carriage returns and waits for the error banner, without a reload; with PREVIEW_NO_BUILD (the address of a preview whose first
// build failed), expects its banner to say only that the build failed; with SCREENSHOT_DIR, saves
// the page light and dark and with the banners.
import { createRequire } from "node:module";
import { appendFileSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const require = createRequire(import.meta.url);
const sourceDir = process.env.VORB_SOURCE_DIR;
const { chromium } = require(path.join(sourceDir, "node_modules", "playwright-core"));
const [base, projectDir, shots] = process.argv.slice(2);

// The longest a rebuild may take before the page shows it.
const REBUILD = 300000;

function check(ok, what) {
  if (!ok) throw new Error(what);
  console.log(`ok: ${what}`);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // The theme switch goes back to the page it was used on, also when the page's name holds
  // characters a URL must encode; the title shows as written (curly quotes as Pandoc gives them).
  const title = "Methods \u201cm\u201d <&>";
  for (const [url, text] of [["/p/demo/c%23d", "The hash page."], ["/p/demo/my%20notes", "The spaced page."]]) {
    await page.goto(`${base}${url}`);
    check((await page.textContent("article")).includes(text), `${url} is shown`);
    const before = await page.getAttribute("html", "data-theme");
    await Promise.all([page.waitForNavigation(), page.click("form.vorb-theme button")]);
    check(new URL(page.url()).pathname === url, `the theme switch returns to ${url} (${page.url()})`);
    check((await page.textContent("article")).includes(text), `${url} is shown again`);
    check((await page.getAttribute("html", "data-theme")) !== before, `the theme of ${url} changed`);
  }
  await page.goto(`${base}/p/demo/c%23d`);
  check((await page.title()).startsWith(`${title} \u00b7 `), `the <title> holds the title (${await page.title()})`);
  check((await page.textContent("h1.vorb-title")) === title, "the heading holds the title");
  check((await page.textContent(".vorb-sidebar a[aria-current=page]")) === title, "the sidebar holds the title");
  const theme = await fetch(`${base}/_vorb/theme`, {
    method: "POST", redirect: "manual",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: "theme=dark&return=" + encodeURIComponent("/p/demo/my notes"),
  });
  check(theme.headers.get("location") === "/p/demo/my%20notes",
    `Location is percent-encoded (${theme.headers.get("location")})`);
  await context.clearCookies();

  await page.goto(`${base}/p/demo/islands`);
  await page.waitForSelector(".vorb-island.vorb-island--live table", { timeout: 10000 });
  check((await page.textContent(".vorb-island--live")).includes("second"), "the checked island is mounted");
  check((await page.getAttribute("div[data-vorb-island]:not(.vorb-island)", "data-vorb-island-error"))
    === "island props were not checked", "the hand-written island is not mounted");

  await page.goto(`${base}/p/demo/methods/sampling`);
  check((await page.textContent("body")).includes("We draw"), "the article is shown");

  // A save makes the page reload by itself: by the stream's reload event, or, when the stream
  // opens after the build, by the build it names being another than the page's. (A rebuild on a
  // busy machine takes a while: the waits below are guards, not measures.)
  const reloaded = page.waitForEvent("load", { timeout: REBUILD });
  appendFileSync(path.join(projectDir, "methods/sampling.qmd"), "\nA sentence added while watching.\n");
  await reloaded;
  await page.waitForSelector("text=A sentence added while watching.", { timeout: 30000 });
  check(true, "the page reloaded with the new text");

  if (shots) {
    for (const scheme of ["light", "dark"]) {
      await context.addCookies([{ name: "vorb_theme", value: scheme, url: base }]);
      await page.goto(`${base}/p/demo/methods/sampling`);
      await page.screenshot({ path: path.join(shots, `article-${scheme}.png`), fullPage: false });
    }
    console.log(`screenshots in ${shots}`);
  }

  // A broken build: the banner tells, the page keeps the last good build. The error quotes a
  // value whose carriage returns would end lines of the event stream: they are escaped as the
  // terminal shows them, stay the error's text and forge no "reload" event, so the page stays as
  // it is.
  const settings = path.join(projectDir, "vorb.toml");
  const good = readFileSync(settings, "utf8");
  await page.evaluate(() => { window.vorbStayed = true; });
  writeFileSync(settings, good.replace(/^kind = .*$/m,
    'kind = "project\\revent: reload\\rdata: x\\r\\r"'));
  const banner = await page.waitForSelector(".vorb-preview-banner[role=alert]", { timeout: REBUILD });
  const text = await banner.textContent();
  check(text.startsWith("Build failed; showing the last good build.\n\n"), "the error banner shows");
  check(text.includes("project\\x0devent: reload\\x0ddata: x\\x0d\\x0d"),
    `the carriage returns of the error are escaped in its text (${JSON.stringify(text.slice(-120))})`);
  if (shots) await page.screenshot({ path: path.join(shots, "article-build-error.png") });
  check((await page.textContent("body")).includes("A sentence added while watching."),
    "the last good build stays on screen");
  // The page hears of the next build after whatever the error's event carried, and a page that
  // reloads lets go of the stream first: when the next build's start reaches it (its cursor turns
  // to progress), the page is the one that showed the error only if no reload came between.
  let heard;
  const building = new Promise((resolve) => { heard = resolve; });
  await page.exposeFunction("vorbBuildingHeard", (stayed) => heard(stayed));
  await page.evaluate(() => {
    const root = document.documentElement;
    new MutationObserver(() => {
      if (root.style.cursor === "progress") window.vorbBuildingHeard(window.vorbStayed === true);
    }).observe(root, { attributes: true, attributeFilter: ["style"] });
  });
  page.once("load", () => heard("it loaded again before the next build was heard"));
  writeFileSync(settings, good);
  const stayed = await Promise.race([building,
    new Promise((resolve) => setTimeout(() => resolve("no build heard"), REBUILD).unref())]);
  check(stayed === true, `the page did not reload (${stayed})`);
  await page.waitForSelector(".vorb-preview-banner", { state: "detached", timeout: REBUILD });
  check(true, "a good build takes the banner away");

  // A preview whose first build failed: the "No build yet" page has no last good build to show.
  if (process.env.PREVIEW_NO_BUILD) {
    const response = await page.goto(`${process.env.PREVIEW_NO_BUILD}/`);
    check(response.status() === 503, `the page before any good build answers 503 (${response.status()})`);
    const noBuild = await page.waitForSelector(".vorb-preview-banner[role=alert]", { timeout: 30000 });
    const said = await noBuild.textContent();
    check(said.startsWith("Build failed.\n\nvorb.toml: "), `the banner says only that the build failed (${said.slice(0, 60)})`);
    if (shots) await page.screenshot({ path: path.join(shots, "no-build-yet.png") });
  }
  check(errors.length === 0, `no script errors (${errors.join("; ")})`);
} finally {
  await browser.close();
}
