// Inline formulas in Japanese, Chinese and English prose, read in Debian's Chromium driven by
// playwright-core:
//   node scripts_browser.mjs [--shots DIR] BASE_URL
// against a `vorb preview` of the demo with the pages ja.qmd, zh.qmd and brackets.qmd added and a
// Japanese glossary term (e2e_scripts_browser.sh). Prints one "ok:" line per check and ends with
// "N passed, N failed".
import path from "node:path";
import { brokenPairs, check, finish, launch, load, scriptArgs, settled } from "./browser_checks.mjs";

const { shots, args } = scriptArgs();
const [base] = args;
const project = `${base}/p/demo/`;
const browser = await launch();

// The groups of formulas and punctuation under `root` (a selector) that hold anything but
// formulas, punctuation and no-break spaces, or no formula: a letter, kana or ideograph inside a
// group keeps it from wrapping.
const badGroups = (page, root) => page.evaluate((root) => [...document.querySelectorAll(`${root} .vorb-nobreak`)]
  .filter((g) => {
    const clone = g.cloneNode(true);
    for (const m of clone.querySelectorAll("math")) m.remove();
    return !g.querySelector("math") || /[\p{L}\p{N}\s]/u.test(clone.textContent.replace(/\u00A0/g, ""));
  })
  .map((g) => g.textContent.slice(0, 40)), root);

// The punctuation of groups that lies past its column's edges (run in the page).
function punctuationOutside() {
  const found = [];
  for (const group of document.querySelectorAll(".vorb-article-body .vorb-nobreak")) {
    let column = group.parentElement;
    while (getComputedStyle(column).display.startsWith("inline")) column = column.parentElement;
    const edges = column.getBoundingClientRect();
    const walker = document.createTreeWalker(group, NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) {
      if (n.parentElement.closest("math")) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) {
        if (r.right > edges.right + 1 || r.left < edges.left - 1) found.push(`"${n.data}" at ${Math.round(r.left)}-${Math.round(r.right)}`);
      }
    }
  }
  return found;
}

// The formulas with no break point whose box scrolls though their column holds them and the
// punctuation of their group beside them (run in the page): a formula scrolls, and hides part of
// itself, only where it must.
function needlessScrolls() {
  const found = [];
  for (const group of document.querySelectorAll(".vorb-article-body .vorb-nobreak")) {
    const math = group.querySelector(':scope > math:not([display="block"], .mathml-breakable)');
    if (!math || math.scrollWidth <= math.clientWidth + 1) continue;
    let column = group.parentElement;
    while (getComputedStyle(column).display.startsWith("inline")) column = column.parentElement;
    const style = getComputedStyle(column);
    const room = column.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    let marks = 0;
    for (const node of group.childNodes) {
      if (node.nodeType !== Node.TEXT_NODE) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      marks += range.getBoundingClientRect().width;
    }
    // The room kept for ink on each side (the box's padding, or its contents' margins) is taken
    // back by the box's margin: what the formula needs of its line is its scrolled width less both.
    const box = getComputedStyle(math), contents = getComputedStyle(math.firstElementChild);
    const inset = [box.paddingLeft, box.paddingRight, contents.marginLeft, contents.marginRight]
      .reduce((sum, length) => sum + parseFloat(length), 0);
    const needs = math.scrollWidth - inset + marks;
    if (needs < room - 1) found.push(`${math.querySelector("annotation")?.textContent}: needs ${Math.round(needs)} of ${Math.round(room)} px`);
  }
  return found;
}

// What the page shows at `width`: how wide it scrolls, the broken pairs, and the punctuation past
// its column.
async function at(page, width) {
  await page.setViewportSize({ width, height: 800 });
  return {
    width: await page.evaluate(() => document.documentElement.scrollWidth),
    broken: await page.evaluate(brokenPairs),
    outside: await page.evaluate(punctuationOutside),
  };
}

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  for (const name of ["ja", "zh", "brackets"]) {
    await load(page, `${project}${name}`);
    const groups = await page.evaluate(() => document.querySelectorAll(".vorb-article-body .vorb-nobreak").length);
    const bad = await badGroups(page, ".vorb-article-body");
    check(groups >= 5 && bad.length === 0,
      `${name}: each of the ${groups} groups holds a formula and only the punctuation beside it`, bad.join("\n  "));
    const wide = [];
    const outside = [];
    const broken = new Map();
    for (let width = 320; width <= 480; width++) {
      const r = await at(page, width);
      if (r.width > width) wide.push(`${width}: ${r.width}`);
      outside.push(...r.outside.map((o) => `${width}: ${o}`));
      for (const pair of r.broken) broken.set(pair, [...(broken.get(pair) ?? []), width]);
    }
    // The English page's longer formulas are wider than a 320-pixel column by themselves.
    if (name !== "brackets") {
      check(wide.length === 0, `${name}: from 320 to 480 pixels the page does not scroll sideways`, wide.join(", "));
    }
    check(outside.length === 0, `${name}: from 320 to 480 pixels no punctuation of a group lies past its column`,
      outside.slice(0, 10).join("\n  "));
    check(broken.size === 0, `${name}: from 320 to 480 pixels no line starts with the punctuation after a formula, ` +
      "nor ends with the bracket before one", [...broken].map(([p, w]) => `${p} at ${w.join(", ")}`).join("\n  "));
    if (name !== "brackets") {
      // The prose wraps between its characters: at 320 pixels each paragraph takes many lines.
      await page.setViewportSize({ width: 320, height: 800 });
      const lines = await page.evaluate(() => [...document.querySelectorAll(".vorb-article-body > p")]
        .map((p) => Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight))));
      check(lines.length >= 2 && lines.every((n) => n >= 5), `${name}: at 320 pixels the paragraphs wrap (${lines} lines)`);
      // Without the groups the sweep above does see a line start with the punctuation.
      await page.addStyleTag({ content: ".vorb-nobreak { display: inline !important; white-space: normal !important; }" });
      let seen = 0;
      for (let width = 320; width <= 480 && seen === 0; width += 2) seen = (await at(page, width)).broken.length;
      check(seen > 0, `${name}: without the groups some line starts with the punctuation after a formula`);
    }
    for (const width of shots ? [320, 1280] : []) {
      await load(page, `${project}${name}`);
      await page.setViewportSize({ width, height: 1000 });
      await page.screenshot({ path: path.join(shots, `${name}-${width}.png`), fullPage: width === 320 });
    }
  }

  // A formula with no break point followed by a mark keeps only the room its marks need: from 300
  // to 480 pixels none scrolls where its column holds it and its marks.
  {
    await load(page, `${project}brackets`);
    const needless = [];
    let scrolled = 0;
    for (let width = 300; width <= 480; width++) {
      await page.setViewportSize({ width, height: 800 });
      const found = await page.evaluate(needlessScrolls);
      needless.push(...found.map((f) => `${width}: ${f}`));
      scrolled += await page.evaluate(() => [...document.querySelectorAll('.vorb-nobreak > math:not([display="block"], .mathml-breakable)')]
        .filter((m) => m.scrollWidth > m.clientWidth + 1).length);
    }
    check(scrolled > 0 && needless.length === 0, "from 300 to 480 pixels a formula with no break point scrolls only " +
      `where its column cannot hold it and its marks (${scrolled} views scroll)`, needless.slice(0, 10).join("\n  "));
  }

  // The English case of a bracketed formula that alone just fits its line.
  {
    await load(page, `${project}brackets`);
    const wide = [];
    for (let width = 360; width <= 400; width++) {
      const r = await at(page, width);
      if (r.width > width || r.outside.length) wide.push(`${width}: ${r.width} ${r.outside.join(", ")}`);
    }
    const groups = await page.evaluate(() => document.querySelectorAll(".vorb-article-body .vorb-nobreak").length);
    check(wide.length === 0 && groups >= 5,
      "from 360 to 400 pixels a bracketed formula with its full stop neither pushes the page sideways " +
      "nor runs past its column", wide.join("\n  "));
  }

  // A Japanese glossary definition with 「$P(A)$」: its tooltip holds the group and stays inside
  // itself and the window.
  for (const width of [320, 390, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    await load(page, `${project}ja`);
    await page.focus(".vorb-term.vorb-tip-host");
    await settled(page);
    const tip = await page.evaluate(() => {
      const t = document.querySelector(".vorb-term.vorb-tip-host > .vorb-tip");
      const r = t.getBoundingClientRect();
      const g = [...t.querySelectorAll(".vorb-nobreak")].map((e) => e.textContent);
      return { left: r.left, right: r.right, scroll: t.scrollWidth, client: t.clientWidth, groups: g,
        page: document.documentElement.scrollWidth };
    });
    const bad = await badGroups(page, ".vorb-tip");
    check(tip.groups.length >= 1 && tip.groups.every((g) => g.startsWith("\u300C") && g.endsWith("\u300D")) &&
      bad.length === 0 && tip.scroll <= tip.client && tip.left >= 0 && tip.right <= width && tip.page <= width,
    `at ${width} pixels the Japanese definition's tooltip keeps 「P(A)」 together and stays inside itself and the window`,
    JSON.stringify({ ...tip, bad }));
    if (shots && width === 320) await page.screenshot({ path: path.join(shots, "ja-tip-320.png") });
  }

  check(errors.length === 0, "no script errors", errors.join("\n  "));
} finally {
  await browser.close();
}
finish();
