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

// The horizontal extent [left, right) in CSS pixels of the dark pixels inside `clip`.
async function inkSpan(page, clip) {
  const png = await page.screenshot({ clip, fullPage: true });
  const span = await page.evaluate(async ([b64, cssWidth]) => {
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
    let lo = Infinity, hi = -1;
    for (let y = 0; y < img.height; y++) {
      for (let x = 0; x < img.width; x++) {
        const i = (y * img.width + x) * 4;
        const diff = Math.abs(d[i] - bg[0]) + Math.abs(d[i + 1] - bg[1]) + Math.abs(d[i + 2] - bg[2]);
        if (diff > 150) {
          lo = Math.min(lo, x);
          hi = Math.max(hi, x);
        }
      }
    }
    const scale = img.width / cssWidth;  // device pixels per CSS pixel
    return hi < 0 ? null : [lo / scale, (hi + 1) / scale];
  }, [png.toString("base64"), clip.width]);
  return span && [clip.x + span[0], clip.x + span[1]];
}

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
} finally {
  await browser.close();
}
if (failures) {
  console.log(`${failures} failed`);
  process.exit(1);
}
