// Measures typeset maths in Debian's Chromium (driven by playwright-core) on a page that a running
// `vorb preview` serves:
//   node maths_browser.mjs PAGE_URL [SCREENSHOT_DIR]
// The page holds one formula per wide accent (see e2e_maths_browser.sh). For each, the accent's
// ink (what Chromium paints, measured from a screenshot with everything else hidden) must cover at
// least 80% of its base and be centred on it (an overline must not reach into the text before it);
// braces must be stretched glyphs; an operator name takes a thin space after an ordinary letter.
// With SCREENSHOT_DIR, saves the page.
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(import.meta.url);
const { chromium } = require(path.join(process.env.VORB_SOURCE_DIR, "node_modules", "playwright-core"));
const [url, shots] = process.argv.slice(2);

let failures = 0;
function check(ok, what) {
  if (!ok) failures++;
  console.log(`${ok ? "ok" : "FAIL"}: ${what}`);
}

// The box {l, t, r, b} in CSS pixels of the dark pixels inside `clip`, or null.
async function inkBox(page, clip) {
  const png = await page.screenshot({ clip, fullPage: true });
  const box = await page.evaluate(async ([b64, cssWidth]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, img.width, img.height).data;
    const bg = [d[0], d[1], d[2]];
    let l = Infinity, r = -1, t = Infinity, b = -1;
    const cols = new Array(img.width).fill(0), rows = new Array(img.height).fill(0);
    for (let y = 0; y < img.height; y++) {
      for (let x = 0; x < img.width; x++) {
        const i = (y * img.width + x) * 4;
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
    const scale = img.width / cssWidth;  // device pixels per CSS pixel
    return r < 0 ? null : [l / scale, t / scale, (r + 1) / scale, (b + 1) / scale,
                           Math.max(...cols) / scale, Math.max(...rows) / scale];
  }, [png.toString("base64"), clip.width]);
  // `column` and `row`: the most ink in one column and in one row of pixels (the longest rules).
  return box && { l: clip.x + box[0], t: clip.y + box[1], r: clip.x + box[2], b: clip.y + box[3],
                  column: box[4], row: box[5] };
}

// The horizontal extent [left, right) in CSS pixels of the dark pixels inside `clip`.
async function inkSpan(page, clip) {
  const box = await inkBox(page, clip);
  return box && [box.l, box.r];
}

// The ink of the parts of `element` that `selector` picks (everything else on the page hidden),
// measured in a margin of an em around the element, and the element's font size. What `hide` picks
// inside those parts stays hidden.
async function inkOf(page, element, selector, hide = null) {
  const geo = await element.evaluate((e, [selector, hide]) => {
    document.body.style.visibility = "hidden";
    for (const part of e.querySelectorAll(selector)) part.style.visibility = "visible";
    if (hide) for (const part of e.querySelectorAll(hide)) part.style.visibility = "hidden";
    const r = e.getBoundingClientRect();
    return { x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height,
             size: parseFloat(getComputedStyle(e).fontSize) };
  }, [selector, hide]);
  const ink = await inkBox(page, { x: geo.x - geo.size, y: geo.y - geo.size, width: geo.w + geo.size * 2,
                                   height: geo.h + geo.size * 2 });
  await element.evaluate((e) => {
    document.body.style.visibility = "";
    for (const part of e.querySelectorAll("*")) part.style.visibility = "";
  });
  return { ink, size: geo.size };
}

// The math element whose TeX source is `tex`.
async function formula(page, tex) {
  for (const m of await page.$$("math")) {
    if (await m.evaluate((m, tex) => m.querySelector("annotation")?.textContent === tex, tex)) return m;
  }
  throw new Error(`no formula ${tex} on the page`);
}

const em = (px, size) => (px / size).toFixed(3);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  // Twice the pixels of the layout, as on most screens; Chromium rasterises in tiles of 256 device
  // pixels, and the page's long formulas cross tile edges.
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: 2 });
  await page.goto(url);
  await page.evaluate(() => document.fonts.ready);
  check(await page.evaluate(() => [...document.fonts].some((f) =>
    f.family.includes("STIX Two Math") && f.status === "loaded")), "the maths font is loaded");
  if (shots) await page.screenshot({ path: path.join(shots, "maths.png"), fullPage: true });

  // Every stretched accent, rule, brace or arrow on the page, with the TeX that made it.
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
      m.children[1].style.visibility = "visible";
      const rect = (e) => e.getBoundingClientRect();
      const mo = m.children[1];
      const style = getComputedStyle(mo);
      return {
        base: { x: rect(m.children[0]).left + scrollX, w: rect(m.children[0]).width },
        box: { x: rect(m).left + scrollX, y: rect(m).top + scrollY, w: rect(m).width, h: rect(m).height },
        mo: mo.localName, stretchy: mo.getAttribute("stretchy"),
        border: style.borderTopStyle !== "none" || style.borderBottomStyle !== "none",
        size: parseFloat(style.fontSize),
      };
    });
    const clip = { x: geo.box.x - geo.size * 2, y: geo.box.y - geo.size, width: geo.box.w + geo.size * 4,
                   height: geo.box.h + geo.size * 2 };
    const ink = await inkSpan(page, clip);
    await accent.evaluate((m) => {
      document.body.style.visibility = "";
      m.children[1].style.visibility = "";
    });
    const width = ink ? ink[1] - ink[0] : 0;
    const share = width / geo.base.w;
    check(geo.mo === "mo" && geo.stretchy === "true" && !geo.border && share >= 0.8,
      `${tex}: a stretched glyph whose ink is ${width.toFixed(1)}px over a ${geo.base.w.toFixed(1)}px ` +
      `base (${(share * 100).toFixed(0)}%, at least 80%)`);
    if (ink) {
      const off = (ink[0] + ink[1]) / 2 - (geo.base.x + geo.base.w / 2);
      check(Math.abs(off) <= 0.1 * geo.size,
        `${tex}: the accent is centred over its base (ink ${ink[0].toFixed(1)}-${ink[1].toFixed(1)}, ` +
        `base ${geo.base.x.toFixed(1)}-${(geo.base.x + geo.base.w).toFixed(1)}, ` +
        `${(off / geo.size).toFixed(2)}em off, at most 0.1em)`);
    }
  }
  for (const name of ["widetilde", "widehat", "underbrace", "overbrace", "overrightarrow", "overline"]) {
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

  // One-letter accents: each one's ink clear of its letter's.
  for (const m of await page.$$("math mover[accent=true]")) {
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

  // A stretched delimiter's box is as wide as the size drawn, so what follows it stands close.
  {
    const m = await formula(page, "\\bigl( x \\bigr)^2 + \\left( \\frac{a}{b} \\right)^2 + \\langle u, v \\rangle");
    const size = (await inkOf(page, m, "mi")).size;
    for (const [i, sup] of (await m.$$("msup")).entries()) {
      const close = (await inkOf(page, sup, ":scope > :first-child > mo:last-child, :scope > mo:first-child")).ink;
      const script = (await inkOf(page, sup, ":scope > :last-child")).ink;
      const gap = script.l - close.r;
      check(gap <= 0.12 * size, `superscript ${i + 1}: ${em(gap, size)}em after its closing delimiter (at most 0.12em)`);
    }
  }

  // A labelled arrow reaches past its label, which sits close above it.
  for (const tex of ["A \\xrightarrow{f} B", "A \\xrightarrow{\\text{a long label}} B", "X \\xleftarrow[g]{h} Y"]) {
    const m = await formula(page, tex);
    const script = await m.$(":is(mover, munderover)");
    const arrow = await inkOf(page, script, ":scope > mo");
    const over = await inkOf(page, script, ":scope > :last-child");
    const size = arrow.size;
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

  // A matrix's parentheses stand close to its entries.
  for (const tex of ["\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "\\begin{bmatrix} 1 & 0 \\\\ 0 & 1 \\end{bmatrix}"]) {
    const m = await (await formula(page, tex)).$("semantics > mrow");
    const entries = await inkOf(page, m, "mtd");
    const open = await inkOf(page, m, ":scope > mo:first-child");
    const close = await inkOf(page, m, ":scope > mo:last-child");
    const size = entries.size;
    const left = entries.ink.l - open.ink.r, right = close.ink.l - entries.ink.r;
    check(left >= 0 && left <= 0.3 * size && right >= 0 && right <= 0.3 * size,
      `${tex}: the delimiters stand ${em(left, size)}em and ${em(right, size)}em from the entries (at most 0.3em)`);
  }

  // The brace of cases stands as close to its entries.
  {
    const tex = "\\begin{cases} x^2 & x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}";
    const m = await (await formula(page, tex)).$("semantics > mrow");
    const entries = await inkOf(page, m, "mtd");
    const open = await inkOf(page, m, ":scope > mo:first-child");
    const left = entries.ink.l - open.ink.r;
    check(left >= 0 && left <= 0.3 * entries.size,
      `cases: the brace stands ${em(left, entries.size)}em from the entries (at most 0.3em)`);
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

  // A root's rule covers its contents and the root ends where its rule does, whichever size of
  // radical sign its contents need.
  {
    const tex = "\\sqrt{2} + \\sqrt{x^2+y^2} + \\sqrt[3]{\\frac{a}{b}} + " +
      "\\sqrt{\\begin{pmatrix} a \\\\ b \\\\ c \\end{pmatrix}}";
    const row = await (await formula(page, tex)).$("semantics > mrow");
    const roots = await row.evaluate((r) => [...r.children].flatMap((c, i) =>
      c.matches("msqrt, mroot") ? [{ k: i + 1, root: c.localName }] : []));
    check(roots.length === 4, `${tex}: four roots (${roots.length})`);
    for (const { k, root } of roots) {
      const self = `:scope > :nth-child(${k})`;
      const sign = await inkOf(page, row, self, `${self} > *`);  // radical sign and rule alone
      const contents = await inkOf(page, row, root === "mroot" ? `${self} > :first-child` : `${self} > *`);
      const right = await row.evaluate((r, k) => r.children[k - 1].getBoundingClientRect().right + scrollX, k);
      const size = sign.size;
      const after = right - sign.ink.r;
      check(sign.ink.r >= contents.ink.r && after <= 0.05 * size,
        `root ${k} of ${tex}: its rule ends ${em(sign.ink.r - contents.ink.r, size)}em past its contents, ` +
        `and the root ${em(after, size)}em after its rule (at most 0.05em)`);
    }
  }
} finally {
  await browser.close();
}
if (failures) {
  console.log(`${failures} failed`);
  process.exit(1);
}
