// Reads the demo as a reader on a small phone does, in Debian's Chromium driven by playwright-core:
//   node reading_browser.mjs [--shots DIR] BASE_URL PROJECT_DIR
// against a `vorb preview` of the demo with the pages pairs.qmd and formulas.qmd added
// (e2e_reading_browser.sh). Prints one "ok:" line per check and ends with "N passed, N failed".
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { axeFindings, brokenPairs, check, finish, launch, load, scriptArgs } from "./browser_checks.mjs";

const { shots, rest: [base, projectDir] } = scriptArgs();
const project = `${base}/p/demo/`;
const browser = await launch();

// The page's width, and the header's controls that lie outside the window, once its fonts are in.
async function reflow() {
  await document.fonts.ready;
  const cut = [...document.querySelectorAll(".vorb-header-inner > *, .vorb-header-actions > *")]
    .filter((e) => e.getClientRects().length && getComputedStyle(e).position !== "absolute")
    .filter((e) => {
      const r = e.getBoundingClientRect();
      return r.left < 0 || r.right > innerWidth;
    })
    .map((e) => e.className);
  return { width: document.documentElement.scrollWidth, cut };
}

// The hub's header in place of the preview's badge: the sign-in link, or a signed-in reader's
// account menu, open, as the views write them (for a reader with a long name).
const HUB_ACTIONS = {
  "sign-in": '<a href="/auth/login?return=%2F" target="_self" class="vorb-button">Sign in</a>',
  account: '<details data-vorb-menu="" class="vorb-account" open><summary title="Signed in as Augusta.Ada.King.Countess.of.Lovelace" ' +
    'aria-label="Account menu for Augusta.Ada.King.Countess.of.Lovelace" class="vorb-avatar"><span aria-hidden="true" ' +
    'class="vorb-avatar-img vorb-avatar-initial">A</span></summary><div class="vorb-account-menu">' +
    '<div class="vorb-account-head"><span aria-hidden="true" class="vorb-avatar-img vorb-avatar-img--large ' +
    'vorb-avatar-initial">A</span><div><strong>Augusta.Ada.King.Countess.of.Lovelace</strong><small>Administrator</small></div></div>' +
    '<nav aria-label="Account" class="vorb-account-items"><a href="/console" class="vorb-account-item">Your projects</a>' +
    '<a href="/console/tokens" class="vorb-account-item">Tokens and keys</a></nav><form method="post" ' +
    'action="/auth/logout" class="vorb-account-foot"><button type="submit" class="vorb-account-item">Sign out' +
    "</button></form></div></details>",
};

// Tabs from the top of the page until focus comes round again; returns each stop's description,
// left edge (a hidden checkbox's by its label) and whether it is a formula's box.
async function tabStops(page, limit = 200) {
  await page.evaluate(() => {
    document.activeElement?.blur();
    for (const e of document.querySelectorAll("[data-walked]")) delete e.dataset.walked;
  });
  const stops = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body || el.dataset.walked) return null;
      el.dataset.walked = "1";
      const shown = el.matches("input.vorb-visually-hidden")
        ? document.querySelector(`label[for="${el.id}"]`) ?? el : el;
      return {
        what: `${el.localName}.${String(el.className).trim().split(/\s+/).join(".")}`,
        left: Math.round(shown.getBoundingClientRect().left),
        header: !!el.closest(".vorb-header"),
        formula: el.matches(".vorb-math-scroll"),
        scrolls: el.scrollWidth > el.clientWidth,
      };
    });
    if (!stop) break;
    stops.push(stop);
  }
  return stops;
}

// Waits (up to 5 s, on a busy machine) until the theme's script has judged every formula box for
// the width it now has: a tab stop exactly while it scrolls. The tab walk that follows checks it.
const settled = (page) => page.waitForFunction(() => [...document.querySelectorAll(".vorb-math-scroll")]
  .every((b) => (b.scrollWidth > b.clientWidth) === (b.getAttribute("tabindex") === "0")), null, { timeout: 5000 })
  .catch(() => {});

const overflowing = (page) => page.evaluate(() =>
  [...document.querySelectorAll(".vorb-math-scroll")].filter((b) => b.scrollWidth > b.clientWidth).length);

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  // Formulas and punctuation, at every width from 300 to 480 pixels.
  {
    await load(page, `${project}pairs`);
    const groups = await page.evaluate(() => document.querySelectorAll(".vorb-article-body .vorb-nobreak").length);
    check(groups >= 30, `the page of formulas and punctuation has its groups (${groups})`);
    const broken = new Map();
    for (let width = 300; width <= 480; width++) {
      await page.setViewportSize({ width, height: 800 });
      for (const pair of await page.evaluate(brokenPairs)) broken.set(pair, [...(broken.get(pair) ?? []), width]);
    }
    check(broken.size === 0, "from 300 to 480 pixels no line starts with the punctuation after a formula, " +
      "nor ends with the bracket before one",
    [...broken].map(([pair, widths]) => `${pair} at ${widths.join(", ")}`).join("\n  "));
    // Without the group's style the same page does break them: the check above can see a break.
    await page.addStyleTag({ content: ".vorb-nobreak { display: inline !important; white-space: normal !important; }" });
    let seen = 0;
    for (let width = 300; width <= 480 && seen === 0; width += 4) {
      await page.setViewportSize({ width, height: 800 });
      seen = (await page.evaluate(brokenPairs)).length;
    }
    check(seen > 0, "without the groups some line does start with a comma or an apostrophe");
    if (shots) {
      await load(page, `${project}pairs`);
      await page.setViewportSize({ width: 333, height: 900 });
      await page.screenshot({ path: path.join(shots, "pairs-333.png") });
    }
  }

  // Every page of the demo reflows at 320 pixels: the preview's pages, its notices, and the same
  // pages with the hub's sign-in link or account menu in the header.
  {
    await page.setViewportSize({ width: 320, height: 640 });
    await load(page, project);
    const urls = await page.evaluate(() =>
      [...new Set([location.href, ...[...document.querySelectorAll(".vorb-sidebar nav a[href]")].map((a) => a.href)])]);
    urls.push(...[`${project}pairs`, `${project}formulas`, `${project}no-such-page`, `${base}/search`,
      `${base}/p/elsewhere/`].filter((url) => !urls.includes(url)));
    const wide = [];
    for (const url of urls) {
      for (const variant of ["preview", "sign-in", "account"]) {
        await load(page, url);
        if (variant !== "preview") {
          await page.evaluate((html) => { document.querySelector(".vorb-badge--preview").outerHTML = html; },
            HUB_ACTIONS[variant]);
        }
        const { width, cut } = await page.evaluate(reflow);
        const menu = variant === "account" ? await page.evaluate(() => {
          const r = document.querySelector(".vorb-account-menu").getBoundingClientRect();
          return r.left >= 0 && r.right <= innerWidth;
        }) : true;
        if (width > 320 || cut.length || !menu) {
          wide.push(`${new URL(url).pathname} (${variant}): scrollWidth ${width}, outside: ${cut.join(", ")}` +
            `${menu ? "" : ", the account menu"}`);
        }
        if (shots && variant !== "preview" && url === urls[1]) {
          await page.screenshot({ path: path.join(shots, `320-${variant}.png`) });
        }
      }
    }
    check(urls.length >= 8 && wide.length === 0,
      `at 320 pixels ${urls.length} pages, as the preview and the hub show them, do not scroll sideways ` +
      "and show every header control", wide.join("\n  "));
    for (const scheme of ["light", "dark"]) {
      if (!shots) break;
      await context.addCookies([{ name: "vorb_theme", value: scheme, url: base }]);
      await load(page, urls[1]);
      await page.screenshot({ path: path.join(shots, `320-${scheme}.png`) });
      await page.click(".vorb-menu-button");
      await page.screenshot({ path: path.join(shots, `320-${scheme}-menu.png`) });
    }
    await context.clearCookies();

    // A failed rebuild adds the preview's banner, which stays inside the window too.
    const settings = path.join(projectDir, "vorb.toml");
    const good = readFileSync(settings, "utf8");
    await load(page, urls[1]);
    writeFileSync(settings, `${good}\n[project\n`);
    let banner = null;
    try {
      banner = await page.waitForSelector(".vorb-preview-banner", { timeout: 60000 });
    } catch {}
    check(banner !== null, "a broken setting shows the build-failed banner");
    if (banner) {
      const { width } = await page.evaluate(reflow);
      const box = await banner.boundingBox();
      check(width <= 320 && box.x >= 0 && box.x + box.width <= 320,
        "at 320 pixels the banner is inside the window and the page does not scroll sideways",
        JSON.stringify({ width, box }));
      if (shots) await page.screenshot({ path: path.join(shots, "320-banner.png") });
    }
    writeFileSync(settings, good);
    await page.waitForSelector(".vorb-preview-banner", { state: "detached", timeout: 60000 }).catch(() => {});
  }

  // A display formula's box is a tab stop while its formula is wider than the column, at any width
  // the page is loaded at or resized to; without scripts every box stays a stop.
  {
    const formulas = `${project}formulas`;
    for (const width of [1280, 390, 320]) {
      await page.setViewportSize({ width, height: 800 });
      await load(page, formulas);
      await settled(page);
      const stops = await tabStops(page);
      const boxes = stops.filter((s) => s.formula);
      const wanted = await overflowing(page);
      check(boxes.length === wanted && boxes.every((s) => s.scrolls) && (width > 400 || wanted === 4),
        `at ${width} pixels the 44 formulas give ${boxes.length} tab stops, one per formula that scrolls ` +
        `(${stops.length} stops in all)`, JSON.stringify(boxes));
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await load(page, formulas);
    await settled(page);
    const wideStops = (await tabStops(page)).filter((s) => s.formula).length;
    await page.setViewportSize({ width: 390, height: 800 });
    await settled(page);
    const narrowStops = (await tabStops(page)).filter((s) => s.formula).length;
    await page.setViewportSize({ width: 1280, height: 800 });
    await settled(page);
    const wideAgain = (await tabStops(page)).filter((s) => s.formula).length;
    check(narrowStops === 4 && wideStops === wideAgain && wideStops < 4,
      "resizing the window makes boxes stops as they start to scroll and no stops as they stop",
      JSON.stringify({ wideStops, narrowStops, wideAgain }));
    const plain = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 800 } });
    const bare = await plain.newPage();
    await load(bare, formulas);
    const all = await bare.evaluate(() => document.querySelectorAll('.vorb-math-scroll[tabindex="0"]').length);
    check(all === 44, `without scripts each of the 44 formula boxes is a tab stop (${all})`);
    await plain.close();
    if (shots) {
      await page.setViewportSize({ width: 390, height: 844 });
      await load(page, formulas);
      await page.screenshot({ path: path.join(shots, "formulas-390.png") });
    }
  }

  // Tab goes through the header's controls from left to right, as they show, with and without
  // scripts, on a phone and on a desktop.
  for (const [width, scripts] of [[320, true], [390, true], [1280, true], [320, false], [1280, false]]) {
    const ctx = await browser.newContext({ javaScriptEnabled: scripts, viewport: { width, height: 800 } });
    const p = await ctx.newPage();
    await load(p, `${project}methods`);
    const header = (await tabStops(p, 30)).filter((s) => s.header);
    const inOrder = header.every((s, i) => i === 0 || s.left > header[i - 1].left);
    check(header.length >= 4 && inOrder,
      `at ${width} pixels${scripts ? "" : " without scripts"} Tab goes through the header as it reads`,
      header.map((s) => `${s.what} at ${s.left}`).join("\n  "));
    await ctx.close();
  }

  // The preview has no search: the shortcuts the search link names lead to the same notice as the
  // link.
  for (const keys of ["Control+k", "Meta+k", "/"]) {
    await page.setViewportSize({ width: 1280, height: 800 });
    await load(page, `${project}methods`);
    await Promise.all([page.waitForURL(`${base}/search`, { timeout: 10000 }).catch(() => {}), page.keyboard.press(keys)]);
    const title = await page.evaluate(() => document.querySelector("h1")?.textContent.trim());
    check(new URL(page.url()).pathname === "/search" && title === "Not available in preview",
      `in the preview ${keys} leads where the search link does`, `${page.url()}: ${title}`);
  }

  // The two pages at three sizes, light and dark: no serious or critical axe finding.
  for (const name of ["pairs", "formulas"]) {
    for (const width of [320, 390, 1280]) {
      for (const scheme of ["light", "dark"]) {
        await context.addCookies([{ name: "vorb_theme", value: scheme, url: base }]);
        await page.setViewportSize({ width, height: 800 });
        await load(page, `${project}${name}`);
        const found = await axeFindings(page);
        check(found.length === 0, `axe: ${name} ${scheme} at ${width}: no serious or critical violation`,
          found.join("\n  "));
      }
    }
  }

  check(errors.length === 0, "no script errors", errors.join("\n  "));
} finally {
  await browser.close();
}
finish();
