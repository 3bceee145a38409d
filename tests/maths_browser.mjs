// Measures typeset maths in Debian's Chromium (driven by playwright-core) on a page that a running
// `vorb preview` serves:
//   node maths_browser.mjs PAGE_URL SCRATCH_DIR [SCREENSHOT_DIR]
// The page holds one formula per wide accent (see e2e_maths_browser.sh). For each, the accent's
// ink (what Chromium paints, measured from a screenshot with everything else hidden) must cover at
// least 80% of its base and be centred on it (an overline must not reach into the text before it);
// braces must be stretched glyphs; an operator name takes a thin space after an ordinary letter.
// Delimiters, roots, primes and limits are measured beside KaTeX (from scripts/setup), which sets
// the same formulas on a page of its own (written to SCRATCH_DIR) in the same browser, around text
// of the article's size; the two are compared at the same size, in ems of each one's maths. With
// SCREENSHOT_DIR, saves the page.
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { inflateSync } from "node:zlib";

const require = createRequire(import.meta.url);
const modules = path.join(process.env.VORB_SOURCE_DIR, "node_modules");
const { chromium } = require(path.join(modules, "playwright-core"));
const katex = require(path.join(modules, "katex"));
require(path.join(modules, "katex/dist/contrib/mhchem.js"));
const [url, scratch, shots] = process.argv.slice(2);

let failures = 0;
function check(ok, what) {
  if (!ok) failures++;
  console.log(`${ok ? "ok" : "FAIL"}: ${what}`);
}

// The pixels of a PNG as Chromium writes it (8 bits a channel, RGB or RGBA, not interlaced):
// { width, height, channels, data } with each row unfiltered.
function decodePng(png) {
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
  const channels = { 2: 3, 6: 4 }[png[25]];
  if (png[24] !== 8 || !channels || png[28] !== 0) throw new Error("a PNG of a kind Chromium does not write");
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at), type = png.toString("latin1", at + 4, at + 8);
    if (type === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels, data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride, up = out - stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? data[out + x - channels] : 0, b = y ? data[up + x] : 0;
      const c = x >= channels && y ? data[up + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      data[out + x] = v & 255;
    }
  }
  return { width, height, channels, data };
}

// A screenshot of `clip` (CSS pixels of the page) at the page's pixel ratio: the page is scrolled
// to show the clip, which Chromium then copies from what it shows, rather than laying the whole
// page out again to reach beyond the viewport (a clip taller than the viewport still does). The
// same pixels as playwright's full-page screenshot of the clip, several times sooner.
//
// A clipped capture puts the session's own screen settings back when it is done, and a session that
// has none clears those playwright gave the page: the page would fall from two device pixels to the
// CSS pixel to one after the first capture, at a moment that depends on the machine's speed, so
// that a formula measured about then is drawn at either scale. The session therefore holds the
// page's own settings, and every capture is at the page's scale.
const sessions = new WeakMap();
async function screenshot(page, clip) {
  if (!sessions.has(page)) {
    const session = await page.context().newCDPSession(page);
    const { width, height, ratio } = await page.evaluate(() =>
      ({ width: innerWidth, height: innerHeight, ratio: devicePixelRatio }));
    await session.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: ratio, mobile: false });
    sessions.set(page, session);
  }
  // A whole number of pixels: a part of a pixel would draw every line a part of a pixel off, and
  // thin strokes fainter.
  const { top, view } = await page.evaluate(({ y, height }) => {
    scrollTo(0, Math.round(Math.max(0, y - Math.max(0, innerHeight - height) / 2)));
    return { top: scrollY, view: innerHeight };
  }, clip);
  const shown = clip.y >= top && clip.y + clip.height <= top + view;
  const { data } = await sessions.get(page).send("Page.captureScreenshot", {
    format: "png", clip: { ...clip, scale: 1 }, captureBeyondViewport: !shown });
  return Buffer.from(data, "base64");
}

// The box {l, t, r, b} in CSS pixels of the dark pixels inside `clip`, or null.
async function inkBox(page, clip) {
  const { width, height, channels, data: d } = decodePng(await screenshot(page, clip));
  const bg = [d[0], d[1], d[2]];
  let l = Infinity, r = -1, t = Infinity, b = -1;
  const cols = new Array(width).fill(0), rows = new Array(height).fill(0);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * channels;
      const diff = Math.abs(d[i] - bg[0]) + Math.abs(d[i + 1] - bg[1]) + Math.abs(d[i + 2] - bg[2]);
      if (diff > 150) {
        cols[x]++;
        rows[y]++;
        l = Math.min(l, x);
        r = Math.max(r, x);
        t = Math.min(t, y);
        b = Math.max(b, y);
      }
    }
  }
  if (r < 0) return null;
  const scale = width / clip.width;  // device pixels per CSS pixel
  // Runs of columns that hold ink, [left, right) each.
  const runs = [];
  for (let x = 0; x < width; x++) {
    if (!cols[x]) continue;
    if (runs.length && runs[runs.length - 1][1] === x) runs[runs.length - 1][1] = x + 1;
    else runs.push([x, x + 1]);
  }
  // `column` and `row`: the most ink in one column and in one row of pixels (the longest rules);
  // `area`: the ink's area in square CSS pixels; `runs`: the horizontal extents of ink with blank columns between them, left to right.
  return { l: clip.x + l / scale, t: clip.y + t / scale, r: clip.x + (r + 1) / scale, b: clip.y + (b + 1) / scale,
           column: Math.max(...cols) / scale, row: Math.max(...rows) / scale,
           area: cols.reduce((sum, n) => sum + n, 0) / scale / scale,
           runs: runs.map(([a, z]) => [clip.x + a / scale, clip.x + z / scale]) };
}

// The horizontal extent [left, right) in CSS pixels of the dark pixels inside `clip`.
async function inkSpan(page, clip) {
  const box = await inkBox(page, clip);
  return box && [box.l, box.r];
}

// The ink of the parts of `element` that `selector` picks (everything else on the page hidden),
// measured in a margin of an em around the element, and the element's font size. What `hide` picks
// inside those parts stays hidden. With `span` ([left, right] in page pixels), only those columns.
async function inkOf(page, element, selector, hide = null, span = null) {
  const geo = await element.evaluate((e, [selector, hide]) => {
    document.body.style.visibility = "hidden";
    for (const part of e.querySelectorAll(selector)) part.style.visibility = "visible";
    if (hide) for (const part of e.querySelectorAll(hide)) part.style.visibility = "hidden";
    const r = e.getBoundingClientRect();
    return { x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height,
             size: parseFloat(getComputedStyle(e).fontSize) };
  }, [selector, hide]);
  const [left, right] = span ?? [geo.x - geo.size, geo.x + geo.w + geo.size];
  const ink = await inkBox(page, { x: left, y: geo.y - geo.size, width: right - left, height: geo.h + geo.size * 2 });
  await element.evaluate((e) => {
    document.body.style.visibility = "";
    for (const part of e.querySelectorAll("*")) part.style.visibility = "";
  });
  return { ink, size: geo.size };
}

// The ink of the leaf elements inside `root` whose text is one of `texts` (everything else
// hidden): the same measure on vorb's MathML and on KaTeX's HTML. With `nth`, only the nth such
// leaf in document order.
async function inkOfText(page, root, texts, nth = null) {
  const mark = `vorb-pick-${Math.random().toString(36).slice(2)}`;
  await root.evaluate((e, [texts, nth, mark]) => {
    const leaves = [...e.querySelectorAll("*")].filter((x) => !x.children.length && texts.includes(x.textContent));
    (nth === null ? leaves : leaves.slice(nth, nth + 1)).forEach((x) => x.classList.add(mark));
  }, [texts, nth, mark]);
  const measured = await inkOf(page, root, `.${mark}`);
  await root.evaluate((e, mark) => e.querySelectorAll(`.${mark}`).forEach((x) => x.classList.remove(mark)), mark);
  return measured;
}

// Waits until `page` is drawn in the fonts it asks for: a font is fetched only once a layout
// needs it, so the page is laid out first (else fonts.ready may answer before the fetch starts, and
// what follows measures the fallback face), and a frame is drawn after the fonts arrive, in which
// the theme's script has done its work.
async function settled(page) {
  await page.evaluate(async () => {
    document.body.getBoundingClientRect();
    await document.fonts.ready;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  });
}

// KaTeX's rendering of each formula of `texs` in display style (or inline), on a page of its own with text of
// `bodySize` pixels around it (KaTeX's style sheet scales its maths to 1.21 of that): the root of
// each formula's visible HTML, by TeX source.
async function katexFormulas(texs, bodySize, displayMode = true) {
  const css = path.join(modules, "katex/dist/katex.min.css");
  const body = texs.map((tex, i) =>
    `<div id="k${i}">${katex.renderToString(tex, { displayMode, throwOnError: false })}</div>`).join("\n");
  const file = path.join(scratch, "katex.html");
  writeFileSync(file, `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="stylesheet" href="file://${css}">` +
    `<style>body{margin:24px;font-size:${bodySize}px;background:#fff;color:#111}</style></head><body>${body}</body></html>`);
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: 2 });
  await page.goto(`file://${file}`);
  await settled(page);
  const roots = new Map();
  for (const [i, tex] of texs.entries()) roots.set(tex, await page.$(`#k${i} .katex-html`));
  return { page, roots };
}

// The math element whose TeX source is `tex`.
async function formula(page, tex) {
  const m = (await page.evaluateHandle((tex) => [...document.querySelectorAll("math")].find((m) =>
    m.querySelector("annotation")?.textContent === tex) ?? null, tex)).asElement();
  if (!m) throw new Error(`no formula ${tex} on the page`);
  return m;
}

const em = (px, size) => (px / size).toFixed(3);

// The parts of the root that `root` picks: its radicand's ink, and what hides that ink (with an
// mroot's index) to leave the radical sign and its bar. The theme draws the bar as the top border
// of the radicand's box (an mroot's first child holds that box), so the radicand's own ink is that
// of the box's children.
const radicandBox = (root) => [`${root}:is(msqrt) > :first-child`, `${root}:is(mroot) > :first-child > :first-child`];
const radicand = (root) => radicandBox(root).map((box) => `${box} > *`).join(", ");
const radicandHidden = (root) =>
  [...radicandBox(root).map((box) => `${box} *`), `${root}:is(mroot) > :last-child`].join(", ");

// File access between files lets KaTeX's page load its fonts.
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
});
try {
  // Twice the pixels of the layout, as on most screens; Chromium rasterises in tiles of 256 device
  // pixels, and the page's long formulas cross tile edges.
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: 2 });
  // What the page reports to its window as an error (an exception, or a ResizeObserver loop that the
  // browser had to cut short).
  await page.addInitScript(() => {
    window.vorbErrors = [];
    addEventListener("error", (event) => window.vorbErrors.push(event.message));
  });
  await page.goto(url);
  await settled(page);
  check(await page.evaluate(() => [...document.fonts].some((f) =>
    f.family.includes("STIX Two Math") && f.status === "loaded")), "the maths font is loaded");
  if (shots) await page.screenshot({ path: path.join(shots, "maths.png"), fullPage: true });

  // Every stretched accent, rule, brace or arrow on the page, with the TeX that made it. A rule's
  // operator is not painted: its line is the border the theme draws on the base, measured alone.
  const accents = [];
  for (const m of await page.$$("math :is(mover, munder)")) {
    if (await m.evaluate((m) => m.children[1].matches("mo[stretchy=true]"))) accents.push(m);
  }
  const seen = new Set();
  for (const accent of accents) {
    const tex = await accent.evaluate((m) => m.closest("math").querySelector("annotation").textContent);
    seen.add(tex.match(/^\\(\w+)/)[1]);
    const geo = await accent.evaluate((m) => {
      document.body.style.visibility = "hidden";
      const rule = m.matches(".mathml-overline, .mathml-underline");
      m.children[rule ? 0 : 1].style.visibility = "visible";
      if (rule) for (const e of m.children[0].querySelectorAll("*")) e.style.visibility = "hidden";
      const rect = (e) => e.getBoundingClientRect();
      const mo = m.children[1];
      const style = getComputedStyle(mo);
      return {
        base: { x: rect(m.children[0]).left + scrollX, w: rect(m.children[0]).width },
        box: { x: rect(m).left + scrollX, y: rect(m).top + scrollY, w: rect(m).width, h: rect(m).height },
        mo: mo.localName, stretchy: mo.getAttribute("stretchy"),
        border: style.borderTopStyle !== "none" || style.borderBottomStyle !== "none", rule,
        size: parseFloat(style.fontSize),
      };
    });
    const clip = { x: geo.box.x - geo.size * 2, y: geo.box.y - geo.size, width: geo.box.w + geo.size * 4,
                   height: geo.box.h + geo.size * 2 };
    const ink = await inkSpan(page, clip);
    await accent.evaluate((m) => {
      document.body.style.visibility = "";
      for (const e of m.querySelectorAll("*")) e.style.visibility = "";
    });
    const width = ink ? ink[1] - ink[0] : 0;
    const share = width / geo.base.w;
    check(geo.mo === "mo" && geo.stretchy === "true" && (geo.rule || !geo.border) && share >= 0.8,
      `${tex}: ${geo.rule ? "a rule over a stretched operator" : "a stretched glyph"} whose ink is ${width.toFixed(1)}px over a ${geo.base.w.toFixed(1)}px ` +
      `base (${(share * 100).toFixed(0)}%, at least 80%)`);
    if (ink) {
      const off = (ink[0] + ink[1]) / 2 - (geo.base.x + geo.base.w / 2);
      check(Math.abs(off) <= 0.1 * geo.size,
        `${tex}: the accent is centred over its base (ink ${ink[0].toFixed(1)}-${ink[1].toFixed(1)}, ` +
        `base ${geo.base.x.toFixed(1)}-${(geo.base.x + geo.base.w).toFixed(1)}, ` +
        `${(off / geo.size).toFixed(2)}em off, at most 0.1em)`);
    }
  }
  for (const name of ["widetilde", "widehat", "underbrace", "overbrace", "overrightarrow"]) {
    check(seen.has(name), `the page measures \\${name}`);
  }

  // C s \log p: the operator name stands a thin space after the letter before it.
  const gap = await page.evaluate(() => {
    const math = [...document.querySelectorAll("math")].find((m) =>
      m.querySelector("annotation")?.textContent === "C s \\log p");
    if (!math) return NaN;
    const log = [...math.querySelectorAll("mi")].find((mi) => mi.textContent === "log");
    const before = [...math.querySelectorAll("mi")].find((mi) => mi.textContent === "s");
    return (log.getBoundingClientRect().left - before.getBoundingClientRect().right) /
      parseFloat(getComputedStyle(math).fontSize);
  });
  check(gap >= 0.1, `C s \\log p: ${gap.toFixed(3)}em before "log" (at least 0.1em)`);

  // One-letter accents: each one's ink clear of its letter's (on the page, not in a closed tooltip).
  for (const m of await page.$$("math:not(.vorb-tip *) mover[accent=true]")) {
    if (!(await m.evaluate((m) => m.children[1].matches("mo[stretchy=false]")))) continue;
    const tex = await m.evaluate((m) => m.closest("math").querySelector("annotation").textContent);
    const letter = await inkOf(page, m, ":scope > :first-child");
    const accent = await inkOf(page, m, ":scope > :nth-child(2)");
    const gap = letter.ink && accent.ink ? letter.ink.t - accent.ink.b : -Infinity;
    check(gap >= 0.4,
      `${tex}: the accent's ink is ${em(gap, letter.size)}em clear of its letter's (a row of pixels at least)`);
  }

  // Primes follow the letter at the size and height TeX gives them: A'' f''.
  {
    const m = await (await formula(page, "A'' f''")).$("semantics > mrow");
    const size = (await inkOf(page, m, "mi")).size;
    const a = (await inkOf(page, m, ":scope > :first-child > mi")).ink;
    const baseline = a.b;  // A stands on the baseline
    for (const [i, name] of [[0, "A"], [1, "f"]]) {
      const row = `:scope > :nth-child(${i + 1})`;
      const letter = (await inkOf(page, m, `${row} > mi`)).ink;
      const prime = (await inkOf(page, m, `${row} > mo`)).ink;
      const height = baseline - letter.t;
      check(prime.b - prime.t >= height / 3 && letter.t - prime.t <= height / 5 && prime.l >= letter.l,
        `${name}'': the primes' ink is ${em(prime.b - prime.t, size)}em tall and rises ` +
        `${em(letter.t - prime.t, size)}em above the letter, ${em(height, size)}em tall ` +
        `(at least a third of it, at most a fifth of it above)`);
    }
  }

  // Scripts of a letter with a descender or of a parenthesis stand near the usual height, as TeX
  // sets a character's scripts: y_0 beside t_0, (a+b)^2 beside a^2.
  {
    const m = await formula(page, "y(t_0) = y_0, \\quad (a+b)^2 = a^2");
    const [t0, y0] = await m.$$("msub");
    const [paren2, a2] = await m.$$("msup");
    const script = async (e) => (await inkOf(page, e, ":scope > :last-child")).ink;
    const size = (await inkOf(page, m, "mi")).size;
    const sub = (await script(y0)).b - (await script(t0)).b;
    const sup = (await script(a2)).b - (await script(paren2)).b;
    check(sub <= 0.12 * size && sup <= 0.12 * size,
      `y_0's subscript stands ${em(sub, size)}em below t_0's, (a+b)^2's superscript ` +
      `${em(sup, size)}em above a^2's (at most 0.12em)`);
  }

  // KaTeX sets the formulas compared with it on its own page, around text of the article's size.
  const bodySize = await page.evaluate(() =>
    parseFloat(getComputedStyle(document.querySelector(".vorb-article-body") ?? document.body).fontSize));
  // Formulas whose delimiters must keep room beside them: each with the gaps measured between runs
  // of ink (left to right, blank columns between them): [run before the gap, what, least in em,
  // least share of KaTeX's gap]. Delimiters touch nothing; bars and braces stand off matrix and
  // cases entries by 0.12em; neighbouring sized delimiters and adjacent matrices stand as far
  // apart as the reader needs (0.15em of room beside a delimiter's outer side, TeX's thin space
  // between matrices), not much nearer than KaTeX's; a slanted letter keeps its italic correction
  // before a closing bar, as TeX sets it (X and a norm's bar: 0.105em in TeX, 0.09em here; without
  // the correction, 0.01em: at least 0.06em tells the two apart on whichever device pixels Chromium
  // places the two glyphs, three at twice the pixels, 0.077em).
  const nest = "\\Biggl( \\biggl( \\Bigl( \\bigl( x \\bigr) \\Bigr) \\biggr) \\Biggr)";
  const sideRoom = [
    [nest, [[0, "\\Bigg( \\bigg(", 0.15, 0.75], [1, "\\bigg( \\Big(", 0.15, 0.75],
            [2, "\\Big( \\big(", 0.15, 0.75], [3, "\\big( x", 0.05, 0.75], [4, "x \\big)", 0.05, 0.75],
            [5, "\\big) \\Big)", 0.15, 0.75], [6, "\\Big) \\bigg)", 0.15, 0.75],
            [7, "\\bigg) \\Bigg)", 0.15, 0.75]]],
    ["\\begin{bmatrix} 1 & 2 \\\\ 3 & 4 \\end{bmatrix}\\begin{pmatrix} x \\\\ y \\end{pmatrix}",
     [[3, "]( of two matrices", 0.4, 0.7]]],
    ["\\bigl( x \\bigr)\\bigl( x \\bigr) \\Bigl( x \\Bigr)\\Bigl( x \\Bigr)",
     [[2, ")( at \\big", 0.04], [8, ")( at \\Big", 0.04]]],
    ["\\biggl( \\sum a \\biggr)\\biggl( \\sum b \\biggr)", [[0, "(\u2211", 0.02], [3, ")(", 0.04]]],
    ["\\bigl\\lVert X \\bigr\\rVert", [[1, "\u2016X", 0.04], [2, "X\u2016", 0.06]]],
    ["\\begin{vmatrix} 1 & 2 \\\\ 3 & 4 \\end{vmatrix}", [[0, "|1", 0.12], [2, "2|", 0.12]]],
    ["\\begin{vmatrix} 1 & 0 & 0 \\\\ 0 & 1 & 0 \\\\ 0 & 0 & 1 \\end{vmatrix}", [[0, "|1", 0.12], [3, "0|", 0.12]]],
    ["\\begin{Vmatrix} a \\\\ b \\end{Vmatrix}", [[1, "\u2016a", 0.12], [2, "a\u2016", 0.12]]],
    ["\\begin{cases} a & 1 \\\\ b & 2 \\\\ c & 3 \\end{cases}", [[0, "{a", 0.12]]],
    ["\\begin{Bmatrix} x \\\\ y \\end{Bmatrix}", [[0, "{x", 0.14, 0.8], [1, "x}", 0.14, 0.8]]],
    ["\\biggl\\langle \\sum_{i} a_i \\biggr\\rangle",
     [[0, "\u27E8\u2211", 0.12, 0.7], [3, "i\u27E9", 0.12, 0.7]]],
    ["\\begin{bmatrix} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\end{bmatrix}\\begin{pmatrix} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\end{pmatrix}" +
     "\\begin{bmatrix} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\end{bmatrix}",
     [[0, "[1", 0.04], [1, "1]", 0.04], [2, "](", 0.4, 0.7], [3, "(1", 0.04], [4, "1)", 0.04],
      [5, ")[", 0.4, 0.7]]],
  ];
  // Without l and r, TeX boxes the \big family alike: the same room, whatever their class. (Set
  // last on KaTeX's page, so that the other formulas keep their places there.)
  const bareNest = [nest.replace(/\\(big|Big|bigg|Bigg)[lr]/g, "\\$1"),
     [[0, "\\Bigg( \\bigg(", 0.15, 0.75], [1, "\\bigg( \\Big(", 0.15, 0.75],
      [2, "\\Big( \\big(", 0.15, 0.75], [3, "\\big( x", 0.05, 0.75], [4, "x \\big)", 0.05, 0.75],
      [5, "\\big) \\Big)", 0.15, 0.75], [6, "\\Big) \\bigg)", 0.15, 0.75],
      [7, "\\bigg) \\Bigg)", 0.15, 0.75]]];
  const spacedPairs = [
    ["x_{i,j} + y_{s,t}", [[",", "j", 0.05]]],
    ["f\\colon X \\to Y", [["f", ":", 0.1], [":", "X", 0.1]]],
    ["\\tfrac{b-a}{2}", [["b", "\u2212", 0.05], ["\u2212", "a", 0.05]]],
    ["\\begin{cases} \\frac{1}{b-a} & x \\end{cases}", [["b", "\u2212", 0.05]]],
  ];
  const kerned = "x\\!y + xy + x\\negthinspace y";
  const continued = "\\cfrac{1}{2 + \\cfrac{1}{3 + \\cfrac{1}{x}}}";
  const small = "\\bigl( \\begin{smallmatrix} a & b \\\\ c & d \\end{smallmatrix} \\bigr)";
  // Labels over a relation, each with its label's text and the relation's.
  const labelled = [["A \\stackrel{\\text{def}}{=} B, \\quad x \\overset{!}{=} y", [["def", "="], ["!", "="]]]];
  // A group in \left...\right is an inner atom: a thin space parts it from a closing delimiter
  // before it and an ordinary symbol after it, around one line and around a fraction.
  const innerAtoms = ["(r)\\left[x\\right]\\psi(r)", "(r)\\left[\\frac{a}{b}\\right]\\psi(r)"];
  // Fractions in text style between sized and stretched parentheses.
  const smallFractions = "\\textstyle \\bigl(\\frac{2}{p}\\bigr) \\left(\\frac{\\nu}{2}\\right)";
  // A slash drawn in sizes far apart, \big/ among them.
  const bigSlash = "a \\big/ b \\Big/ c";
  // Scripts on a parenthesis or a bar and the same scripts on a letter, the last pair cramped in a
  // denominator: [script's text, what it follows].
  const fenceScripts = ["(z)_j + z_j + \\lVert A \\rVert_F + A_F + \\frac{1}{(x)^2 x^2}",
    [["j", ")"], ["F", "\u2016"], ["2", ")"]]];
  // Rows of display fractions in a vmatrix without and with \\[6pt] between them.
  const fractionRows = ["", "[6pt]"].map((gap) =>
    `\\begin{vmatrix} \\dfrac{a}{b} & \\dfrac{c}{d} \\\\${gap} \\dfrac{e}{f} & \\dfrac{g}{h} \\end{vmatrix}`);
  // Each environment without and with \\[12pt] after its first row.
  const rowGaps = ["cases", "pmatrix", "aligned"].flatMap((env) => {
    const [a, b] = env === "aligned" ? ["a &= c", "b &= d"] : env === "cases" ? ["a & x > 0", "b & x \\le 0"] : ["a & c", "b & d"];
    return [`\\begin{${env}} ${a} \\\\ ${b} \\end{${env}}`, `\\begin{${env}} ${a} \\\\[12pt] ${b} \\end{${env}}`];
  });
  const compared = [
    "\\bigl( x \\bigr)^2 + \\left( \\frac{a}{b} \\right)^2 + \\langle u, v \\rangle",
    "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "\\begin{bmatrix} 1 & 0 \\\\ 0 & 1 \\end{bmatrix}",
    "\\begin{cases} x^2 & x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}",
    "\\Biggl( \\biggl( \\Bigl( \\bigl( x \\bigr) \\Bigr) \\biggr) \\Biggr)", "\\sqrt{x}", "\\frac{s}{\\sqrt{n}}",
    "y_1'", "\\int_{-\\infty}^{\\infty} f(x)\\,dx", "\\overline{x+y}", "\\underline{x+y}",
    "\\sqrt{x^2+y^2}", "X_n \\stackrel{d}{\\to} X", "X_n \\overset{\\text{a.s.}}{\\to} X",
    ...rowGaps,
    ...sideRoom.map(([tex]) => tex),
    ...spacedPairs.map(([tex]) => tex), kerned, continued, small,
    ...labelled.map(([tex]) => tex), ...innerAtoms, ...fractionRows, fenceScripts[0], smallFractions,
    bigSlash, bareNest[0],
  ];
  const peer = await katexFormulas(compared, bodySize);
  // Each formula measured by `measure(page, root)` on both pages, lengths in pixels, turned into
  // ems of that formula's maths: [vorb's, KaTeX's].
  const beside = async (tex, measure) => {
    const out = [];
    for (const [p, root] of [[page, await (await formula(page, tex)).$("semantics")], [peer.page, peer.roots.get(tex)]]) {
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const value = await measure(p, root);
      out.push(Array.isArray(value) ? value.map((v) => (typeof v === "number" ? v / size : v)) : value / size);
    }
    return out;
  };
  const ems = (value) => `${value.toFixed(3)}em`;

  // A delimiter's box is as wide as the glyph drawn where its size is known (\bigr), and a
  // stretched one's, whose box Chromium makes as wide as its widest size, leaves what follows at
  // most 0.15em further off than KaTeX does.
  {
    const tex = compared[0];
    const gaps = await beside(tex, async (p, root) => {
      const out = [];
      for (const nth of [0, 1]) {
        const close = (await inkOfText(p, root, [")"], nth)).ink;
        const script = (await inkOfText(p, root, ["2"], nth)).ink;
        out.push(script.l - close.r);
      }
      return out;
    });
    for (const [i, what] of ["\\bigr)", "\\right)"].entries()) {
      const [ours, theirs] = [gaps[0][i], gaps[1][i]];
      check(ours >= 0 && ours - theirs <= (i === 0 ? 0.05 : 0.15),
        `${what}^2: the 2 stands ${ems(ours)} after the delimiter, KaTeX's ${ems(theirs)} ` +
        `(at most ${i === 0 ? "0.05" : "0.15"}em more)`);
    }
  }

  // A nest of the four sized parentheses is at least three quarters as wide as KaTeX's.
  {
    const [ours, theirs] = await beside(compared[4], async (p, root) => {
      const ink = (await inkOf(p, root, "*")).ink;
      return ink.r - ink.l;
    });
    check(ours >= 0.75 * theirs, `\\big..\\Bigg nest: ${ems(ours)} wide, KaTeX's ${ems(theirs)} (at least three quarters)`);
  }

  // \big/ and \Big/ are about as tall as KaTeX's (within a sixth), not a size taller.
  {
    const [ours, theirs] = await beside(bigSlash, async (p, root) => {
      const out = [];
      for (const nth of [0, 1]) {
        const ink = (await inkOfText(p, root, ["/"], nth)).ink;
        out.push(ink.b - ink.t);
      }
      return out;
    });
    for (const [i, what] of ["\\big/", "\\Big/"].entries()) {
      check(Math.abs(ours[i] / theirs[i] - 1) <= 1 / 6,
        `${what}: ${ems(ours[i])} tall, KaTeX's ${ems(theirs[i])} (within a sixth)`);
    }
  }

  // \left..\right around a sum in running text stands as near its contents, and the next such
  // group, as KaTeX's (the inner atoms' thin space between them): each gap between inks at most
  // 0.1em wider than KaTeX's. (The theme keeps 0.06em of room inside a delimiter, where KaTeX's
  // font keeps less, and Chromium sets each box on whole pixels.)
  {
    const tex = "\\left( \\sum_i a_i^2 \\right)\\left( \\sum_i b_i^2 \\right)";
    const peerInline = await katexFormulas([tex], bodySize, false);
    const gaps = [];
    for (const [p, root] of [[page, await (await formula(page, tex)).$("semantics")],
                             [peerInline.page, peerInline.roots.get(tex)]]) {
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const ink = async (text, nth) => (await inkOfText(p, root, [text], nth)).ink;
      const [open, sum, close, again, sumAgain] =
        [await ink("(", 0), await ink("\u2211", 0), await ink(")", 0), await ink("(", 1), await ink("\u2211", 1)];
      // The first group's contents end at a_i^2's scripts.
      const end = Math.max((await ink("2", 0)).r, (await ink("i", 1)).r);
      gaps.push([sum.l - open.r, close.l - end, again.l - close.r, sumAgain.l - again.r].map((g) => g / size));
    }
    await peerInline.page.close();
    const [ours, theirs] = gaps;
    for (const [i, what] of ["( and the sum", "a_i^2 and )", ")(", "( and the second sum"].entries()) {
      check(ours[i] - theirs[i] <= 0.1,
        `${tex} inline: ${what} stand ${ems(ours[i])} apart, KaTeX's ${ems(theirs[i])} (at most 0.1em more)`);
    }
  }

  // A matrix's delimiters stand clear of its entries, by at least 0.6 of KaTeX's gap and at most
  // 0.15em more than it (Chromium's box of a stretched delimiter).
  for (const [tex, texts] of [[compared[1], ["a", "b", "c", "d"]], [compared[2], ["0", "1"]]]) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const entries = (await inkOfText(p, root, texts)).ink;
      const open = (await inkOfText(p, root, ["(", "["])).ink;
      const close = (await inkOfText(p, root, [")", "]"])).ink;
      return [entries.l - open.r, close.l - entries.r];
    });
    for (const [i, side] of ["left", "right"].entries()) {
      check(ours[i] >= 0.6 * theirs[i] && ours[i] - theirs[i] <= 0.15,
        `${tex}: the ${side} delimiter stands ${ems(ours[i])} from the entries, KaTeX's ${ems(theirs[i])} ` +
        `(at least 0.6 of it, at most 0.15em more)`);
    }
  }

  // The brace of cases stands as close to its entries as KaTeX's, give or take 0.1em.
  {
    const [ours, theirs] = await beside(compared[3], async (p, root) => {
      const entries = (await inkOfText(p, root, ["x", "\u2212"])).ink;
      const brace = (await inkOfText(p, root, ["{"])).ink;
      return entries.l - brace.r;
    });
    check(ours >= 0 && Math.abs(ours - theirs) <= 0.1,
      `cases: the brace stands ${ems(ours)} from the entries, KaTeX's ${ems(theirs)} (within 0.1em)`);
  }

  // Delimiters keep the side bearings the maths font gives them, drawn as variants or as an
  // assembly of pieces: nothing touches that KaTeX separates, bars and braces stand off matrix
  // and cases entries by at least 0.12em, and adjacent matrices keep TeX's thin space between them.
  for (const [tex, gaps] of [...sideRoom, bareNest]) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const runs = (await inkOf(p, root, "*")).ink.runs;
      return gaps.map(([i]) => (i + 1 < runs.length ? runs[i + 1][0] - runs[i][1] : NaN));
    });
    for (const [k, [, what, least, share = 0]] of gaps.entries()) {
      check(ours[k] >= least && ours[k] >= share * theirs[k],
        `${tex}: ${what} stand ${Number.isNaN(ours[k]) ? "(no gap found)" : ems(ours[k])} apart, ` +
        `KaTeX's ${ems(theirs[k])} (at least ${least}em${share ? ` and ${share} of KaTeX's` : ""})`);
    }
  }

  // A root's rule clears its contents by at least half of KaTeX's clearance: over the contents'
  // columns the sign layer is the rule alone (the theme draws vorb's over the contents' box).
  for (const [tex, letters] of [[compared[5], ["x"]], [compared[6], ["n"]], [compared[11], ["x", "y", "2", "+"]]]) {
    const letter = letters.join("");
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const contents = (await inkOfText(p, root, letters)).ink;
      const sign = await root.evaluate((e) => e.querySelector("msqrt") ? "msqrt" : ".sqrt");
      const hide = sign === "msqrt" ? radicandHidden("msqrt") : ".sqrt .mord";
      const rule = (await inkOf(p, root, sign, hide, [contents.l, contents.r])).ink;
      return contents.t - rule.b;
    });
    check(ours >= 0.5 * theirs, `${tex}: the rule clears the ${letter} by ${ems(ours)}, KaTeX's by ${ems(theirs)} (at least half)`);
  }

  // y_1' sets the 1 under the prime, as TeX sets y_1^\prime.
  {
    const [ours, theirs] = await beside(compared[7], async (p, root) => {
      const one = (await inkOfText(p, root, ["1"])).ink;
      const prime = (await inkOfText(p, root, ["\u2032"])).ink;
      return [one.l - prime.l, one.l < prime.r];
    });
    check(ours[1] && ours[0] >= -0.1,
      `y_1': the 1 starts ${ems(ours[0])} from the prime's left edge, KaTeX's ${ems(theirs[0])} (under the prime)`);
  }

  // An integral with both limits leaves at most 0.15em more before what follows than KaTeX.
  {
    const [ours, theirs] = await beside(compared[8], async (p, root) => {
      const sign = (await inkOfText(p, root, ["\u222B", "\u2212", "\u221E"])).ink;
      const f = (await inkOfText(p, root, ["f"])).ink;
      return f.l - sign.r;
    });
    check(ours - theirs <= 0.15,
      `\\int_{-\\infty}^{\\infty} f: ${ems(ours)} before the f, KaTeX's ${ems(theirs)} (at most 0.15em more)`);
  }

  // \overline and \underline: a rule at least as heavy as KaTeX's, clear of the contents by at
  // least half KaTeX's gap and at most 0.15em more (the maths font's gap, 0.175em, is wider than
  // Computer Modern's). The rule alone: vorb's row with its contents hidden, KaTeX's line.
  for (const [tex, side] of [[compared[9], "overline"], [compared[10], "underline"]]) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const contents = (await inkOfText(p, root, ["x", "+", "y"])).ink;
      const vorb = await root.evaluate((e) => !!e.querySelector("mrow"));
      const contained = `.mathml-${side} > :first-child`;
      const rule = (vorb ? await inkOf(p, root, contained, `${contained} > *`)
                         : await inkOf(p, root, `.${side}-line`)).ink;
      return [rule.b - rule.t, side === "overline" ? contents.t - rule.b : rule.t - contents.b];
    });
    check(ours[0] >= theirs[0] && ours[1] >= 0.5 * theirs[1] && ours[1] - theirs[1] <= 0.15,
      `${tex}: a rule ${ems(ours[0])} thick, ${ems(ours[1])} from the contents; KaTeX's ${ems(theirs[0])}, ` +
      `${ems(theirs[1])} (at least as thick; at least half as far, at most 0.15em further)`);
  }

  // The rule's operator stays in the MathML, and its glyph is not drawn as a second line.
  for (const side of ["overline", "underline"]) {
    const m = await formula(page, `\\${side}{x+y}`);
    const mo = await m.$(`.mathml-${side} > mo:last-child`);
    const drawn = mo && (await inkOf(page, m, `.mathml-${side} > mo:last-child`)).ink;
    check(mo && !drawn, `\\${side}{x+y}: the rule's operator is in the MathML (${!!mo}) and draws no ink of its own`);
  }

  // A label over a relation stands as close to it as KaTeX's, within 0.15em, with the relation's
  // space on each side of the whole.
  for (const [tex, label] of [[compared[12], ["d"]], [compared[13], ["a.s."]]]) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const arrow = (await inkOfText(p, root, ["\u2192"])).ink;
      const over = (await inkOfText(p, root, label)).ink;
      const x = (await inkOfText(p, root, ["X"], 0)).ink;
      return [arrow.t - over.b, Math.min(arrow.l, over.l) - x.r];
    });
    check(ours[0] >= 0 && Math.abs(ours[0] - theirs[0]) <= 0.15 && ours[1] >= 0.2,
      `${tex}: the label stands ${ems(ours[0])} over the arrow, KaTeX's ${ems(theirs[0])} (within 0.15em); ` +
      `the whole ${ems(ours[1])} after the X (a relation's space)`);
  }

  // A label stands off its relation, neither on it nor floating: its ink at least 0.08em over the
  // relation's, within 0.1em of KaTeX's gap.
  for (const [tex, pairs] of labelled) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const gaps = [];
      for (const [label, relation] of pairs) {
        const over = (await inkOfText(p, root, [label])).ink;
        const under = (await inkOfText(p, root, [relation], pairs.findIndex(([l]) => l === label))).ink;
        gaps.push(under.t - over.b);
      }
      return gaps;
    });
    for (const [k, [label, relation]] of pairs.entries()) {
      check(ours[k] >= 0.08 && Math.abs(ours[k] - theirs[k]) <= 0.1,
        `${tex}: "${label}" stands ${ems(ours[k])} over the ${relation}, KaTeX's ${ems(theirs[k])} ` +
        `(at least 0.08em, within 0.1em of KaTeX's)`);
    }
  }

  // TeX's thin space parts a \left...\right group from the closing parenthesis before it and the
  // letter after it: the ink of ")[" and "]ψ" at least a thin space apart, and at least 0.6 of
  // KaTeX's gaps.
  for (const tex of innerAtoms) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const close = (await inkOfText(p, root, [")"], 0)).ink, open = (await inkOfText(p, root, ["["])).ink;
      const bracket = (await inkOfText(p, root, ["]"])).ink, psi = (await inkOfText(p, root, ["\u03C8"])).ink;
      return [open.l - close.r, psi.l - bracket.r];
    });
    for (const [k, what] of [")[", "]\u03C8"].entries()) {
      check(ours[k] >= 0.1667 && ours[k] >= 0.6 * theirs[k],
        `${tex}: ${what} stand ${ems(ours[k])} apart, KaTeX's ${ems(theirs[k])} (at least a thin space ` +
        `and 0.6 of KaTeX's)`);
    }
  }

  // A small fraction sits in its parentheses as TeX sets it, neither touching them nor floating: the
  // ink of each parenthesis at least 0.1em from the fraction's and at most 0.08em further than
  // KaTeX's (STIX Two Math's bearings and the least room beside a sized delimiter are wider than
  // KaTeX's fonts leave; the fraction floated 0.09em to 0.12em further).
  {
    const gaps = [[0, "\\bigl( 2/p"], [1, "2/p \\bigr)"], [3, "\\left( \u03BD/2"], [4, "\u03BD/2 \\right)"]];
    const [ours, theirs] = await beside(smallFractions, async (p, root) => {
      const runs = (await inkOf(p, root, "*")).ink.runs;
      return gaps.map(([i]) => (i + 1 < runs.length ? runs[i + 1][0] - runs[i][1] : NaN));
    });
    for (const [k, [, what]] of gaps.entries()) {
      check(ours[k] >= 0.1 && ours[k] - theirs[k] <= 0.08,
        `${smallFractions}: ${what} stand ${ems(ours[k])} apart, KaTeX's ${ems(theirs[k])} (at least 0.1em, ` +
        `at most 0.08em more)`);
    }
  }

  // A script on a single parenthesis or bar stands where it stands on a letter, as TeX sets the
  // scripts of any character by the font's shifts: its ink foot level with the letter's script's
  // (within 0.03em), as KaTeX's is.
  {
    const [tex, pairs] = fenceScripts;
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const out = [];
      for (const [script] of pairs) {
        out.push((await inkOfText(p, root, [script], 0)).ink.b - (await inkOfText(p, root, [script], 1)).ink.b);
      }
      return out;
    });
    for (const [k, [script, fence]] of pairs.entries()) {
      check(Math.abs(ours[k]) <= 0.03,
        `${tex}: the ${script} on ${fence} stands ${ems(ours[k])} below the ${script} on a letter, KaTeX's ` +
        `${ems(theirs[k])} (within 0.03em)`);
    }
  }

  // \\[6pt] between rows of display fractions opens them on screen: the denominators of the first
  // row stand clear of the numerators of the second by at least 0.2em, the gap grown by about what
  // KaTeX's grows (within 0.15em).
  {
    const gap = async (p, root) => (await inkOfText(p, root, ["e"])).ink.t - (await inkOfText(p, root, ["b"])).ink.b;
    const [plain, wide] = [await beside(fractionRows[0], gap), await beside(fractionRows[1], gap)];
    const [ours, theirs] = [wide[0] - plain[0], wide[1] - plain[1]];
    check(wide[0] >= 0.2 && Math.abs(ours - theirs) <= 0.15,
      `${fractionRows[1]}: b stands ${ems(wide[0])} over e (KaTeX's ${ems(wide[1])}), ${ems(ours)} further ` +
      `than without \\\\[6pt], KaTeX's ${ems(theirs)} (at least 0.2em; within 0.15em of KaTeX's growth)`);
  }

  // \\[12pt] opens the gap between two rows by about what KaTeX opens it (within 0.15em), in an
  // array-like environment (cases, pmatrix) and in amsmath's aligned.
  for (let k = 0; k < rowGaps.length; k += 2) {
    const gap = async (p, root) => (await inkOfText(p, root, ["b"])).ink.t - (await inkOfText(p, root, ["a"])).ink.b;
    const [plain, wide] = [await beside(rowGaps[k], gap), await beside(rowGaps[k + 1], gap)];
    const [ours, theirs] = [wide[0] - plain[0], wide[1] - plain[1]];
    check(Math.abs(ours - theirs) <= 0.15,
      `${rowGaps[k + 1]}: the rows stand ${ems(ours)} further apart than without \\\\[12pt], KaTeX's ${ems(theirs)} (within 0.15em)`);
  }

  // A labelled arrow reaches past its label, which sits close above it, and stands a relation's
  // space from the letters beside it.
  for (const tex of ["A \\xrightarrow{f} B", "A \\xrightarrow{\\text{a long label}} B", "X \\xleftarrow[g]{h} Y"]) {
    const m = await formula(page, tex);
    const script = await m.$(":is(mover, munderover)");
    const arrow = await inkOf(page, script, ":scope > mo");
    const over = await inkOf(page, script, ":scope > :last-child");
    const size = arrow.size;
    const before = (await inkOfText(page, m, [tex[0]])).ink;
    const after = (await inkOfText(page, m, [tex.at(-1)])).ink;
    check(arrow.ink.l - before.r >= 0.2 * size && after.l - arrow.ink.r >= 0.2 * size,
      `${tex}: the arrow stands ${em(arrow.ink.l - before.r, size)}em and ${em(after.l - arrow.ink.r, size)}em ` +
      `from the letters beside it (a relation's space, at least 0.2em)`);
    const gap = arrow.ink.t - over.ink.b;
    check(arrow.ink.l <= over.ink.l && arrow.ink.r >= over.ink.r && gap >= 0 && gap <= size / 3,
      `${tex}: the arrow spans ${em(arrow.ink.r - arrow.ink.l, size)}em over a label of ` +
      `${em(over.ink.r - over.ink.l, size)}em, ${em(gap, size)}em above it (at most a third of an em)`);
    if (await script.evaluate((s) => s.localName === "munderover")) {
      const under = await inkOf(page, script, ":scope > :nth-child(2)");
      const below = under.ink.t - arrow.ink.b;
      check(below >= 0 && below <= size / 3,
        `${tex}: the label below sits ${em(below, size)}em under the arrow (at most a third of an em)`);
    }
  }

  // Rules of an array: a column rule from the array's top to its bottom, \hline across its width.
  {
    const m = await formula(page, "\\begin{array}{c|cc} & x & y \\\\ \\hline a & 1 & 0 \\\\ b & 0 & 1 \\end{array}");
    const table = await m.$("mtable");
    const rules = await inkOf(page, table, "mtd", "mtd > *");  // the cells' borders alone
    const box = await table.evaluate((t) => {
      const r = t.getBoundingClientRect();
      return { l: r.left + scrollX, t: r.top + scrollY, r: r.right + scrollX, b: r.bottom + scrollY };
    });
    const size = rules.size;
    const height = box.b - box.t, width = box.r - box.l;
    check(rules.ink && rules.ink.column >= height - 0.1 * size && rules.ink.row >= width - 0.1 * size,
      `the column rule is ${em(rules.ink?.column, size)}em long in an array ${em(height, size)}em tall; ` +
      `the \\hline ${em(rules.ink?.row, size)}em in one ${em(width, size)}em wide`);
  }

  // Aligned columns: the relations of both rows stand one above the other.
  {
    const m = await formula(page, "\\begin{aligned} a &= b \\\\ ccc &= d \\end{aligned}");
    const rows = await m.$$("mtr");
    const eq = [];
    for (const row of rows) eq.push(await inkOf(page, row, "mo"));
    const size = eq[0].size;
    const off = Math.abs(eq[0].ink.l - eq[1].ink.l);
    check(off <= 0.05 * size, `aligned: the two = signs stand ${em(off, size)}em apart sideways (at most 0.05em)`);
  }

  // A root's rule covers its contents. A short root ends where its rule does; a taller one no later
  // than by what Chromium's box of the largest radical sign adds to the one drawn (at most
  // 1.212em - 1.041em, for the first larger sign), which the theme's script takes back (checked
  // below). Roots with a descender that the smallest sign covers are short.
  for (const [tex, shorts] of [
    ["\\sqrt{2} + \\sqrt{x^2+y^2} + \\sqrt[3]{\\frac{a}{b}} + " +
     "\\sqrt{\\begin{pmatrix} a \\\\ b \\\\ c \\end{pmatrix}}", [true, null, false, false]],
    ["\\sqrt[3]{x+y} + \\sqrt{y} + \\sqrt[n]{a+b}", [true, true, true]],
  ]) {
    const row = await (await formula(page, tex)).$("semantics > mrow");
    const roots = await row.evaluate((r) => [...r.children].flatMap((c, i) =>
      c.matches("msqrt, mroot") ? [{ k: i + 1, root: c.localName, short: c.matches(".mathml-short-root") }] : []));
    check(roots.length === shorts.length && roots.every((r, i) => shorts[i] === null || r.short === shorts[i]),
      `${tex}: roots short or not as ${JSON.stringify(shorts)} (${JSON.stringify(roots)})`);
    for (const { k, root, short } of roots) {
      const self = `:scope > :nth-child(${k})`;
      const sign = await inkOf(page, row, self, radicandHidden(self));  // radical sign and rule alone
      const contents = await inkOf(page, row, radicand(self));
      const right = await row.evaluate((r, k) => r.children[k - 1].getBoundingClientRect().right + scrollX, k);
      const size = sign.size;
      const after = right - sign.ink.r;
      const most = short ? 0.05 : 0.18;
      check(sign.ink.r >= contents.ink.r && after <= most * size,
        `root ${k} of ${tex}: its rule ends ${em(sign.ink.r - contents.ink.r, size)}em past its contents, ` +
        `and the root ${em(after, size)}em after its rule (at most ${most}em)`);
    }
  }

  // A root's sign reaches as low as its contents (within a pixel, as Chromium rounds boxes): a root
  // whose sign grows one size at most, or none, is one only where those sizes cover its contents,
  // an italic f's tail too, which hangs below the box Chromium gives the letter. Inline and in
  // display style. A root whose sign cannot grow ends where its rule does: inline, those whose
  // contents' box would ask the next size but whose ink the smallest sign covers are such roots.
  {
    const letters = "\\sqrt{\\hat{\\beta}_j} + \\sqrt{x_{i,j}^{(k)}} + \\sqrt{\\bar{X}_n} + \\sqrt{\\tilde{y}} + " +
      "\\sqrt{y_i^2} + \\sqrt{p(1-p)} + \\sqrt{y} + \\sqrt{x}";
    const tails = "\\sqrt{\\ddot{f}} + \\sqrt{f^{0}} + \\sqrt{\\nabla f} + \\sqrt{f} + \\sqrt{x}";
    const inked = "\\sqrt{\\xi} + \\sqrt{g^{i}} + \\sqrt{\\dot{p}} + \\sqrt{\\phi^{0}} + \\sqrt{j_{2}} + " +
      "\\sqrt{\\breve{x}_0} + \\sqrt{\\dot{\\mathbf v}_t} + \\sqrt{x}";
    for (const m of await page.$$("math")) {
      const tex = await m.evaluate((m) => m.querySelector("annotation")?.textContent);
      if (tex !== letters && tex !== tails && tex !== inked) continue;
      const where = await m.evaluate((m) => m.getAttribute("display") === "block" ? "display" : "inline");
      // Numbered in order, whether the formula is one row or (inline) rows of pieces.
      const roots = await m.evaluate((m) => [...m.querySelectorAll("msqrt")].map((c, i) => {
        c.dataset.root = String(i + 1);
        return { k: i + 1, short: c.matches(".mathml-short-root"), sign: c.getAttribute("class") ?? "any size" };
      }));
      const shorts = [];
      for (const { k, short, sign } of roots) {
        const self = `[data-root="${k}"]`;
        const ink = await inkOf(page, m, self, radicandHidden(self));
        const contents = await inkOf(page, m, radicand(self));
        // In whole device pixels (the page is at 2x): the screenshot's clip is rounded to them, so
        // the scale read back from it is a little off 2.
        const below = Math.round((contents.ink.b - ink.ink.b) * 2) / 2;
        if (short) shorts.push(k);
        check(below <= 1,
          `${where} root ${k} of ${tex} (${sign}): its contents end ${em(below, ink.size)}em ` +
          `below its sign (at most a pixel)`);
        if (short) {
          const right = await m.evaluate((m, self) => m.querySelector(self).getBoundingClientRect().right + scrollX, self);
          check(right - ink.ink.r <= 0.05 * ink.size,
            `${where} root ${k} (${sign}) ends ${em(right - ink.ink.r, ink.size)}em after its rule (at most 0.05em)`);
        }
      }
      // A letter's root keeps the box of the sign it draws.
      check(shorts.includes(roots[roots.length - 1].k), `${where}: \\sqrt{x} is a short root (${shorts})`);
      if (tex === inked) {
        check(shorts.length === roots.length, `${where} ${tex}: every root is short (${shorts})`);
      }
    }
  }

  // What follows a root starts where its rule ends, whichever sign Chromium draws: the theme's
  // script takes back the room a root's box keeps for a larger sign than the one drawn, and gives
  // none where the larger is drawn. Each root is followed by a +, whose space before it is measured
  // against that after the plain \sqrt{x}; a formula of one such root ends at its rule. At the
  // page's size, at 14 and 28 px (where Chromium draws other signs for some of them), and printed.
  // The formulas change size alone: the boxes around them report the change in the same frame as
  // their roots, which the script must not report back; so does an opening tooltip.
  {
    const tex = "\\sqrt{x} + \\sqrt{A_i^2} + \\sqrt{\\hat{\\mathbf v}_t} + \\sqrt{\\sqrt{P_j}} + \\sqrt[3]{y_i^2} + y";
    const m = await formula(page, tex);
    const alone = await formula(page, "\\sqrt{A_i^2}");
    const settle = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    // The room Chromium's own box of a root keeps after its contents, without the width the script
    // gives it.
    await page.evaluate(() => {
      window.vorbKept = (root, end) => {
        const width = root.style.width;
        root.style.width = "";
        const kept = root.getBoundingClientRect().right - end;
        root.style.width = width;
        return kept;
      };
    });
    const gaps = () => m.evaluate((m) => [...m.querySelectorAll("msqrt, mroot")].flatMap((root) => {
      const next = root.nextElementSibling;
      if (!next) return [];
      const size = parseFloat(getComputedStyle(root).fontSize);
      const end = (root.localName === "mroot" ? root.firstElementChild : root.lastElementChild).getBoundingClientRect().right;
      return [{ root: root.textContent, kept: vorbKept(root, end) / size, space: (next.getBoundingClientRect().left - end) / size }];
    }));
    let kept = 0;
    for (const [where, fontSize, media] of [["at the page's size", "", "screen"], ["at 14px", "14px", "screen"],
      ["at 28px", "28px", "screen"], ["printed", "", "print"]]) {
      for (const f of [m, alone]) await f.evaluate((f, fontSize) => { f.style.fontSize = fontSize; }, fontSize);
      await page.emulateMedia({ media });
      await settle();
      const roots = await gaps();
      const plain = roots[0].space;
      const lone = await alone.evaluate((m) => {
        const root = m.querySelector("msqrt");
        const size = parseFloat(getComputedStyle(root).fontSize);
        const end = root.lastElementChild.getBoundingClientRect().right;
        return { root: "alone", kept: vorbKept(root, end) / size,
          // The formula's own end: its box less the room it keeps for ink (its padding, or in a
          // group with punctuation its contents' margin).
          space: (m.getBoundingClientRect().right - parseFloat(getComputedStyle(m).paddingRight) -
            parseFloat(getComputedStyle(m.firstElementChild).marginRight) - end) / size,
          scrolls: m.scrollWidth > m.clientWidth || m.hasAttribute("tabindex") };
      });
      const rows = [...roots.map((r) => ({ ...r, off: r.space - plain })), { ...lone, off: lone.space }];
      kept = Math.max(kept, ...rows.map((r) => r.kept));
      check(roots.length === 5 && rows.every((r) => r.off <= 0.03 && r.off >= -0.02),
        `${where}, the roots of ${tex} end at their rule, as \\sqrt{x} does, and \\sqrt{A_i^2} alone: ` +
        rows.map((r) => `${r.root} ${r.off.toFixed(3)}em`).join(", "));
      check(!lone.scrolls, `${where}, \\sqrt{A_i^2} alone has nothing to scroll and is no tab stop`);
    }
    for (const f of [m, alone]) await f.evaluate((f) => { f.style.fontSize = ""; });
    await page.emulateMedia({ media: "screen" });
    check(kept > 0.1, `${tex}: a root's box keeps room for a larger sign (${kept.toFixed(3)}em), which is taken back`);
    // A root in a tooltip is judged as the tooltip opens, and the tooltip is placed again.
    const term = await page.$(".vorb-term");
    await term.hover();
    await settle();
    const tipped = await term.evaluate((term) => {
      const root = term.querySelector(".vorb-tip msqrt");
      const size = parseFloat(getComputedStyle(root).fontSize);
      const end = root.lastElementChild.getBoundingClientRect().right;
      return { kept: vorbKept(root, end) / size, after: (root.getBoundingClientRect().right - end) / size };
    });
    await page.mouse.move(0, 0);
    await settle();
    check(tipped.kept > 0.05 && tipped.after <= 0.02, `the root in a tooltip ends ${tipped.after.toFixed(3)}em after its rule ` +
      `(Chromium's box ${tipped.kept.toFixed(3)}em)`);
    const errors = await page.evaluate(() => window.vorbErrors);
    check(errors.length === 0, `the page reports no error while its roots are judged (${errors.join("; ")})`);
  }

  // A fraction inline stands centred in its root's sign, as TeX centres contents shorter than the
  // sign, where Chromium hangs the sign from the rule (0.6em below the contents): the sign reaches
  // below the contents at most 0.15em further than the rule stands above them.
  for (const tex of ["\\sqrt{\\frac{a}{b}}", "\\sqrt{1-\\frac{v^2}{c^2}}"]) {
    const m = await formula(page, tex);
    const contents = await inkOf(page, m, radicand("msqrt"));
    const sign = await inkOf(page, m, "msqrt", radicandHidden("msqrt"));  // radical sign and rule alone
    const rule = await inkOf(page, m, "msqrt", radicandHidden("msqrt"), [contents.ink.l, contents.ink.r]);
    const size = contents.size;
    const above = contents.ink.t - rule.ink.b, below = sign.ink.b - contents.ink.b;
    check(below - above <= 0.15 * size,
      `${tex} inline: the rule stands ${em(above, size)}em above the contents, the sign reaches ` +
      `${em(below, size)}em below them (at most 0.15em more)`);
  }

  // Fractions in text style stand about as tall as KaTeX's (from the top of the numerator's ink to
  // the bottom of the denominator's, within 0.15em).
  {
    const texs = ["\\frac{\\frac{a}{b}}{c}",
      "\\begin{pmatrix} \\frac{\\partial f}{\\partial x} & 1 \\\\ 1 & \\frac{\\partial g}{\\partial y} \\end{pmatrix}"];
    const spans = [[["a"], ["b"]], [["f"], ["y"]]];
    const fractions = await katexFormulas(texs, bodySize);
    for (const [i, tex] of texs.entries()) {
      const out = [];
      for (const [p, root] of [[page, await (await formula(page, tex)).$("semantics")], [fractions.page, fractions.roots.get(tex)]]) {
        const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
        const top = (await inkOfText(p, root, spans[i][0])).ink.t;
        const bottom = (await inkOfText(p, root, spans[i][1])).ink.b;
        out.push((bottom - top) / size);
      }
      check(Math.abs(out[0] - out[1]) <= 0.15,
        `${tex}: from ${spans[i][0]} to ${spans[i][1]} ${out[0].toFixed(3)}em of ink, KaTeX's ${out[1].toFixed(3)}em (within 0.15em)`);
    }
  }

  // A binomial's parentheses stand as tall as KaTeX's, within a tenth, in display style (TeX's
  // size for them, whatever the contents) and inline.
  {
    const texs = ["\\binom{n}{k} + \\dbinom{2m}{m} + {n \\choose k}"];
    const binomials = await katexFormulas(texs, bodySize);
    const heights = [];
    for (const [p, root] of [[page, await (await formula(page, texs[0])).$("semantics")], [binomials.page, binomials.roots.get(texs[0])]]) {
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const out = [];
      for (const nth of [0, 1, 2]) {
        const ink = (await inkOfText(p, root, ["("], nth)).ink;
        out.push((ink.b - ink.t) / size);
      }
      heights.push(out);
    }
    for (const [i, what] of ["\\binom{n}{k}", "\\dbinom{2m}{m}", "{n \\choose k}"].entries()) {
      const [ours, theirs] = [heights[0][i], heights[1][i]];
      check(Math.abs(ours / theirs - 1) <= 0.1,
        `${what} in display: parentheses ${ours.toFixed(3)}em tall, KaTeX's ${theirs.toFixed(3)}em (within a tenth)`);
    }
  }

  // Inline maths leaves a paragraph's lines about as far apart as KaTeX's does: each paragraph of
  // inline formulas is copied after itself with KaTeX's rendering of the same formulas (its style
  // sheet and fonts served beside the page), and its lines are pushed apart by at most 0.12 of a
  // line more than the copy's. (The maths font's smallest radical sign is 0.19em taller than
  // TeX's: in a fraction's part, 0.13em, about a tenth of a line.) A binomial's parentheses stand
  // as tall as KaTeX's there too.
  {
    await page.route("**/vorb-katex/**", (route) => route.fulfill({
      path: path.join(modules, "katex/dist", new URL(route.request().url()).pathname.split("/vorb-katex/")[1]),
    }));
    await page.evaluate(() => new Promise((done) => {
      const link = document.createElement("link");
      link.rel = "stylesheet";
      link.href = "/vorb-katex/katex.min.css";
      link.onload = done;
      document.head.append(link);
    }));
    const paragraphs = await page.$$("p");
    let compared = 0;
    for (const para of paragraphs) {
      const texs = await para.evaluate((p) => /^(The ratio|Spacing)/.test(p.textContent)
        ? [...p.querySelectorAll("math")].map((m) => m.querySelector("annotation").textContent) : []);
      if (!texs.length) continue;
      compared++;
      const html = texs.map((tex) => katex.renderToString(tex, { throwOnError: false }));
      const copy = await para.evaluateHandle((p, html) => {
        const copy = p.cloneNode(true);
        [...copy.querySelectorAll("math")].forEach((m, i) => {
          const span = document.createElement("span");
          span.innerHTML = html[i];
          m.replaceWith(span.firstChild);
        });
        p.after(copy);
        return copy;
      }, html);
      await settled(page);
      const extra = async (p) => p.evaluate((p) => {
        const lines = p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight);
        return lines - Math.floor(lines + 0.001);
      });
      const [ours, theirs] = [await extra(para), await extra(copy)];
      const start = texs.join(", ").slice(0, 60);
      check(ours - theirs <= 0.12,
        `a paragraph with ${start}: lines pushed apart by ${ours.toFixed(2)} of a line, KaTeX's by ` +
        `${theirs.toFixed(2)} (at most 0.12 more)`);
      const binomial = texs.findIndex((tex) => tex === "\\binom{n}{k}" || tex === "\\tbinom{n}{2}");
      if (binomial >= 0) {
        const tall = async (p, root) => {
          const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
          const ink = (await inkOfText(p, root, ["("])).ink;
          return (ink.b - ink.t) / size;
        };
        const mine = await tall(page, (await para.$$("math"))[binomial]);
        const katexs = await copy.evaluateHandle((c, i) => c.querySelectorAll(".katex")[i], binomial);
        const peer = await tall(page, await katexs.asElement().$(".katex-html"));
        check(Math.abs(mine / peer - 1) <= 0.1,
          `${texs[binomial]} inline: parentheses ${mine.toFixed(3)}em tall, KaTeX's ${peer.toFixed(3)}em (within a tenth)`);
      }
      await copy.evaluate((c) => c.remove());
    }
    check(compared > 0, "paragraphs of inline maths are compared with KaTeX's");
  }

  // A pair of harpoons stretches to its labels, as KaTeX's does: both harpoons' ink reaches past
  // each label's ink on both sides, and spans at least 0.9 of KaTeX's.
  {
    const tex = "A \\xrightleftharpoons[k_{-2}]{k_2} B";
    const harpoons = await katexFormulas([tex], bodySize);
    const spans = [];
    for (const [p, root, arrows] of [[page, await (await formula(page, tex)).$("semantics"), ".mathml-arrow-pair > * > mo"],
                                     [harpoons.page, harpoons.roots.get(tex), "svg, svg *"]]) {
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const ink = (await inkOf(p, root, arrows)).ink;
      const twos = ["2", "\u22122"];  // KaTeX may set -2 as one run of text
      const above = (await inkOfText(p, root, twos, 0)).ink, below = (await inkOfText(p, root, twos, 1)).ink;
      const k = (await inkOfText(p, root, ["k"], 0)).ink, k2 = (await inkOfText(p, root, ["k"], 1)).ink;
      spans.push({ width: (ink.r - ink.l) / size, over: Math.min(k.l - ink.l, ink.r - above.r, k2.l - ink.l, ink.r - below.r) / size,
                   top: (ink.t - Math.max(k.b, above.b)) / size, bottom: (Math.min(k2.t, below.t) - ink.b) / size });
    }
    const [ours, theirs] = spans;
    check(ours.over > 0 && ours.width >= 0.9 * theirs.width,
      `${tex}: the harpoons ${ems(ours.width)} wide reach ${ems(ours.over)} past the labels at least, ` +
      `KaTeX's ${ems(theirs.width)} and ${ems(theirs.over)} (past them, at least 0.9 of the width)`);
    // The barbs reach above and below the shafts: the label below stands clear under the lower
    // barb, and the one above no higher over the upper barb than KaTeX's (the rows of ink between).
    check(ours.bottom >= 0.1 && ours.top >= 0 && ours.top <= theirs.top + 0.1,
      `${tex}: ${ems(ours.bottom)} from the harpoons' ink down to the label below (at least 0.1em), ` +
      `${ems(ours.top)} up to the label above, KaTeX's ${ems(theirs.bottom)} and ${ems(theirs.top)} (at most 0.1em more)`);
  }

  // Forced colours (a high-contrast theme) draw a formula whole: a long arrow, a harpoon pair, a
  // long brace, rules over and under, strikes, a box and a rule draw as much ink, as far, as in the
  // page's own colours, and a harpoon pair's own character, there for readers, is not painted.
  {
    const texs = ["A \\xrightarrow{\\text{a long label}} B", "A \\xrightleftharpoons[k_{-2}]{k_2} B",
      "\\underbrace{a_1 + a_2 + a_3 + a_4 + a_5 + a_6 + a_7 + a_8 + a_9}_{\\text{nine terms}}",
      "\\overline{x+y}", "\\underline{x+y}", "\\cancel{x} + \\xcancel{y} + \\boxed{z} + \\rule{2em}{0.1em}"];
    const inks = new Map();
    let named = null;
    for (const forced of ["none", "active"]) {
      await page.emulateMedia({ forcedColors: forced });
      for (const tex of texs) inks.set(`${forced} ${tex}`, (await inkOf(page, await (await formula(page, tex)).$("semantics"), "*")).ink);
      named = (await inkOf(page, await (await formula(page, texs[1])).$("semantics"), "mpadded:has(+ .mathml-arrow-pair) > mo")).ink;
    }
    await page.emulateMedia({ forcedColors: "none" });
    check(named === null, `${texs[1]} in forced colours: the pair's own character is not painted`);
    for (const tex of texs) {
      const [plain, forced] = [inks.get(`none ${tex}`), inks.get(`active ${tex}`)];
      const near = ["l", "t", "r", "b"].every((side) => Math.abs(forced[side] - plain[side]) <= 1);
      check(near && forced.runs.length === plain.runs.length && Math.abs(forced.area / plain.area - 1) <= 0.1,
        `${tex} in forced colours: ink ${forced.l.toFixed(1)}-${forced.r.toFixed(1)} by ${forced.t.toFixed(1)}-` +
        `${forced.b.toFixed(1)} px, ${forced.area.toFixed(0)} px² in ${forced.runs.length} run(s); in its own colours ` +
        `${plain.l.toFixed(1)}-${plain.r.toFixed(1)} by ${plain.t.toFixed(1)}-${plain.b.toFixed(1)}, ` +
        `${plain.area.toFixed(0)} px² in ${plain.runs.length} (within a pixel, a tenth of the area)`);
    }
  }

  // A precipitate's arrow in \ce stands at the size of the text on its baseline, as KaTeX's: its
  // ink at most a tenth taller than KaTeX's, its foot within 0.1em of KaTeX's below the formula's
  // first letter's.
  {
    const tex = "\\ce{Fe^{3+} + 3 OH- -> Fe(OH)3 v}";
    const chem = await katexFormulas([tex], bodySize);
    const out = [];
    for (const [p, root] of [[page, await (await formula(page, tex)).$("semantics")], [chem.page, chem.roots.get(tex)]]) {
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const arrow = (await inkOfText(p, root, ["\u2193"])).ink;
      const letter = (await inkOfText(p, root, ["Fe", "F"], 0)).ink;
      out.push({ height: (arrow.b - arrow.t) / size, foot: (arrow.b - letter.b) / size });
    }
    const [ours, theirs] = out;
    check(ours.height <= 1.1 * theirs.height && Math.abs(ours.foot - theirs.foot) <= 0.1,
      `${tex}: the arrow is ${ems(ours.height)} tall, its foot ${ems(ours.foot)} below the baseline; ` +
      `KaTeX's ${ems(theirs.height)} and ${ems(theirs.foot)} (at most a tenth taller, within 0.1em)`);
  }

  // A root's sign and rule are one stroke over all its contents' ink, their scripts included: in
  // display style, in a fraction's part, and over a slash.
  {
    const m = await formula(page, "\\sqrt{\\hat{\\mathbf v}_t} + \\frac{m_t}{\\sqrt{\\hat{\\mathbf v}_t}+\\epsilon} + \\sqrt{a/b}");
    const count = await m.evaluate((m) => m.querySelectorAll("msqrt").length);
    for (let i = 0; i < count; i++) {
      await m.evaluate((m, i) => m.querySelectorAll("msqrt")[i].classList.add("vorb-pick-root"), i);
      const sign = await inkOf(page, m, ".vorb-pick-root", radicandHidden(".vorb-pick-root"));
      const contents = await inkOf(page, m, radicand(".vorb-pick-root"));
      await m.evaluate((m) => m.querySelector(".vorb-pick-root").classList.remove("vorb-pick-root"));
      const size = sign.size;
      check(sign.ink.runs.length === 1 && sign.ink.r >= contents.ink.r && sign.ink.t < contents.ink.t,
        `root ${i + 1} of the roots over accents and a slash: its sign and rule are ${sign.ink.runs.length} ` +
        `stroke(s) (one), the rule ending ${em(sign.ink.r - contents.ink.r, size)}em past the contents' ink`);
    }
  }

  // Binary operators, relations and punctuation take no space in scripts and in the parts of a
  // text-style fraction, and \colon keeps amsmath's kerns beside it: the gap between the ink of
  // each pair of glyphs within 0.05em of KaTeX's (0.1em beside a colon, which the two fonts place
  // differently in its box: ours stands 0.05em to 0.08em nearer its neighbours with the same kerns).
  for (const [tex, glyphs] of spacedPairs) {
    const [ours, theirs] = await beside(tex, async (p, root) => {
      const gaps = [];
      for (const [left, right] of glyphs) {
        gaps.push((await inkOfText(p, root, [right], 0)).ink.l - (await inkOfText(p, root, [left], 0)).ink.r);
      }
      return gaps;
    });
    for (const [k, [left, right, within]] of glyphs.entries()) {
      check(Math.abs(ours[k] - theirs[k]) <= within,
        `${tex}: ${ems(ours[k])} between ${left} and ${right}, KaTeX's ${ems(theirs[k])} (within ${within}em)`);
    }
  }

  // A negative kern draws its neighbours closer by its width, as KaTeX's does: the gap between x
  // and y with \! (and \negthinspace) less the gap without, within 0.05em of KaTeX's.
  {
    const [ours, theirs] = await beside(kerned, async (p, root) => {
      const gaps = [];
      for (const nth of [0, 1, 2]) {
        gaps.push((await inkOfText(p, root, ["y"], nth)).ink.l - (await inkOfText(p, root, ["x"], nth)).ink.r);
      }
      return [gaps[0] - gaps[1], gaps[2] - gaps[1]];
    });
    for (const [k, what] of ["\\!", "\\negthinspace"].entries()) {
      check(Math.abs(ours[k] - theirs[k]) <= 0.05,
        `${what} changes the gap between x and y by ${ems(ours[k])}, KaTeX's by ${ems(theirs[k])} (within 0.05em)`);
    }
  }

  // The levels of a continued fraction stand as far apart as KaTeX's (which, as amsmath, sets a
  // strut in each numerator): its ink at least 0.9 of KaTeX's height, at most 1.1.
  {
    const [ours, theirs] = await beside(continued, async (p, root) => {
      const ink = (await inkOf(p, root, "*")).ink;
      return ink.b - ink.t;
    });
    check(ours >= 0.9 * theirs && ours <= 1.1 * theirs,
      `${continued}: ${ems(ours)} of ink from top to bottom, KaTeX's ${ems(theirs)} (0.9 to 1.1 of it)`);
  }

  // A small matrix is as compact as KaTeX's: its parentheses, columns and rows stand within 0.15em
  // of KaTeX's gaps and height (amsmath's thick space between columns, KaTeX's a little wider).
  {
    const [ours, theirs] = await beside(small, async (p, root) => {
      const runs = (await inkOf(p, root, "*")).ink.runs;
      const rows = [(await inkOfText(p, root, ["a"])).ink, (await inkOfText(p, root, ["c"])).ink];
      return [runs[1][0] - runs[0][1], runs[2][0] - runs[1][1], runs[3][0] - runs[2][1], rows[1].b - rows[0].t];
    });
    for (const [k, what] of ["( to the first column", "between the columns", "the last column to )", "from a to c, height"].entries()) {
      check(Math.abs(ours[k] - theirs[k]) <= 0.15,
        `smallmatrix: ${what} ${ems(ours[k])}, KaTeX's ${ems(theirs[k])} (within 0.15em)`);
    }
  }

  // A superscript on an accented character stands where it stands on the character alone, as TeX
  // sets an accent's character nucleus: its ink foot at most 0.03em higher than on the bare
  // letter, or than KaTeX's is.
  {
    const tex = "\\hat{A}^{\\dagger} + A^{\\dagger} + \\bar{X}^2 + X^2 + \\hat{\\mathbf{S}}^2 + \\mathbf{S}^2";
    const pairs = [["\u2020", 0, "\\hat{A}^{\\dagger}"], ["2", 0, "\\bar{X}^2"], ["2", 2, "\\hat{\\mathbf{S}}^2"]];
    const peer = await katexFormulas([tex], bodySize);
    const rises = [];
    for (const [p, root] of [[page, await (await formula(page, tex)).$("semantics")], [peer.page, peer.roots.get(tex)]]) {
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const out = [];
      for (const [script, nth] of pairs) {
        const accented = (await inkOfText(p, root, [script], nth)).ink, bare = (await inkOfText(p, root, [script], nth + 1)).ink;
        out.push((bare.b - accented.b) / size);
      }
      rises.push(out);
    }
    await peer.page.close();
    const [ours, theirs] = rises;
    for (const [k, [, , what]] of pairs.entries()) {
      check(ours[k] <= Math.max(0.03, theirs[k] + 0.03),
        `${what}: the script stands ${ems(ours[k])} higher than on the bare letter, KaTeX's ${ems(theirs[k])} ` +
        `(at most 0.03em, or KaTeX's and 0.03em)`);
    }
  }

  // An integral in text with a lower limit alone keeps the operator's room before its integrand:
  // from the limit's ink to the integrand's at least 0.1em and 0.6 of KaTeX's.
  {
    const integrals = [["\\int_M f", ["M"], "f"], ["\\oint_{\\partial M}\\omega", ["\u2202", "M"], "\u03C9"],
      ["\\iint_D f", ["D"], "f"]];
    const peer = await katexFormulas(integrals.map(([tex]) => tex), bodySize, false);
    for (const [tex, limit, integrand] of integrals) {
      const gaps = [];
      for (const [p, root] of [[page, await (await formula(page, tex)).$("semantics")], [peer.page, peer.roots.get(tex)]]) {
        const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
        gaps.push(((await inkOfText(p, root, [integrand])).ink.l - (await inkOfText(p, root, limit)).ink.r) / size);
      }
      const [ours, theirs] = gaps;
      check(ours >= 0.1 && ours >= 0.6 * theirs,
        `${tex} inline: ${ems(ours)} from the limit to the integrand, KaTeX's ${ems(theirs)} (at least 0.1em and 0.6 of KaTeX's)`);
    }
    await peer.page.close();
  }

  // A tag is text in plain parentheses at the right of the column, on its formula's baseline (the
  // parentheses reach 0.2em below it), the formula centred on the column while the tag leaves it
  // room; on a line too narrow for both, the tag goes under the formula, still at the right. The
  // tags of aligned rows stand at the right on their rows' baselines.
  {
    const column = (m) => m.evaluate((m) => {
      const box = m.closest(".vorb-math-scroll"), r = box.getBoundingClientRect(), style = getComputedStyle(box);
      return { l: r.left + scrollX + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth),
               r: r.right + scrollX - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth) };
    });
    for (const [tex, label, letter] of [["x = \\frac{1}{2} \\tag{1}", "(1)", "x"], ["a + b \\tag*{(A.1)}", "(A.1)", "a"]]) {
      const m = await formula(page, tex);
      const root = await m.$("semantics");
      const plain = await m.evaluate((m, label) => {
        const tag = m.querySelector(".mathml-tag");
        return !!tag && tag.textContent === label && !tag.querySelector("mo");
      }, label);
      check(plain, `${tex}: the tag is the text ${label}, no operators`);
      const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      const col = await column(m);
      const tag = (await inkOfText(page, root, [label])).ink;
      const body = (await inkOf(page, root, ":scope > mrow > :first-child *")).ink;
      const base = (await inkOfText(page, root, [letter])).ink;
      const off = ((body.l + body.r) / 2 - (col.l + col.r) / 2) / size;
      check(Math.abs(col.r - tag.r) <= 0.3 * size && Math.abs(off) <= 0.1 && Math.abs((tag.b - base.b) / size - 0.2) <= 0.06,
        `${tex}: the tag ends ${em(col.r - tag.r, size)}em before the column's right edge (at most 0.3em), ` +
        `its ink ${em(tag.b - base.b, size)}em below the ${letter}'s foot (0.2em, within 0.06em); the formula ` +
        `${ems(off)} off the column's centre (within 0.1em)`);
      // Too narrow for both: the tag under the formula, at the right.
      await m.evaluate((m) => { m.closest(".vorb-math-scroll").style.width = "4em"; });
      const [narrow, bodyNarrow, colNarrow] = [(await inkOfText(page, root, [label])).ink,
        (await inkOf(page, root, ":scope > mrow > :first-child *")).ink, await column(m)];
      await m.evaluate((m) => { m.closest(".vorb-math-scroll").style.width = ""; });
      check(narrow.t >= bodyNarrow.b && Math.abs(colNarrow.r - narrow.r) <= 0.3 * size,
        `${tex} in a column 4em wide: the tag's top ${em(narrow.t - bodyNarrow.b, size)}em under the formula's ink, ` +
        `its end ${em(colNarrow.r - narrow.r, size)}em before the right edge (at most 0.3em)`);
    }
    const tex = "\\begin{align} a &= \\frac{1}{2} \\tag{2} \\\\ c &= d + e \\tag{3} \\end{align}";
    // The whole math element, whose box spans the column where the tags stand.
    const m = await formula(page, tex);
    const root = m;
    const size = await root.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
    const col = await column(m);
    for (const [label, letter] of [["(2)", "a"], ["(3)", "c"]]) {
      // The first of the label's leaves is the phantom that keeps its room.
      const tag = (await inkOfText(page, root, [label], 1)).ink, base = (await inkOfText(page, root, [letter])).ink;
      check(Math.abs(col.r - tag.r) <= 0.3 * size && Math.abs((tag.b - base.b) / size - 0.2) <= 0.06,
        `${tex}: the tag ${label} ends ${em(col.r - tag.r, size)}em before the column's right edge (at most 0.3em), ` +
        `its ink ${em(tag.b - base.b, size)}em below the ${letter}'s foot (0.2em, within 0.06em)`);
    }
  }

  // \cancel strikes from the bottom left to the top right, \bcancel from the top left to the bottom
  // right, \xcancel both: the strokes' ink in the top third of the box stands right of their ink in
  // the bottom third, left of it, and in two runs over it.
  {
    const m = await formula(page, "\\cancel{M} + \\bcancel{M} + \\xcancel{M}");
    const count = await m.evaluate((m) => m.querySelectorAll("menclose").length);
    const sides = [];
    for (let k = 0; k < count; k++) {
      const geo = await m.evaluate((m, k) => {
        const e = m.querySelectorAll("menclose")[k];
        document.body.style.visibility = "hidden";
        e.style.visibility = "visible";
        for (const part of e.querySelectorAll("*")) part.style.visibility = "hidden";
        const r = e.getBoundingClientRect();
        return { x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height };
      }, k);
      const top = await inkBox(page, { x: geo.x, y: geo.y, width: geo.w, height: geo.h / 3 });
      const bottom = await inkBox(page, { x: geo.x, y: geo.y + geo.h * 2 / 3, width: geo.w, height: geo.h / 3 });
      await m.evaluate((m) => {
        document.body.style.visibility = "";
        for (const part of m.querySelectorAll("*")) part.style.visibility = "";
      });
      const shift = top && bottom ? (top.l + top.r - bottom.l - bottom.r) / 2 : NaN;
      sides.push(!top || !bottom ? "no stroke" : top.runs.length >= 2 ? "both" : shift > geo.w / 4 ? "right"
        : shift < -geo.w / 4 ? "left" : "straight");
    }
    check(sides.join(" ") === "right left both",
      `\\cancel, \\bcancel, \\xcancel: the top of their strokes stands ${sides.join(", ")} of the foot (right, left, both)`);
  }

  // Every fraction bar and root bar paints at one weight wherever it sits, at one and at two device
  // pixels to the CSS pixel: the bars of a continued fraction and of both rows of a matrix of
  // display fractions (with and without a row gap) are as many device pixels thick as each other,
  // and a root's bar stands level with the sign's top stroke and no thicker than it, so the two
  // join without a step.
  for (const scale of [1, 2]) {
    const p = await browser.newPage({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: scale });
    await p.goto(url);
    await settled(p);
    // The rows of device pixels down column `x` (CSS px, page) that hold ink, within `clip`.
    const inkRows = async (clip, xs) => {
      const png = await p.screenshot({ clip, fullPage: true });
      return p.evaluate(async ([b64, xs, left, width]) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext("2d");
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, img.width, img.height).data;
        const k = img.width / width;
        return xs.map((x) => {
          const col = Math.round((x - left) * k), rows = [];
          for (let y = 0; y < img.height; y++) if (255 - d[(y * img.width + col) * 4] > 100) rows.push(y);
          return rows;
        });
      }, [png.toString("base64"), xs, clip.x, clip.width]);
    };
    for (const tex of [continued, ...fractionRows]) {
      const m = await formula(p, tex);
      const weights = [];
      for (const frac of await m.$$("mfrac")) {
        const box = await frac.evaluate((f) => {
          document.body.style.visibility = "hidden";
          f.style.visibility = "visible";
          for (const part of f.children) part.style.visibility = "hidden";
          const r = f.getBoundingClientRect();
          return { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
        });
        const [rows] = await inkRows(box, [box.x + box.width / 2]);
        weights.push(rows.length);
        await frac.evaluate((f) => {
          document.body.style.visibility = "";
          for (const e of [f, ...f.children]) e.style.visibility = "";
        });
      }
      check(weights.length >= 3 && weights.every((w) => w > 0 && w === weights[0]),
        `${tex} at ${scale}x: its bars paint ${weights.join(", ")} device px thick (all alike)`);
    }
    // An index root (the first root of the last formula) too, whose contents' box is its first
    // child's; the index is hidden with the contents.
    for (const tex of [compared[5], compared[6], compared[11], "\\sqrt[3]{x+y} + \\sqrt{y} + \\sqrt[n]{a+b}"]) {
      const root = await (await formula(p, tex)).$("msqrt, mroot");
      const geo = await root.evaluate((r) => {
        const radicand = r.localName === "mroot" ? r.firstElementChild.firstElementChild : r.firstElementChild;
        document.body.style.visibility = "hidden";
        r.style.visibility = "visible";
        for (const e of [...radicand.children, ...(r.localName === "mroot" ? [r.lastElementChild] : [])]) {
          e.style.visibility = "hidden";
        }
        const box = r.getBoundingClientRect(), base = radicand.getBoundingClientRect();
        const size = parseFloat(getComputedStyle(r).fontSize);
        return { clip: { x: box.left + scrollX, y: box.top + scrollY - size * 0.2, width: box.width, height: box.height },
                 stroke: base.left + scrollX - 0.07 * size, bar: base.left + scrollX + base.width / 2 };
      });
      const [stroke, bar] = await inkRows(geo.clip, [geo.stroke, geo.bar]);
      await root.evaluate((r) => {
        document.body.style.visibility = "";
        for (const e of [r, ...r.querySelectorAll("*")]) e.style.visibility = "";
      });
      // The first run of rows down each column: the bar, and the sign's top stroke.
      const run = (rows) => rows.filter((y, i) => y === rows[0] + i);
      check(stroke.length > 0 && bar.length > 0 && run(bar).length === bar.length &&
            Math.abs(bar[0] - stroke[0]) <= 1 && bar.length <= run(stroke).length + 1,
        `${tex} at ${scale}x: the bar's top (row ${bar[0]}, ${bar.length} px thick) meets the sign's top stroke (row ${stroke[0]})`);
    }
    await p.close();
  }
} finally {
  await browser.close();
}
if (failures) {
  console.log(`${failures} failed`);
  process.exit(1);
}
