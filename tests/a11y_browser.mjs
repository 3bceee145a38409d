// Reads pages as readers do, in Debian's Chromium driven by playwright-core, with axe-core:
//   node a11y_browser.mjs [--shots DIR] PROJECT_URL...
// For each project (the address of its root page) it checks the root page and the first page of
// its navigation, light and dark, at desktop, phone and narrow phone sizes (1280, 390 and 320
// pixels): no axe violation of impact serious or critical. On the first project's article page it
// then walks the keyboard at desktop, phone and narrow phone sizes: every tab stop is visible (not
// covered) and named, the drawer and menu controls are buttons whose aria-expanded follows them,
// the page outside an open drawer leaves the accessibility tree, Escape closes an open drawer or
// menu and puts focus back on its control, Tab does not leave an open drawer, and Tab from an open
// menu (the site menu, a signed-in reader's account menu) goes on through the page, which the menu
// then no longer covers; on every other page at 320 pixels, Tab from the start and from the open
// site menu meets only seen, named stops. Without scripts the drawers still open. A display
// formula, a table or a code block wider than the column scrolls inside a named box that takes
// focus, and is no tab stop while it fits; the contents button keeps its whole label from 320 to
// 1280 pixels beside a long project title; a glossary term's description reads the formula of its
// definition.
// Prints one "ok:" line per check and ends with "N passed, N failed".
import fs from "node:fs";
import path from "node:path";
import { axeFindings, check, finish, launch, load, painted, settled, until } from "./browser_checks.mjs";

const args = process.argv.slice(2);
let shots = null;
if (args[0] === "--shots") {
  shots = args[1];
  args.splice(0, 2);
}
const projects = args;

// The axe checks run at all three sizes; the keyboard walks at the desktop and the phone.
const VIEWPORTS = {
  desktop: { width: 1280, height: 800 }, phone: { width: 390, height: 844 }, narrow: { width: 320, height: 640 },
};
const browser = await launch();

// The page's own view of the focused element: whether a reader can see it (or, for a visually
// hidden checkbox, the button that stands for it) on screen, not covered by anything else.
function focusState() {
  let el = document.activeElement;
  if (!el || el === document.body) return { what: "body", visible: false };
  const describe = (e) =>
    `${e.tagName.toLowerCase()}${e.id ? "#" + e.id : ""}${e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\s+/).join(".") : ""} "${(e.getAttribute("aria-label") || e.textContent || "").trim().slice(0, 40)}"`;
  const what = describe(el);
  let shown = el;
  if (el.matches("input[type=checkbox].vorb-visually-hidden")) {
    shown = [...document.querySelectorAll(`label[for="${el.id}"]:not(.vorb-backdrop)`)]
      .find((l) => getComputedStyle(l).visibility === "visible" && l.getClientRects().length) || el;
  }
  const r = shown.getBoundingClientRect();
  const style = getComputedStyle(shown);
  if (r.width < 2 || r.height < 2 || style.visibility !== "visible") {
    return { what, visible: false, why: `box ${r.width}x${r.height}, ${style.visibility}` };
  }
  // An inline element that wraps is looked for on its first line: the middle of its whole box may
  // hold other text.
  const line = shown.getClientRects()[0] ?? r;
  const x = Math.min(Math.max(line.left + line.width / 2, 0), innerWidth - 1);
  const y = Math.min(Math.max(line.top + Math.min(line.height, 20) / 2, 0), innerHeight - 1);
  if (r.bottom <= 0 || r.top >= innerHeight || r.right <= 0 || r.left >= innerWidth) {
    return { what, visible: false, why: "off screen" };
  }
  const hit = document.elementFromPoint(x, y);
  const covered = !hit || !(shown.contains(hit) || hit.contains(shown));
  return { what, visible: !covered, why: covered ? `covered by ${hit && describe(hit)}` : "" };
}

async function setScheme(context, base, scheme) {
  await context.clearCookies();
  await context.addCookies([{ name: "vorb_theme", value: scheme, url: base }]);
}

// The accessibility tree's node of the `index`th element matching `selector` (or, with selector
// null, of the focused element): {role, name, description}.
async function axNode(page, selector, index = 0) {
  const cdp = await page.context().newCDPSession(page);
  const expression = selector === null ? "document.activeElement"
    : `document.querySelectorAll(${JSON.stringify(selector)})[${index}]`;
  const { result } = await cdp.send("Runtime.evaluate", { expression });
  if (!result.objectId) return null;
  const { node } = await cdp.send("DOM.describeNode", { objectId: result.objectId });
  const { nodes } = await cdp.send("Accessibility.getPartialAXTree",
    { backendNodeId: node.backendNodeId, fetchRelatives: false });
  await cdp.detach();
  const n = nodes[0];
  return { role: n.role?.value, name: n.name?.value ?? "", description: n.description?.value ?? "" };
}

// Tabs through the page until focus comes round again (or `limit` stops): from its start, or with
// `from: "focus"` from where focus is now (an open menu), forwards or with `key` "Shift+Tab"
// backwards. Every element focused on the way must be seen (on screen, and at its centre the
// element itself, not something over it) and named.
async function tabWalk(page, label, { limit = 120, from = "start", key = "Tab" } = {}) {
  await page.evaluate((from) => {
    for (const el of document.querySelectorAll("[data-walked]")) delete el.dataset.walked;
    if (from === "start") {
      document.activeElement?.blur();
      window.scrollTo(0, 0);
    } else if (document.activeElement) {
      document.activeElement.dataset.walked = "1";
    }
  }, from);
  const hidden = [];
  const unnamed = [];
  let stops = 0;
  for (; stops < limit; stops++) {
    await page.keyboard.press(key);
    const again = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body || el.dataset.walked) return true;
      el.dataset.walked = "1";
      return false;
    });
    if (again) break;
    const state = await page.evaluate(focusState);
    if (!state.visible) hidden.push(`${state.what}: ${state.why}`);
    const node = await axNode(page, null);
    if (!node?.name.trim()) unnamed.push(`${state.what}: ${JSON.stringify(node)}`);
  }
  check(stops > 3 && hidden.length === 0, `${label}: every tab stop is visible (${stops} stops)`,
    hidden.join("\n  "));
  check(unnamed.length === 0, `${label}: every tab stop has a name`, unnamed.join("\n  "));
}

// Loads `url` with the header the views write for a signed-in reader (the site views' own test
// keeps it in testdata), in place of the preview's, which never has an account.
async function withSignedInHeader(page, url) {
  const header = fs.readFileSync(path.join(process.env.VORB_SOURCE_DIR, "vorb-site", "testdata", "golden",
    "header-system-user.html"), "utf8").trim();
  await page.route(url, async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace(/<header class="vorb-header">[\s\S]*?<\/header>/, () => header);
    await route.fulfill({ response, body });
  });
  await page.goto(url);
  await page.unroute(url);
}

// The accessibility tree's headings of level 1 (the article's title), through the DevTools protocol.
async function titleHeadings(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  return nodes.filter((n) => !n.ignored && n.role?.value === "heading" &&
    n.properties?.some((p) => p.name === "level" && p.value.value === 1)).length;
}

// Presses the right arrow twice in the focused box that `expression` (run in the page) names, and
// returns how far it scrolled. Keyboard scrolling is animated: it is waited for until it has moved
// (up to 10 s, on a busy machine), not for a fixed time.
async function keyboardScroll(page, expression) {
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  return until(() => page.evaluate(`(${expression}).scrollLeft`), (left) => left > 0);
}

const expanded = (page, sel) => page.evaluate((sel) => {
  const c = document.querySelector(sel);
  return c ? `${c.localName} aria-expanded=${c.getAttribute("aria-expanded")}` : "none";
}, sel);

// Opens a drawer through its button, tabs through it twice over and presses Escape.
async function drawerWalk(page, label, open, panelSelector, controlSelector, isOpen) {
  check(await expanded(page, controlSelector) === "button aria-expanded=false",
    `${label}: its control is a button, not expanded`, await expanded(page, controlSelector));
  check(await titleHeadings(page) === 1, `${label}: the article's title is in the accessibility tree`);
  await open();
  await settled(page);
  check(await isOpen(), `${label}: the drawer opens`);
  check(await expanded(page, controlSelector) === "button aria-expanded=true",
    `${label}: its button says it is expanded`, await expanded(page, controlSelector));
  check(await titleHeadings(page) === 0, `${label}: the page outside the open drawer is inert`);
  const outside = [];
  const unseen = [];
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press(i % 7 === 6 ? "Shift+Tab" : "Tab");
    const inside = await page.evaluate((sel) => {
      const panel = document.querySelector(sel);
      return panel.contains(document.activeElement) ? "" : (document.activeElement?.outerHTML ?? "none").slice(0, 120);
    }, panelSelector);
    if (inside) outside.push(inside);
    // The drawer slides in: its first stop is judged once it stands still.
    if (i === 0) await settled(page);
    const state = await page.evaluate(focusState);
    if (!state.visible) unseen.push(`${state.what}: ${state.why}`);
  }
  check(outside.length === 0, `${label}: focus stays inside the open drawer`, outside.slice(0, 3).join("\n  "));
  check(unseen.length === 0, `${label}: every element focused inside the drawer is visible`,
    [...new Set(unseen)].slice(0, 5).join("\n  "));
  await page.keyboard.press("Escape");
  await settled(page);
  check(!(await isOpen()), `${label}: Escape closes the drawer`);
  const back = await page.evaluate((sel) => document.activeElement === document.querySelector(sel), controlSelector);
  check(back, `${label}: focus returns to the drawer's control`);
  check(await expanded(page, controlSelector) === "button aria-expanded=false" && await titleHeadings(page) === 1,
    `${label}: closed, its button says so and the page is back`);
}

try {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  // The pages: each project's root page and the first article its navigation lists.
  const pages = [];
  for (const root of projects) {
    await page.goto(root);
    pages.push(root);
    const first = await page.evaluate((root) => {
      const links = [...document.querySelectorAll(".vorb-sidebar nav a[href]")].map((a) => a.href);
      return links.find((href) => href.replace(/\/$/, "") !== root.replace(/\/$/, ""));
    }, root);
    if (first) pages.push(first);
  }
  const base = new URL(projects[0]).origin;

  // Three pages at a time, each in a window of its own (with its own theme cookie), so that three
  // of the browser's page processes run axe at once.
  const queue = [...pages];
  await Promise.all(Array.from({ length: Math.min(3, queue.length) }, async () => {
    const own = await browser.newContext();
    const tab = await own.newPage();
    tab.on("pageerror", (e) => errors.push(String(e)));
    for (let url; (url = queue.shift());) {
      for (const [size, viewport] of Object.entries(VIEWPORTS)) {
        await tab.setViewportSize(viewport);
        for (const scheme of ["light", "dark"]) {
          await setScheme(own, base, scheme);
          await tab.goto(url);
          const found = await axeFindings(tab);
          check(found.length === 0, `axe: ${new URL(url).pathname} ${scheme} ${size}: no serious or critical violation`,
            found.join("\n  "));
        }
      }
    }
    await own.close();
  }));

  // Between the desktop and phone layouts no page scrolls sideways: nothing hidden (a closed
  // tooltip near the right edge) reaches past the window. A tooltip still opens on focus.
  await setScheme(context, base, "light");
  for (const width of [1100, 768]) {
    await page.setViewportSize({ width, height: 900 });
    for (const url of pages) {
      await page.goto(url);
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      check(wide <= width, `${new URL(url).pathname} at ${width}: the page does not scroll sideways`,
        `scrollWidth ${wide}`);
      // The bar above the article shows only when it holds a control a reader can see.
      const bar = await page.evaluate(() => {
        const b = document.querySelector(".vorb-mobile-bar");
        if (!b || getComputedStyle(b).display === "none") return "";
        return [...b.querySelectorAll("label, a, button")].some((c) => getComputedStyle(c).visibility === "visible" &&
          c.getClientRects().length) ? "" : "an empty bar";
      });
      check(bar === "", `${new URL(url).pathname} at ${width}: no empty bar above the article`, bar);
    }
  }
  await page.goto(pages[0]);
  const host = await page.$(".vorb-tip-host");
  if (host) {
    await host.focus();
    // It fades in: wait (up to 5 s, on a busy machine) until it has.
    for (let i = 0; i < 50; i++) {
      if (await host.evaluate((h) => getComputedStyle(h.querySelector(".vorb-tip")).opacity === "1")) break;
      await page.waitForTimeout(100);
    }
    const tip = await host.evaluate((h) => {
      const t = h.querySelector(".vorb-tip");
      const r = t.getBoundingClientRect();
      return { visible: getComputedStyle(t).visibility === "visible", opacity: getComputedStyle(t).opacity, height: r.height };
    });
    check(tip.visible && tip.opacity === "1" && tip.height > 10, "a tooltip opens when its term has focus",
      JSON.stringify(tip));
    const tipShown = () => host.evaluate((h) => getComputedStyle(h.querySelector(".vorb-tip")).visibility === "visible");
    // The tooltip fades: wait (up to 5 s, on a busy machine) for the state a reader would see.
    const settles = async (want) => {
      for (let i = 0; i < 50 && (await tipShown()) !== want; i++) await page.waitForTimeout(100);
      return (await tipShown()) === want;
    };
    await page.keyboard.press("Escape");
    const dismissed = await settles(false) && await host.evaluate((h) => document.activeElement === h);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Shift+Tab");
    check(dismissed && await settles(true), "Escape dismisses a tooltip, which opens again when its term is focused again");
  }
  // An open tooltip stays inside the window, wherever its term sits on the line: in the first
  // frame that shows it, and once it stands still (its fade ended, the fonts of its text, such
  // as the maths font a formula in it loads, arrived).
  for (const width of [1100, 768]) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(pages[0]);
    const cut = [];
    for (const term of await page.$$(".vorb-tip-host")) {
      const boxes = await term.evaluate(async (h) => {
        const tip = h.querySelector(".vorb-tip");
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        const box = (when) => {
          const r = tip.getBoundingClientRect();
          return { when, left: Math.round(r.left), right: Math.round(r.right) };
        };
        h.focus();
        await frame();
        const first = box("first frame");
        await document.fonts.ready;
        for (let i = 0; i < 100; i++) {
          await Promise.all(tip.getAnimations().map((a) => a.finished.catch(() => {})));
          const before = box("settled");
          await frame();
          const after = box("settled");
          if (after.left === before.left && after.right === before.right && !tip.getAnimations().length) break;
        }
        return [first, box("settled")];
      });
      for (const box of boxes) if (box.left < 0 || box.right > width) cut.push(JSON.stringify(box));
    }
    check(cut.length === 0, `at ${width}: every open tooltip is inside the window`, cut.join("\n  "));
  }

  // On every page of the first project (the demo): every `aria-describedby` names an element of
  // the page, and every "On this page" link, followed, lands on its heading.
  {
    await setScheme(context, base, "light");
    await page.setViewportSize(VIEWPORTS.desktop);
    await page.goto(projects[0]);
    const all = await page.evaluate(() =>
      [...new Set([...document.querySelectorAll(".vorb-sidebar nav a[href]")].map((a) => a.href))]);
    let described = 0;
    let followed = 0;
    const dangling = [];
    const missed = [];
    for (const url of all) {
      await page.goto(url);
      const refs = await page.evaluate(() => [...document.querySelectorAll("[aria-describedby]")]
        .flatMap((e) => e.getAttribute("aria-describedby").split(/\s+/).filter(Boolean))
        .map((id) => [id, !!document.getElementById(id)]));
      described += refs.length;
      for (const [id, found] of refs) if (!found) dangling.push(`${new URL(url).pathname}: #${id}`);
      const links = await page.$$(".vorb-rail .vorb-toc a[href^='#']");
      for (const link of links) {
        const text = (await link.evaluate((a) => a.lastChild.textContent)).trim();
        await link.click();
        const landing = () => {
          const target = document.getElementById(decodeURIComponent(location.hash.slice(1)));
          if (!target) return { why: `no element for ${location.hash}` };
          const heading = target.matches("h1, h2, h3, h4, h5, h6") ? target
            : target.querySelector(":scope > h1, :scope > h2, :scope > h3, :scope > h4, :scope > h5, :scope > h6");
          if (!heading) return { why: `${location.hash} holds no heading` };
          const r = heading.getBoundingClientRect();
          return { text: heading.textContent.replace(/\s+/g, " ").trim(), top: r.top, bottom: r.bottom };
        };
        // Judged once the heading is in view (up to 5 s, on a busy machine), or where it stopped.
        const landed = await until(() => page.evaluate(landing),
          (l) => l.top >= 0 && l.bottom <= VIEWPORTS.desktop.height, 5000);
        followed++;
        // The title before any formula (whose TeX the entry shows and the heading typesets).
        const words = text.split("\\")[0].replace(/\s+/g, " ").trim();
        const seen = landed.why === undefined && landed.top >= 0 &&
          landed.bottom <= VIEWPORTS.desktop.height;
        if (!seen || !landed.text.includes(words)) {
          missed.push(`${new URL(url).pathname} "${text}": ${JSON.stringify(landed)}`);
        }
      }
    }
    check(described > 0 && dangling.length === 0,
      `every aria-describedby on the demo's ${all.length} pages names an element (${described})`, dangling.join("\n  "));
    check(followed > 0 && missed.length === 0,
      `every "On this page" link on the demo's pages lands on its heading (${followed})`, missed.join("\n  "));
  }

  // The keyboard, on the first project's first article (the demo's methods page: contents and a
  // numbered display formula).
  const article = pages[1] ?? pages[0];
  await setScheme(context, base, "light");
  await page.setViewportSize(VIEWPORTS.desktop);
  await page.goto(article);
  await tabWalk(page, "desktop");
  // Between the two layouts: the contents are a drawer, the pages are not.
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.goto(article);
  await tabWalk(page, "1100 wide");
  await drawerWalk(page, "1100 wide, contents drawer", async () => {
    await page.focus(".vorb-toc-button");
    await page.keyboard.press("Enter");
  }, "#vorb-toc", ".vorb-toc-button", () => page.evaluate(() => {
    const s = document.querySelector("#vorb-toc");
    return getComputedStyle(s).visibility === "visible" && s.getBoundingClientRect().left < innerWidth - 10;
  }));

  // At a phone's size and at the narrowest, every drawer and menu: the drawers keep focus inside
  // and show each stop; a menu, which stands over the top of the page, lets focus go on through
  // the whole page and nothing focused is ever under it.
  const navOpen = () => page.evaluate(() => {
    const s = document.querySelector(".vorb-sidebar");
    return getComputedStyle(s).visibility === "visible" && s.getBoundingClientRect().right > 10;
  });
  const tocOpen = () => page.evaluate(() => {
    const s = document.querySelector("#vorb-toc");
    return getComputedStyle(s).visibility === "visible" && s.getBoundingClientRect().left < innerWidth - 10;
  });
  const menuShown = () => page.evaluate(() => getComputedStyle(document.querySelector(".vorb-site-nav")).display !== "none");
  const accountShown = () => page.evaluate(() => {
    const menu = document.querySelector(".vorb-account-menu");
    return !!menu && menu.checkVisibility() && menu.getBoundingClientRect().height > 10;
  });
  for (const size of ["phone", "narrow"]) {
    await page.setViewportSize(VIEWPORTS[size]);
    await page.goto(article);
    await tabWalk(page, size);
    // On the root page the pages drawer ends with a closed group: its hidden links take no focus,
    // so Tab must come round from the group's toggle.
    for (const [where, url] of [["article", article], ["root page", pages[0]]]) {
      await page.goto(url);
      await drawerWalk(page, `${size}, ${where}, pages drawer`, async () => {
        await page.focus(".vorb-nav-button");
        await page.keyboard.press("Space");
      }, ".vorb-sidebar", ".vorb-nav-button", navOpen);
    }
    await page.goto(article);
    if (await page.$(".vorb-toc-button")) {
      await drawerWalk(page, `${size}, contents drawer`, async () => {
        await page.focus(".vorb-toc-button");
        await page.keyboard.press("Enter");
      }, "#vorb-toc", ".vorb-toc-button", tocOpen);
    }

    // The site menu: a button that says whether it is open; Escape closes it and focus goes back
    // to the button.
    await page.goto(article);
    check(await expanded(page, ".vorb-menu-button") === "button aria-expanded=false" && !(await menuShown()),
      `${size}: the site menu is a button, not expanded`, await expanded(page, ".vorb-menu-button"));
    await page.focus(".vorb-menu-button");
    await page.keyboard.press("Space");
    check(await menuShown() && await expanded(page, ".vorb-menu-button") === "button aria-expanded=true",
      `${size}: the site menu opens from the keyboard and its button says so`);
    await page.keyboard.press("Escape");
    check(!(await menuShown()) && await expanded(page, ".vorb-menu-button") === "button aria-expanded=false" &&
      await page.evaluate(() => document.activeElement?.matches(".vorb-menu-button")),
      `${size}: Escape closes the site menu and focus returns to it`);
    // Tab from the open menu through the whole page: the pages and contents buttons and the
    // breadcrumb, which stand under it, are never focused while it covers them.
    await page.keyboard.press("Space");
    await tabWalk(page, `${size}, from the open site menu`, { from: "focus" });
    check(!(await menuShown()) && await expanded(page, ".vorb-menu-button") === "button aria-expanded=false",
      `${size}: the site menu closed as focus left it`);

    // The account menu of a signed-in reader (the header as the views write it for one): Tab goes
    // through its items and on through the page, which it then no longer covers.
    await withSignedInHeader(page, article);
    await page.focus(".vorb-account > summary");
    await page.keyboard.press("Enter");
    check(await accountShown(), `${size}: the account menu opens from the keyboard`);
    await tabWalk(page, `${size}, from the open account menu`, { from: "focus" });
    check(!(await accountShown()), `${size}: the account menu closed as focus left it`);
  }

  // Every page of every project at the narrowest size: Tab from the page's start, and from the
  // open site menu, meets only elements a reader sees, each with a name.
  await page.setViewportSize(VIEWPORTS.narrow);
  for (const url of pages.filter((u) => u !== article)) {
    const where = new URL(url).pathname;
    await page.goto(url);
    await tabWalk(page, `narrow, ${where}`);
    await page.focus(".vorb-menu-button");
    await page.keyboard.press("Space");
    await tabWalk(page, `narrow, ${where}, from the open site menu`, { from: "focus" });
  }

  // Without scripts the checkboxes and the fragment link open the drawers and the menu.
  {
    const plain = await browser.newContext({ javaScriptEnabled: false, viewport: VIEWPORTS.phone });
    const bare = await plain.newPage();
    await bare.goto(article);
    await bare.click("label.vorb-nav-button");
    await settled(bare);
    const nav = await bare.evaluate(() => getComputedStyle(document.querySelector(".vorb-sidebar")).visibility);
    await bare.click(".vorb-layout > .vorb-backdrop", { position: { x: 380, y: 400 } });
    await settled(bare);
    const navAfter = await bare.evaluate(() => getComputedStyle(document.querySelector(".vorb-sidebar")).visibility);
    await bare.click("label.vorb-menu-button");
    const menu = await bare.evaluate(() => getComputedStyle(document.querySelector(".vorb-site-nav")).display);
    await bare.click("label.vorb-menu-button");
    let toc = "no contents";
    if (await bare.$("a.vorb-toc-button")) {
      await bare.click("a.vorb-toc-button");
      await settled(bare);
      toc = await bare.evaluate(() => getComputedStyle(document.querySelector("#vorb-toc")).visibility);
    }
    check(nav === "visible" && navAfter === "hidden" && menu === "flex" && toc === "visible",
      "phone, without scripts: the pages drawer, the site menu and the contents drawer open and close",
      JSON.stringify({ nav, navAfter, menu, toc }));
    await plain.close();
  }

  // Display maths: a formula wider than the phone scrolls inside a focusable box, nothing cut.
  await page.setViewportSize(VIEWPORTS.phone);
  await load(page, article);
  await painted(page);
  const formula = await page.evaluate(() => {
    const boxes = [...document.querySelectorAll(".vorb-math-scroll")];
    const box = boxes.find((b) => b.scrollWidth > b.clientWidth) ?? boxes[0];
    if (!box) return null;
    const math = box.querySelector("math").getBoundingClientRect();
    const own = box.getBoundingClientRect();
    return {
      tabindex: box.getAttribute("tabindex"),
      label: document.getElementById(box.getAttribute("aria-labelledby") ?? "")?.textContent,
      labelLang: document.getElementById(box.getAttribute("aria-labelledby") ?? "")?.lang,
      scrolls: box.scrollWidth > box.clientWidth,
      wide: Math.max(math.width, box.scrollWidth) > own.width + 1,
      overflowX: getComputedStyle(box).overflowX,
      tallFits: box.scrollHeight <= box.clientHeight + 1,
    };
  });
  if (formula) {
    check(formula.tabindex === (formula.scrolls ? "0" : null) && formula.label === "Equation" && formula.labelLang === "en",
      "display maths sits in a box labelled in English, a tab stop while it scrolls", JSON.stringify(formula));
    if (formula.wide) {
      check(formula.scrolls && formula.overflowX === "auto",
        "a display formula wider than the column scrolls sideways", JSON.stringify(formula));
      const wide = () => [...document.querySelectorAll(".vorb-math-scroll")]
        .find((b) => b.scrollWidth > b.clientWidth);
      await page.evaluate(`(${wide})().focus()`);
      const left = await keyboardScroll(page, `(${wide})()`);
      check(left > 0, "the keyboard scrolls a wide formula once it has focus", `scrollLeft ${left}`);
    }
    check(formula.tallFits, "nothing of a display formula is cut above or below", JSON.stringify(formula));
    check(formula.wide, "the demo has a formula wider than a phone", JSON.stringify(formula));
  }

  // Tables: one wider than a phone scrolls inside a box that takes focus and is named by the
  // table's caption ("Table" without one), with the edge shadows of display maths.
  {
    await page.setViewportSize(VIEWPORTS.phone);
    await load(page, article);
    await painted(page);
    const boxes = await page.evaluate(() => {
      // The first display formula, on the page's own background like the tables.
      const maths = document.querySelector(".vorb-article-body .vorb-math-scroll");
      return [...document.querySelectorAll(".vorb-article-body .vorb-scroll")].map((b) => ({
        tabindex: b.getAttribute("tabindex"), scrolls: b.scrollWidth > b.clientWidth,
        caption: b.querySelector("caption")?.textContent.trim() ?? null,
        shadows: getComputedStyle(b).backgroundImage === getComputedStyle(maths).backgroundImage &&
          getComputedStyle(b).backgroundImage.includes("radial-gradient"),
      }));
    });
    const names = [];
    for (let i = 0; i < boxes.length; i++) names.push(await axNode(page, ".vorb-article-body .vorb-scroll", i));
    const wide = boxes.findIndex((b) => b.scrolls && b.caption);
    const plain = boxes.findIndex((b) => !b.caption);
    check(wide >= 0 && plain >= 0, "the article has a captioned table wider than a phone and a table without caption",
      JSON.stringify(boxes));
    if (wide >= 0 && plain >= 0) {
      check(boxes.every((b) => b.tabindex === (b.scrolls ? "0" : null)),
        "a table's scroll box is a tab stop while it scrolls", JSON.stringify(boxes));
      check(names[wide].role === "group" && names[wide].name === boxes[wide].caption,
        "a table's scroll box is named by its caption", JSON.stringify(names[wide]));
      check(names[plain].role === "group" && names[plain].name === "Table",
        "a table without caption has a box named \"Table\"", JSON.stringify(names[plain]));
      check(boxes.every((b) => b.shadows), "a table's box has the edge shadows of display maths", JSON.stringify(boxes));
      await page.evaluate((i) => document.querySelectorAll(".vorb-article-body .vorb-scroll")[i].focus(), wide);
      const left = await keyboardScroll(page, `document.querySelectorAll(".vorb-article-body .vorb-scroll")[${wide}]`);
      check(left > 0, "the keyboard scrolls a wide table once its box has focus", `scrollLeft ${left}`);
      if (shots) {
        await page.evaluate((i) => document.querySelectorAll(".vorb-article-body .vorb-scroll")[i].scrollIntoView(), wide);
        await page.screenshot({ path: path.join(shots, "phone-table.png") });
      }
    }
  }

  // Code blocks, as formula and table boxes: one wider than the column is a tab stop named "Code"
  // that the keyboard scrolls; one that fits is no stop, at every size.
  for (const [size, viewport] of Object.entries(VIEWPORTS)) {
    await page.setViewportSize(viewport);
    await load(page, article);
    await painted(page);
    const blocks = await page.evaluate(() => [...document.querySelectorAll(".vorb-article-body pre")].map((b) => ({
      tabindex: b.getAttribute("tabindex"), scrolls: b.scrollWidth > b.clientWidth,
    })));
    const wide = blocks.findIndex((b) => b.scrolls);
    check(wide >= 0 && blocks.some((b) => !b.scrolls), `${size}: the article has a code block that scrolls and one that fits`,
      JSON.stringify(blocks));
    check(blocks.every((b) => b.tabindex === (b.scrolls ? "0" : null)),
      `${size}: a code block is a tab stop exactly while it scrolls`, JSON.stringify(blocks));
    if (wide < 0) continue;
    const node = await axNode(page, ".vorb-article-body pre", wide);
    check(node.role === "group" && node.name === "Code", `${size}: a code block that scrolls is named "Code"`,
      JSON.stringify(node));
    await page.evaluate((i) => document.querySelectorAll(".vorb-article-body pre")[i].focus(), wide);
    const left = await keyboardScroll(page, `document.querySelectorAll(".vorb-article-body pre")[${wide}]`);
    check(left > 0, `${size}: the keyboard scrolls a wide code block once it has focus`, `scrollLeft ${left}`);
  }

  // The contents button keeps its whole label at every width where it shows, whatever the length
  // of the project's title beside it (the thesis's is long): the title gives way.
  {
    const cut = [];
    let shortened = 0;
    let shown = 0;
    for (const url of pages) {
      await page.goto(url);
      for (let width = 320; width <= 1280; width += 20) {
        await page.setViewportSize({ width, height: 800 });
        const bar = await page.evaluate(() => {
          const button = document.querySelector(".vorb-toc-button");
          if (!button || !button.checkVisibility({ visibilityProperty: true })) return null;
          const label = button.querySelector("span");
          const title = document.querySelector(".vorb-nav-button span");
          const r = button.getBoundingClientRect();
          return {
            text: label.textContent, whole: label.scrollWidth <= label.clientWidth && label.clientWidth > 0,
            inside: r.left >= 0 && r.right <= innerWidth,
            titleCut: !!title && title.checkVisibility({ visibilityProperty: true }) && title.scrollWidth > title.clientWidth,
          };
        });
        if (!bar) continue;
        shown++;
        if (bar.titleCut) shortened++;
        if (bar.text !== "On this page" || !bar.whole || !bar.inside) cut.push(`${width} ${new URL(url).pathname}: ${JSON.stringify(bar)}`);
      }
    }
    check(shown > 0 && cut.length === 0, `320 to 1280 wide: the contents button's label is whole (${shown} bars)`,
      cut.slice(0, 5).join("\n  "));
    check(shortened > 0, `a long project title is shortened beside it (${shortened} bars)`);
  }

  // A glossary term whose definition holds a formula is described with the formula's TeX source,
  // once, not with its characters one by one.
  {
    await page.goto(pages[0]);
    const index = await page.evaluate(() =>
      [...document.querySelectorAll(".vorb-tip-host")].findIndex((h) => h.querySelector(".vorb-tip math")));
    check(index >= 0, "the root page has a term whose definition holds a formula");
    if (index >= 0) {
      const { tex, tokens } = await page.evaluate((i) => {
        const math = document.querySelectorAll(".vorb-tip-host")[i].querySelector(".vorb-tip math");
        return {
          tex: math.querySelector("annotation[encoding='application/x-tex']").textContent.trim().replace(/\s+/g, " "),
          tokens: [...math.querySelectorAll("mi, mo, mn")].slice(0, 3).map((e) => e.textContent).join(" "),
        };
      }, index);
      const { description } = await axNode(page, ".vorb-tip-host", index);
      check(description.includes(tex) && description.indexOf(tex) === description.lastIndexOf(tex) &&
        !description.includes(tokens), "a term's description reads the formula of its definition as its TeX source",
        JSON.stringify({ description, tex }));
    }
  }

  // A reader who doubles the browser's text size at desktop width gets the layout of a narrower
  // window: the article keeps room to be read and nothing of the header leaves the screen.
  {
    const zoomed = await context.newPage();
    const cdp = await context.newCDPSession(zoomed);
    await cdp.send("Page.enable");
    await cdp.send("Page.setFontSizes", { fontSizes: { standard: 32, fixed: 26 } });
    await zoomed.setViewportSize(VIEWPORTS.desktop);
    await zoomed.goto(article);
    const layout = await zoomed.evaluate(() => ({
      article: Math.round(document.querySelector(".vorb-article").getBoundingClientRect().width),
      header: Math.round(Math.max(...[...document.querySelectorAll(".vorb-header-inner > *")]
        .filter((e) => e.getClientRects().length).map((e) => e.getBoundingClientRect().right))),
      width: innerWidth,
    }));
    check(layout.article >= layout.width / 2 && layout.header <= layout.width,
      "text at 200%: the article has room and the header fits", JSON.stringify(layout));
    await zoomed.close();
  }

  // The patches that hide a formula's scroll shadows while it fits take the colour of the box
  // the formula sits on (the page, a callout, a theorem), so nothing shows at its edges.
  for (const scheme of ["light", "dark"]) {
    await setScheme(context, base, scheme);
    await page.setViewportSize(VIEWPORTS.desktop);
    await page.goto(article);
    const stray = await page.evaluate(() => [...document.querySelectorAll(".vorb-math-scroll")].map((box) => {
      const probe = document.createElement("span");
      probe.style.background = "var(--vorb-scroll-cover, var(--vorb-bg))";
      box.append(probe);
      const cover = getComputedStyle(probe).backgroundColor;
      probe.remove();
      let on = box.parentElement;
      while (on && getComputedStyle(on).backgroundColor.match(/^rgba\(.*, 0\)$|transparent/)) on = on.parentElement;
      const under = on ? getComputedStyle(on).backgroundColor : "none";
      return cover === under ? "" : `${box.closest("[id]")?.id}: cover ${cover} on ${under}`;
    }).filter(Boolean));
    check(stray.length === 0, `${scheme}: a display formula's edges match the box it sits on`, stray.join("\n  "));
  }

  check(errors.length === 0, "no script errors", errors.join("\n  "));

  if (shots) {
    for (const [name, size, scheme] of [["light", "desktop", "light"], ["dark", "desktop", "dark"],
      ["phone", "phone", "light"], ["phone-dark", "phone", "dark"]]) {
      await page.setViewportSize(VIEWPORTS[size]);
      await setScheme(context, base, scheme);
      await page.goto(article);
      await page.screenshot({ path: path.join(shots, `${name}.png`) });
    }
    await page.goto(pages[0]);
    await page.setViewportSize(VIEWPORTS.desktop);
    await page.screenshot({ path: path.join(shots, "root-dark.png"), fullPage: true });
    // The narrowest phone: the article whole, the site menu open, the contents bar beside the
    // last project's long title, and a code block scrolled by the keyboard, at 320 and 1280.
    await setScheme(context, base, "light");
    await page.setViewportSize(VIEWPORTS.narrow);
    await page.goto(article);
    await page.screenshot({ path: path.join(shots, "narrow-article.png"), fullPage: true });
    await page.focus(".vorb-menu-button");
    await page.keyboard.press("Space");
    await page.screenshot({ path: path.join(shots, "narrow-menu.png") });
    for (const [name, size] of [["narrow", "narrow"], ["wide", "desktop"]]) {
      await page.setViewportSize(VIEWPORTS[size]);
      await page.goto(pages[pages.length - 1]);
      await page.screenshot({ path: path.join(shots, `${name}-long-title.png`) });
      await page.goto(article);
      await page.evaluate(() => {
        const pre = [...document.querySelectorAll(".vorb-article-body pre")].find((b) => b.scrollWidth > b.clientWidth);
        pre.scrollIntoView({ block: "center" });
        pre.focus();
      });
      // Keyboard scrolling is animated: the shot is taken once it has ended (or after 10 s).
      await page.evaluate(() => {
        window.vorbScrollEnded = new Promise((resolve) => {
          document.activeElement.addEventListener("scrollend", resolve, { once: true });
          setTimeout(resolve, 10000);
        });
      });
      await page.keyboard.press("ArrowRight");
      await page.evaluate(() => window.vorbScrollEnded);
      await page.screenshot({ path: path.join(shots, `${name}-code.png`) });
    }
    console.log(`screenshots in ${shots}`);
  }
} finally {
  await browser.close();
}
finish();
