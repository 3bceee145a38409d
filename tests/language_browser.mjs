// Pages in their own language, and the build's tooltips under an author's styles, in Debian's
// Chromium driven by playwright-core:
//   node language_browser.mjs [--shots DIR] BASE_URL
// against a `vorb preview` of the demo with the pages arabic, japanese and tips added
// (e2e_language_browser.sh). Prints one "ok:" line per check and ends with "N passed, N failed".
import path from "node:path";
import { axeFindings, check, finish, launch, load, pageShift, scriptArgs } from "./browser_checks.mjs";

const { shots, args } = scriptArgs();
const [base] = args;
const project = `${base}/p/demo/`;
const browser = await launch();

// The language and direction of the article, its parts and the chrome around it (run in the page).
function languages() {
  const article = document.querySelector("article.vorb-article");
  const body = article.querySelector(".vorb-article-body");
  const langOf = (e) => e.closest("[lang]")?.getAttribute("lang") ?? null;
  const dirOf = (e) => getComputedStyle(e).direction;
  const chrome = [".vorb-header", ".vorb-footer", ".vorb-sidebar", ".vorb-mobile-bar", ".vorb-rail", ".vorb-skip"]
    .map((s) => document.querySelector(s)).filter(Boolean)
    .map((e) => ({ what: e.className, lang: langOf(e), dir: dirOf(e) }));
  const english = [...article.querySelectorAll(".vorb-pager small, #vorb-backlinks-title")]
    .map((e) => ({ what: e.textContent, lang: langOf(e) }));
  // The names and titles the build gives elements of the article for screen readers (a formula's
  // name is its TeX, no language's).
  const labels = [...article.querySelectorAll("[aria-label], [title]")].filter((e) => e.localName !== "math")
    .map((e) => ({ what: e.getAttribute("aria-label") ?? e.getAttribute("title"), lang: langOf(e) }));
  // The words the build writes inside the article: callout and theorem titles, figure labels and
  // the hidden names of the boxes that scroll, each with the language of its first word.
  const firstText = (e) => {
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) if (n.data.trim()) return n.parentElement;
    return e;
  };
  const built = [...body.querySelectorAll('.markdown-alert-title, .theorem-title, [id^="vorb-caption-"][hidden]')]
    .map((e) => ({ what: e.textContent.trim(), lang: langOf(firstText(e)) }));
  // A short heading's text: where it stands in its line shows the alignment.
  const heading = body.querySelector("h2");
  let aligned = null;
  if (heading) {
    const range = document.createRange();
    range.selectNodeContents(heading);
    const text = range.getBoundingClientRect();
    const box = heading.getBoundingClientRect();
    aligned = { leftGap: Math.round(text.left - box.left), rightGap: Math.round(box.right - text.right) };
  }
  return {
    html: document.documentElement.lang,
    lang: article.getAttribute("lang"),
    dir: article.getAttribute("dir"),
    title: { lang: langOf(article.querySelector(".vorb-title")), dir: dirOf(article.querySelector(".vorb-title")) },
    text: { lang: langOf(body.querySelector("p")), dir: dirOf(body.querySelector("p")) },
    maths: [...body.querySelectorAll("math")].map(dirOf),
    code: [...body.querySelectorAll("pre")].map(dirOf),
    chrome,
    english,
    labels,
    built,
    // The language of the body's first text.
    opening: langOf(firstText(body)),
    directions: [...article.querySelectorAll("[dir]")].map((e) => e.getAttribute("dir")),
    aligned,
    pageWidth: document.documentElement.scrollWidth,
  };
}

// Opens the tooltip of `host` (by focus, as the keyboard does) and reads where it stands and how
// it is set, beside the header and the mobile bar (run in the page).
function openTip(host) {
  host.focus();
  const tip = host.querySelector(":scope > .vorb-tip");
  const r = tip.getBoundingClientRect();
  const style = getComputedStyle(tip);
  const props = ["background-color", "color", "font-family", "font-size", "font-style", "font-weight",
    "font-variant", "font-stretch", "font-feature-settings", "line-height", "letter-spacing", "word-spacing",
    "text-transform", "text-indent", "text-shadow", "text-align", "writing-mode", "word-break",
    "padding-top", "padding-left", "border-top-width", "border-top-color", "border-radius", "box-shadow",
    "visibility", "opacity", "display", "z-index"];
  const rect = (e) => {
    const b = e?.getBoundingClientRect();
    return b ? { left: b.left, top: b.top, right: b.right, bottom: b.bottom } : null;
  };
  const out = {
    rect: { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) },
    style: Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p)])),
    header: rect(document.querySelector(".vorb-header")),
    bar: rect(document.querySelector(".vorb-mobile-bar")),
    window: { width: innerWidth, height: innerHeight },
  };
  host.blur();
  return out;
}

// What is wrong with an open tooltip: outside the window, over the header or the mobile bar, or
// placed or set otherwise than the tooltip of a term outside any author element.
function tipProblems(seen, plain) {
  const r = seen.rect;
  const overlaps = (b) => b && r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top;
  const problems = [];
  if (r.left < 0 || r.top < 0 || r.right > seen.window.width || r.bottom > seen.window.height) {
    problems.push(`outside the window at ${JSON.stringify(r)}`);
  }
  if (overlaps(seen.header)) problems.push(`over the header at ${JSON.stringify(r)}`);
  if (overlaps(seen.bar)) problems.push(`over the mobile bar at ${JSON.stringify(r)}`);
  if (plain) {
    if (JSON.stringify(r) !== JSON.stringify(plain.rect)) problems.push(`at ${JSON.stringify(r)}, not ${JSON.stringify(plain.rect)}`);
    for (const [p, v] of Object.entries(seen.style)) {
      if (v !== plain.style[p]) problems.push(`${p} ${v}, not ${plain.style[p]}`);
    }
  }
  return problems;
}

try {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  // Arabic: the article is Arabic, right to left, with its maths and code left to right; the chrome
  // around it and the build's English words inside it stay English and left to right.
  {
    // How far the fonts' swap moves the page depends on when they arrive (font-display: swap); with
    // them withheld, the page itself moves nothing while it loads. The other checks see it with them.
    const shift = await pageShift(context, `${project}arabic`);
    await load(page, `${project}arabic`);
    const ar = await page.evaluate(languages);
    check(ar.html === "en" && ar.lang === "ar" && ar.dir === "rtl", "the Arabic page's article carries lang=ar and dir=rtl",
      JSON.stringify(ar));
    check(ar.title.lang === "ar" && ar.title.dir === "rtl" && ar.text.lang === "ar" && ar.text.dir === "rtl",
      "its title and text are Arabic and run right to left", JSON.stringify([ar.title, ar.text]));
    check(ar.maths.length >= 3 && ar.maths.every((d) => d === "ltr") && ar.code.length === 1 && ar.code[0] === "ltr",
      "its formulas and code run left to right", JSON.stringify([ar.maths, ar.code]));
    check(ar.aligned && ar.aligned.rightGap <= 1 && ar.aligned.leftGap > 150,
      "at 390 pixels its heading is aligned right", JSON.stringify(ar.aligned));
    check(ar.chrome.length >= 5 && ar.chrome.every((c) => c.lang === "en" && c.dir === "ltr"),
      "the header, footer, sidebar, mobile bar and rail stay English, left to right", JSON.stringify(ar.chrome));
    check(ar.english.length >= 1 && ar.english.every((e) => e.lang === "en"),
      "the build's English words in the article are marked English", JSON.stringify(ar.english));
    check(["Link to this section", "Previous and next pages"].every((l) => ar.labels.some((e) => e.what === l)) &&
      ar.labels.every((e) => e.lang === "en"), "every name the build gives an element of the article is marked English",
    JSON.stringify(ar.labels));
    const words = ar.built.map((e) => e.what.replace(/\s+\d+$/, "")).sort().join(", ");
    check(words === "Code, Equation, Note, Table, Theorem" && ar.built.every((e) => e.lang === "en"),
      "the callout's and theorem's titles and the boxes' names, which the page's language has no words for, are marked English",
      JSON.stringify(ar.built));
    check(ar.pageWidth <= 390, `the Arabic page does not scroll sideways at 390 pixels (${ar.pageWidth})`);
    check(shift.sum === 0, `the Arabic page moves nothing while it loads (${shift.sum})`, shift.moved.join("\n  "));
    const tip = await page.evaluate(() => {
      const host = document.querySelector(".vorb-article-body .vorb-tip-host");
      host.focus();
      const r = host.querySelector(".vorb-tip").getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: innerWidth, height: innerHeight };
    });
    check(tip.left >= 0 && tip.right <= tip.width && tip.top >= 0 && tip.bottom <= tip.height,
      "the Arabic page's tooltip opens inside the window", JSON.stringify(tip));
    if (shots) {
      await page.evaluate(() => document.activeElement?.blur());
      await page.screenshot({ path: path.join(shots, "arabic-390.png"), fullPage: true });
    }
  }

  // Japanese: the article is Japanese and left to right; the figure's and the table's labels and the
  // references to them are in Japanese alike.
  {
    await load(page, `${project}japanese`);
    const ja = await page.evaluate(languages);
    check(ja.html === "en" && ja.lang === "ja" && ja.dir === null && ja.text.lang === "ja" && ja.text.dir === "ltr",
      "the Japanese page's article carries lang=ja and runs left to right", JSON.stringify(ja));
    check(ja.chrome.every((c) => c.lang === "en" && c.dir === "ltr"), "its chrome stays English", JSON.stringify(ja.chrome));
    const labels = await page.evaluate(() => ({
      figure: document.querySelector(".vorb-article-body figcaption")?.textContent.trim(),
      table: document.querySelector(".vorb-article-body caption")?.textContent.trim(),
      refs: [...document.querySelectorAll(".vorb-article-body a.quarto-xref")].map((a) => a.textContent.trim()),
    }));
    check(labels.figure === "図 1: 表" && labels.table?.startsWith("表 1: ") &&
      JSON.stringify(labels.refs) === JSON.stringify(["図 1", "表 1"]),
    "the figure and table labels follow the page's language as the references do", JSON.stringify(labels));
    const callout = ja.built.find((e) => e.lang !== "en" || e.what === "Note");
    check(callout?.what === "注記" && callout.lang === "ja",
      "the callout's title is translated with the figure labels", JSON.stringify(ja.built));
    if (shots) await page.screenshot({ path: path.join(shots, "japanese-390.png"), fullPage: true });
  }

  // `dir: auto` is one direction for the whole article, decided by its author's text: the Arabic
  // title and body run right to left, the article as its body; a title of digits and the build's
  // words before the body (a callout's title, a figure's label, marked English) decide nothing.
  for (const name of ["auto", "auto-callout", "auto-figure"]) {
    await load(page, `${project}${name}`);
    const auto = await page.evaluate(languages);
    check(auto.dir === "rtl" && auto.directions.every((d) => d === "rtl") && auto.title.dir === "rtl" &&
      auto.text.dir === "rtl" && (name === "auto" || auto.opening === "en"),
    `\`dir: auto\` on the page ${name} is resolved once: the article and its body run right to left`,
    JSON.stringify({ dir: auto.dir, directions: auto.directions, title: auto.title, text: auto.text, opening: auto.opening }));
  }

  // The tooltip under an author's styles: every custom property the tooltip's rules read has an
  // author division that sets it, and under each division, and under each inherited property, the
  // phone's tooltip opens where and as the plain one does.
  {
    await load(page, `${project}tips`);
    await page.addStyleTag({ content: ".vorb-tip { transition: none !important; }" });
    await page.evaluate(`window.openTip = ${openTip}`);
    const read = await page.evaluate(() => {
      const names = new Set();
      const walk = (rules) => {
        for (const rule of rules) {
          if (rule.cssRules) walk(rule.cssRules);
          if (rule.selectorText?.includes(".vorb-tip")) {
            for (const m of rule.style.cssText.matchAll(/var\((--vorb-[\w-]+)/g)) names.add(m[1]);
          }
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      const sets = [...document.querySelectorAll(".author")].map((d) => d.dataset.sets);
      const kept = [...document.querySelectorAll(".vorb-article-body [style]")]
        .map((e) => e.getAttribute("style")).filter((s) => /--vorb-/i.test(s));
      return { names: [...names], sets, kept };
    });
    const missing = read.names.filter((n) => !read.sets.includes(n));
    check(read.names.length >= 10 && missing.length === 0,
      `the page sets each of the ${read.names.length} custom properties the tooltip reads`, missing.join(", "));
    check(read.kept.length === 0, "no author element keeps a --vorb- property", read.kept.join("\n  "));
    const plain = await page.$eval(".vorb-article-body > p .vorb-tip-host", (h) => openTip(h));
    check(tipProblems(plain, null).length === 0, "the plain tooltip opens inside the window, off the header and bar",
      tipProblems(plain, null).join("; "));
    const bad = [];
    const hosts = await page.$$(".author .vorb-tip-host");
    for (const host of hosts) {
      const sets = await host.evaluate((h) => `${h.closest(".author").id}: ${h.closest(".author").dataset.sets}`);
      const problems = tipProblems(await host.evaluate((h) => openTip(h)), plain);
      if (problems.length) bad.push(`${sets}: ${problems.join("; ")}`);
    }
    check(hosts.length >= 100 && bad.length === 0,
      `at 390 pixels the tooltips under ${hosts.length} author styles open where and as the plain one does`,
      bad.join("\n  "));
    // The check sees a moved tooltip: the property set by a script, which the build does not
    // stop, moves it.
    const moved = await page.evaluate(() => {
      const div = document.querySelector('.author[data-sets="--vorb-space-3"]');
      div.style.setProperty("--vorb-space-3", "calc(141.67% - 433px)");
      const seen = openTip(div.querySelector(".vorb-tip-host"));
      div.style.removeProperty("--vorb-space-3");
      return seen;
    });
    check(tipProblems(moved, plain).length > 0, "a --vorb-space-3 that reached the tooltip would move it",
      JSON.stringify(moved.rect));
    if (shots) {
      const host = await page.$('.author[data-sets="--vorb-space-3"] .vorb-tip-host');
      await host.focus();
      await page.screenshot({ path: path.join(shots, "tips-390.png") });
    }
  }

  // axe on the two pages, light and dark, on a phone and a desktop.
  for (const name of ["arabic", "japanese"]) {
    for (const width of [390, 1280]) {
      for (const scheme of ["light", "dark"]) {
        await context.addCookies([{ name: "vorb_theme", value: scheme, url: base }]);
        await page.setViewportSize({ width, height: 844 });
        await load(page, `${project}${name}`);
        const found = await axeFindings(page);
        check(found.length === 0, `axe: ${name} ${scheme} at ${width}: no serious or critical violation`,
          found.join("\n  "));
        if (shots && width === 1280) await page.screenshot({ path: path.join(shots, `${name}-${scheme}-1280.png`) });
      }
    }
  }

  check(errors.length === 0, "no script errors", errors.join("\n  "));
} finally {
  await browser.close();
}
finish();
