// Counts the font bytes a page makes the browser fetch (Debian's Chromium, playwright-core):
//   node fonts_browser.mjs PROJECT_URL
// PROJECT_URL's root page has no maths; its pages "common" and "double-struck" hold the same
// formulas, the second with one \mathbb{E} more. Each page is loaded in a fresh context (empty
// cache) until its fonts are ready. Checks that a page without maths fetches no maths font, that
// common formulas fetch only the maths font's first file, and that the double-struck letter costs
// at most 40 KB more. Prints one "ok:" line per check and ends with "N passed, N failed".
import { check, finish, launch } from "./browser_checks.mjs";

const root = process.argv[2];
const browser = await launch();

// The fonts a page fetches: {file name: bytes}, the bytes as they came over the wire.
async function fontsOf(url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  const fonts = new Map();
  const names = new Map();
  cdp.on("Network.responseReceived", (e) => {
    if (e.type === "Font") names.set(e.requestId, new URL(e.response.url).pathname.split("/").pop());
  });
  cdp.on("Network.loadingFinished", (e) => {
    if (names.has(e.requestId)) fonts.set(names.get(e.requestId), e.encodedDataLength);
  });
  await page.goto(url, { waitUntil: "load" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForLoadState("networkidle");
  await context.close();
  return Object.fromEntries([...fonts].sort());
}

const sum = (fonts) => Object.values(fonts).reduce((a, b) => a + b, 0);
const maths = (fonts) => Object.keys(fonts).filter((n) => n.startsWith("stix-two-math-"));

try {
  const base = root.endsWith("/") ? root : `${root}/`;
  const words = await fontsOf(base);
  const common = await fontsOf(`${base}common`);
  const struck = await fontsOf(`${base}double-struck`);
  for (const [name, fonts] of [["words", words], ["common", common], ["double-struck", struck]]) {
    console.log(`${name}: ${sum(fonts)} bytes of fonts: ${JSON.stringify(fonts)}`);
  }
  check(maths(words).length === 0, "a page without maths fetches no maths font", JSON.stringify(words));
  check(JSON.stringify(maths(common)) === '["stix-two-math-subset.woff2"]',
    "common formulas fetch only the maths font's first file", JSON.stringify(common));
  check(JSON.stringify(maths(struck)) === '["stix-two-math-double-struck.woff2","stix-two-math-subset.woff2"]',
    "one double-struck letter adds the double-struck file alone", JSON.stringify(struck));
  const extra = sum(struck) - sum(common);
  check(extra > 0 && extra <= 40 * 1024, `one double-struck letter costs ${extra} bytes of fonts (at most 40 KB)`);
} finally {
  await browser.close();
}
finish();
