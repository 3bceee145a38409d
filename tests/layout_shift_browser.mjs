// What the theme's script moves while a page loads, in Debian's Chromium driven by playwright-core:
//   node layout_shift_browser.mjs [--shots DIR] PAGE_URL
// against a `vorb preview` of a page of many inline roots (e2e_layout_shift_browser.sh). Prints one
// "ok:" line per check and ends with "N passed, N failed".
import http from "node:http";
import path from "node:path";
import { check, finish, launch, painted, scriptArgs, until } from "./browser_checks.mjs";

const { shots, args } = scriptArgs();
const [url] = args;
const browser = await launch();

// How the page and its fonts reach the reader. Each load is a fresh context. How far the fonts'
// swaps (font-display: swap) move the page depends on when each font arrives and which arrive in one
// frame, with or without the script; so each timing fixes that: the fonts come before the first
// paint (from the cache of an earlier visit), or are held until the page is parsed and painted in
// its fallback fonts and then let through (or refused) one at a time in a fixed order, each swap
// painted before the next font comes. Left to the network, the same fonts land in one frame on one
// load and 300 ms apart on the next, and the page's shift doubles or halves with either build.
const TEXT_FIRST = [/\/roboto-/, /\/stix-/];
const SLOW = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };
const TIMINGS = {
  "fonts from the cache": { warm: true },
  "text fonts late, then maths fonts": { order: TEXT_FIRST },
  "maths fonts late, then text fonts": { order: [...TEXT_FIRST].reverse() },
  "fonts never": { order: TEXT_FIRST, refused: true },
  // The page arrives in pieces, each painted as it comes (Lighthouse's "slow 4G"), then its fonts.
  "slow connection": { order: TEXT_FIRST, network: SLOW },
  // The page's first half, and its second a second and a half later (a stalled connection), with
  // the fonts from the cache, read while it comes: the view moves down a screen every tenth of a
  // second until the page is parsed, onto roots the parser added while they lay below it.
  "page in two pieces, read as it comes": { warm: true, halves: true, reading: true },
  // The page's first half, then its fonts one at a time, then its second half, the view on the
  // first: the faces arrive while the page is parsed.
  "fonts while the page is parsed": { order: TEXT_FIRST, halves: true, midway: true },
};

// A server in front of the preview at `origin` that sends each page (HTML) in two halves, the
// second `gap` ms after the first (or, with no gap, once `release` is called), and everything else
// as it is; resolves to its origin.
async function twoPieces(origin, gap) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const server = http.createServer(async (request, response) => {
    try {
      const upstream = await fetch(new URL(request.url, origin));
      const body = Buffer.from(await upstream.arrayBuffer());
      const headers = {};
      for (const name of ["content-type", "content-security-policy"]) {
        if (upstream.headers.has(name)) headers[name] = upstream.headers.get(name);
      }
      response.writeHead(upstream.status, headers);
      if (!/^text\/html/.test(headers["content-type"] ?? "")) return response.end(body);
      const half = body.length >> 1;
      response.write(body.subarray(0, half));
      if (gap) setTimeout(() => response.end(body.subarray(half)), gap);
      else released.then(() => response.end(body.subarray(half)));
    } catch (e) {
      response.destroy(e);
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, release, close: () => server.close() };
}

// Lets the fonts held by `held` (routes, in the order the page asked for them) through one at a
// time, in `order` (patterns of their addresses; the rest after, in the page's order), or refuses
// them, each once the one before it has loaded or failed in the page and been painted.
async function letFontsThrough(page, held, { order, refused }) {
  const rank = (route) => {
    const at = order.findIndex((pattern) => pattern.test(route.request().url()));
    return at < 0 ? order.length : at;
  };
  const settledFaces = () => page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded" || f.status === "error").length);
  await painted(page);
  for (const route of held.splice(0).sort((a, b) => rank(a) - rank(b))) {
    const before = await settledFaces();
    await (refused ? route.abort() : route.continue());
    await until(settledFaces, (n) => n > before);
    await painted(page);
  }
}

// Run in the page before anything of it: sums its layout shifts (without recent input), and after
// each frame it paints measures the roots that frame showed, in `window.__painted`: `shift`, the
// number of `frames` judged and the `untrimmed` roots seen (each a root's TeX and room, in the
// frame's order). A frame is judged in a task that follows it, on the roots the parser had left
// when it began (whose contents were whole) that lie in the view, and only when no font arrived,
// failed or was taken up from the cache and the view did not move between its start and the end of
// the measurement: what is measured is then what it painted, however late a busy machine decodes a
// font. Roots below the view may wait for their trim until the page is parsed or the view comes
// near them: no reader sees them before that. With `reading`, the view moves down a screen every
// tenth of a second until the page is parsed.
function paintedRoots(reading) {
  const painted = (window.__painted = { shift: 0, frames: 0, untrimmed: [], moves: 0 });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (!entry.hadRecentInput) painted.shift += entry.value;
  }).observe({ type: "layout-shift", buffered: true });
  const fonts = () => {
    let settled = 0;
    document.fonts.forEach((face) => {
      if (face.status === "loaded" || face.status === "error") settled++;
    });
    return `${document.fonts.size} ${settled}`;
  };
  const left = (node) => {
    for (; node && node !== document; node = node.parentNode) if (node.nextSibling) return true;
    return false;
  };
  // How far a root's box reaches past the end of its contents (or of an accent or script that
  // reaches past them), in the window's pixels; 0 for one not laid out.
  const roomOf = (window.__roomOf = (root) => {
    const contents = root.localName === "mroot" ? root.firstElementChild : root.lastElementChild;
    const box = root.getBoundingClientRect();
    if (!contents || box.height === 0) return 0;
    let end = contents.getBoundingClientRect().right;
    for (const part of contents.querySelectorAll("*")) end = Math.max(end, part.getBoundingClientRect().right);
    return box.right - end;
  });
  const inView = (root) => {
    const box = root.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  };
  if (reading) {
    const reader = setInterval(() => {
      if (document.readyState !== "loading") return clearInterval(reader);
      const from = scrollY;
      scrollBy(0, innerHeight);
      if (scrollY > from) painted.moves++;
    }, 100);
  }
  const frame = () => {
    const before = `${fonts()} ${scrollY}`;
    const roots = [...document.getElementsByTagName("msqrt"), ...document.getElementsByTagName("mroot")]
      .filter((root) => left(root) || document.readyState !== "loading");
    setTimeout(() => {
      if (`${fonts()} ${scrollY}` !== before) return;
      const wide = roots.filter(inView).map((root) => [root, roomOf(root)]).filter(([, room]) => Math.abs(room) > 0.5);
      if (`${fonts()} ${scrollY}` !== before) return;
      painted.frames++;
      for (const [root, room] of wide) {
        painted.untrimmed.push(`${root.closest("math")?.querySelector("annotation")?.textContent}: ${room.toFixed(1)} px`);
      }
    });
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// The sum of the page's layout shifts (without recent input) from its first paint until it has
// loaded, its fonts have arrived or been refused, and a second has passed, and the roots of the
// frames it painted (above); with the theme's script blocked when `blocked`. Also the page's
// script errors.
async function loadShift(timing, blocked) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // A font refused on purpose is no fault of the page.
  page.on("console", (m) => m.type() === "error" && !/Failed to load resource/.test(m.text()) && errors.push(m.text()));
  await page.addInitScript(paintedRoots, Boolean(timing.reading));
  if (blocked) await page.route(/\/page\.[0-9a-f]+\.js$/, (route) => route.abort());
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  const proxy = timing.halves ? await twoPieces(new URL(url).origin, timing.midway ? null : 1500) : null;
  const address = proxy ? new URL(new URL(url).pathname, proxy.origin).href : url;
  if (timing.warm) {
    await page.goto(address, { waitUntil: "load", timeout: 120000 });
    await page.evaluate(() => document.fonts.ready);
    await page.goto("about:blank");
  } else {
    await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  }
  // Fonts asked for before they are let through wait; any asked for after come as they are.
  const held = [];
  let holding = !timing.warm;
  await page.route(/\.woff2(\?|$)/, (route) => {
    if (holding) held.push(route);
    else if (timing.refused) route.abort();
    else route.continue();
  });
  if (timing.network) await cdp.send("Network.emulateNetworkConditions", timing.network);
  let midway = null;
  if (timing.midway) {
    // The fonts are let through once the first half's roots are painted, before the second comes.
    await page.goto(address, { waitUntil: "commit", timeout: 120000 });
    await until(() => page.evaluate(() => document.getElementsByTagName("msqrt").length), (n) => n >= 100);
    await letFontsThrough(page, held, timing);
    holding = false;
    midway = await page.evaluate(() => document.readyState);
    proxy.release();
  }
  if (!timing.midway) await page.goto(address, { waitUntil: "domcontentloaded", timeout: 120000 });
  if (holding) {
    await letFontsThrough(page, held, timing);
    holding = false;
    await letFontsThrough(page, held, timing);
  }
  await page.waitForLoadState("load", { timeout: 120000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(1000);
  const { shift, frames, untrimmed, moves } = await page.evaluate(() => window.__painted);
  proxy?.close();
  return { shift, frames, untrimmed, moves, midway, errors, page, context };
}

// Each root's room after its contents (in the window's pixels), and whether the script set its
// width (run in the page, with paintedRoots' measure).
function roots() {
  return [...document.querySelectorAll(".vorb-article-body msqrt, .vorb-article-body mroot")].map((root) => ({
    tex: root.closest("math").querySelector("annotation")?.textContent,
    zoom: root.currentCSSZoom,
    room: window.__roomOf(root),
    set: root.style.width !== "",
  }));
}

try {
  for (const [name, timing] of Object.entries(TIMINGS)) {
    // Without the script the fonts that come while the page is parsed show nothing this checks.
    const off = timing.midway ? null : await loadShift(timing, true);
    const measured = off ? await off.page.evaluate(roots) : [];
    await off?.context.close();
    const on = await loadShift(timing, false);
    // No frame the page paints shows a root in its view that the script has not trimmed: each trim
    // is laid out before the frame that shows it. Without the script the same measure sees the room.
    if (timing.reading) check(on.moves >= 2, `${name}: the view moved down ${on.moves} screens while the page was parsed`);
    if (timing.midway) check(on.midway === "loading", `${name}: the fonts came while the page was parsed (${on.midway})`);
    check(on.frames > 0 && on.untrimmed.length === 0,
      `${name}: each of the ${on.frames} frames painted while the page loads shows its roots trimmed`,
      on.untrimmed.slice(0, 5).join("\n  "));
    if (timing.warm) {
      check(off.untrimmed.length > 0,
        `${name}: without the script the frames painted show roots with room after them (${off.untrimmed.length})`);
    } else if (!timing.halves) {
      // The fonts come one at a time, each swap painted before the next: the page moves no more with
      // the script than without it. (With the page in two pieces, the view or the parser stands
      // elsewhere at each swap from one load to the next; the frames above judge those timings.)
      // (From the cache, a busy machine can decode a font after the first paint, which then swaps
      // in with or without the script; the frames above judge that.)
      check(on.shift <= off.shift,
        `${name}: the page moves no more with the theme's script (${on.shift.toFixed(4)}) than without it (${off.shift.toFixed(4)})`);
    }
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
