// Renders a sheet of formulas twice, by vorb (its MathML with the theme's stylesheet, script and
// maths font) and by KaTeX (its HTML with its own fonts and CSS), side by side in headless Chromium at
// twice the layout's pixels, and saves screenshots of a few rows each for a look. Run by
// bench/maths_sheet.sh:
//   node maths_sheet.mjs SHEET VORB BUILD_DIR NODE_MODULES OUT_DIR
// ZOOM=N (for example 4) saves instead one close-up per formula, zoom-NN.png: the pair side by
// side at N times the layout's pixels (ZOOM_ROWS=K stacks K pairs in one image).
// ROOTS=1 prints instead, for every root on the sheet, vorb's and KaTeX's (paired in order, at 2x):
// the space from the root's ink to the ink of what follows it, and from the radical's bar to its
// contents' ink, in ems of each one's maths.
// SIGNS=1 prints instead which radical sign Chromium draws for each of vorb's roots of a face with
// two sizes (the smaller leaves the larger one's extra width, about a quarter of an em, after the
// root), and which roots of the face with one size would ask the larger (their contents then
// reach below the sign), with a count of each.
// INK=1 prints instead, for each of vorb's roots set alone (SIZE=N: its maths at N px), the
// roots whose contents' ink reaches more than a device pixel below the sign's at any of four
// placements, and counts the roots with room after them as SIGNS=1 tells it. It rebuilds the page,
// so it runs last. INK_JSON=FILE writes besides every root's figures (its place, face, contents,
// room after it in em, and how far its contents' ink reaches below its sign in device pixels), for
// bench/maths_ink_compare.py to set two builds side by side.
// A line beginning "P: " is a paragraph of text with $...$ inline maths: vorb's through Pandoc and
// the filter as a page's paragraph, KaTeX's as the same text with each formula rendered inline,
// both in the theme's article text at the same width.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [sheet, vorb, build, modules, out] = process.argv.slice(2);
const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const require = createRequire(modules + "/");
const katex = require("katex");
require("katex/contrib/mhchem");
const { chromium } = require(path.join(source, "node_modules", "playwright-core"));

mkdirSync(out, { recursive: true });
const formulas = readFileSync(sheet, "utf8").split("\n").filter((l) => l.trim() && !l.startsWith("%"));
const paragraph = (line) => line.startsWith("P: ") ? line.slice(3) : null;

// vorb's MathML: one Pandoc document of display formulas and paragraphs through the filter's post
// stage.
const pandoc = (args, input) => execFileSync("pandoc", args, { input, maxBuffer: 1 << 28 }).toString();
const empty = JSON.parse(pandoc(["-f", "markdown", "-t", "json"], ""));
const doc = { ...empty, blocks: formulas.map((tex) => paragraph(tex) !== null
  ? JSON.parse(pandoc(["-f", "markdown", "-t", "json"], paragraph(tex))).blocks[0]
  : { t: "Para", c: [{ t: "Math", c: [{ t: "DisplayMath" }, tex] }] }) };
const filtered = JSON.parse(execFileSync(vorb, ["filter", "post", "html"], {
  input: JSON.stringify(doc), cwd: out, stdio: ["pipe", "pipe", "inherit"],
}));
// A paragraph's HTML as Pandoc writes the filtered block; maths the filter left as TeX is marked.
const paragraphHtml = (block) => {
  const html = pandoc(["-f", "json", "-t", "html"], JSON.stringify({ ...filtered, blocks: [block] }));
  return (/class="math (inline|display)/.test(html) ? "<b>not converted</b>" : "") + html;
};
const raw = [];
const collect = (node) => {
  if (Array.isArray(node)) return node.some(collect);
  if (node && typeof node === "object") {
    if (node.t === "RawInline") {
      raw.push(node.c[1]);
      return true;
    }
    return collect(node.c);
  }
  return false;
};
formulas.forEach((tex, i) => {
  if (paragraph(tex) !== null) raw.push(paragraphHtml(filtered.blocks[i]));
  else if (!collect(filtered.blocks[i])) raw.push("<b>not converted</b>");
});

// The theme's stylesheet with its font addresses pointing at the files the build uses.
const theme = path.join(build, "vorb-site/theme");
let css = "";
for (const part of ["tokens", "fonts", "base", "article", "article-ext"]) {
  css += readFileSync(path.join(source, "web/design/css", part + ".css"), "utf8") + "\n";
}
css = css.replace(/url\("fonts\/([^"]+)"\)/g, (m, name) =>
  existsSync(path.join(theme, name)) ? `url("file://${path.join(theme, name)}")` : m);

// The theme's script, as the site's pages load it, where the sheet is shown as a reader sees it;
// SIGNS=1 and INK=1 measure the boxes Chromium gives the roots, without it.
const script = process.env.SIGNS || process.env.INK ? "" :
  `<script type="module">${readFileSync(path.join(theme, "page.js"), "utf8")}</script>`;

const zoom = Number(process.env.ZOOM || 0);
const escape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;");
let rows = "";
const katexOf = (tex, displayMode) => katex.renderToString(tex, { displayMode, throwOnError: false, strict: "ignore" });
formulas.forEach((tex, i) => {
  const text = paragraph(tex);
  const cells = text === null
    ? `<td class="v vorb-article-body"><span class="vorb-display-math">${raw[i]}</span></td><td class="k">${katexOf(tex, true)}</td>`
    : `<td class="v vorb-article-body">${raw[i]}</td><td class="k vorb-article-body"><p>` +
      text.split(/\$([^$]+)\$/).map((part, j) => j % 2 ? katexOf(part, false) : escape(part)).join("") + `</p></td>`;
  rows += `<tr id="r${i}"><td class="n">${i + 1}</td>${cells}</tr>` +
    `<tr class="src"><td></td><td colspan="2"><code>${escape(tex)}</code></td></tr>\n`;
});
const page = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>maths sheet</title>
<link rel="stylesheet" href="file://${path.join(modules, "katex/dist/katex.min.css")}">
<style>${css}</style>
<style>body{margin:12px;background:#fff;color:#111;font-size:18px} table{border-collapse:collapse;width:1180px}
td{padding:6px 10px;vertical-align:middle} td.v,td.k{width:540px} td.n{color:#888;font:12px sans-serif}
tr.src td{border-bottom:1px solid #ccc;padding-top:0;font-size:11px;color:#666}
.katex{font-size:1.21em}</style></head>
<body><table>${rows}</table>${script}</body></html>`;
writeFileSync(path.join(out, "sheet.html"), page);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
});
try {
  const pg = await browser.newPage({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: zoom || 2 });
  pg.on("pageerror", (error) => console.error(`the sheet's page: ${error}`));
  await pg.goto("file://" + path.join(out, "sheet.html"));
  await pg.evaluate(() => document.fonts.ready);
  // The frames in which the theme's script sets the roots' widths.
  await pg.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const per = Number(process.env.ROWS_PER_SHOT || 6);
  if (process.env.ROOTS) await printRoots(pg);
  if (process.env.SIGNS) await printSigns(pg);
  if (process.env.INK) await printInk(pg);
  if (zoom) {
    // Each formula's own box (vorb's first row inside the math element, KaTeX's visible HTML) with
    // a margin, the two drawn side by side on one canvas.
    const boxes = await pg.evaluate(() => [...document.querySelectorAll("tr[id]")].map((tr) =>
      [tr.querySelector("td.v > p, math semantics > :first-child"), tr.querySelector("td.k > p, .katex-html")].map((e) => {
        const r = e ? e.getBoundingClientRect() : { left: 0, top: 0, width: 1, height: 1 };
        const m = 12;
        return { x: r.left + scrollX - m, y: r.top + scrollY - m, width: r.width + 2 * m, height: r.height + 2 * m };
      })));
    // ZOOM_ROWS pairs (default 1) stacked in one image.
    const stack = Number(process.env.ZOOM_ROWS || 1);
    for (let i = 0; i < formulas.length; i += stack) {
      const shots = [];
      for (let j = i; j < Math.min(i + stack, formulas.length); j++) {
        for (const clip of boxes[j]) shots.push((await pg.screenshot({ clip, fullPage: true })).toString("base64"));
      }
      const png = await pg.evaluate(async (shots) => {
        const images = await Promise.all(shots.map(async (b64) => {
          const img = new Image();
          img.src = `data:image/png;base64,${b64}`;
          await img.decode();
          return img;
        }));
        const gap = 60;
        const pairs = [];
        for (let k = 0; k < images.length; k += 2) pairs.push([images[k], images[k + 1]]);
        const left = Math.max(...pairs.map(([v]) => v.width));
        const canvas = document.createElement("canvas");
        canvas.width = left + gap + Math.max(...pairs.map(([, k]) => k.width));
        canvas.height = pairs.reduce((h, [v, k]) => h + Math.max(v.height, k.height) + 8, 0);
        const g = canvas.getContext("2d");
        g.fillStyle = "#fff";
        g.fillRect(0, 0, canvas.width, canvas.height);
        let y = 0;
        for (const [v, k] of pairs) {
          const h = Math.max(v.height, k.height);
          g.drawImage(v, 0, y + (h - v.height) / 2);
          g.drawImage(k, left + gap, y + (h - k.height) / 2);
          y += h + 8;
          g.fillStyle = "#ccc";
          g.fillRect(0, y - 4, canvas.width, 1);
        }
        return canvas.toDataURL("image/png").split(",")[1];
      }, shots);
      writeFileSync(path.join(out, `zoom-${String(i + 1).padStart(2, "0")}.png`), Buffer.from(png, "base64"));
    }
    console.log(`${formulas.length} close-ups in ${out}`);
  }
  for (let i = 0; !zoom && !process.env.ROOTS && !process.env.SIGNS && !process.env.INK && i < formulas.length; i += per) {
    const box = await pg.evaluate(([a, b]) => {
      const top = document.getElementById("r" + a).getBoundingClientRect().top + scrollY;
      const last = document.getElementById("r" + b).nextElementSibling.getBoundingClientRect();
      return { x: 0, y: top, width: 1200, height: last.bottom + scrollY - top };
    }, [i, Math.min(i + per, formulas.length) - 1]);
    const name = path.join(out, `sheet-${String(i + 1).padStart(2, "0")}.png`);
    await pg.screenshot({ path: name, clip: box, fullPage: true });
    console.log(name);
  }
} finally {
  await browser.close();
}

// For SIGNS=1. Chromium gives a root the width of the widest sign its face holds and sets the
// contents after the sign it draws, so the room between the end of the contents and the end of the
// root tells which sign it drew. Each root of the one-size face is then given the two-size face
// (its padding kept) to see whether Chromium would draw it the larger.
async function printSigns(pg) {
  const rows = await pg.evaluate(async () => {
    const roots = [...document.querySelectorAll("td.v :is(msqrt, mroot)")];
    const room = (root) => {
      const contents = root.firstElementChild;
      const em = parseFloat(getComputedStyle(root).fontSize);
      return (root.getBoundingClientRect().right - contents.getBoundingClientRect().right) / em;
    };
    const where = (root) => {
      const row = root.closest("tr[id]");
      const k = [...row.querySelectorAll("td.v :is(msqrt, mroot)")].indexOf(root) + 1;
      return `${Number(row.id.slice(1)) + 1}.${k}`;
    };
    const classes = (root) => root.getAttribute("class") ?? "";
    const two = roots.filter((r) => /\bmathml-line-root\b/.test(classes(r)));
    const smaller = two.filter((r) => room(r) > 0.1).map((r) => ({ at: where(r), room: room(r) }));
    const one = roots.filter((r) => /\bmathml-short-root\b/.test(classes(r)));
    // The padding over the contents (the theme's lift) is held as it was.
    const barred = (r) => (r.localName === "mroot" ? r.firstElementChild.firstElementChild : r.firstElementChild);
    for (const r of one) {
      barred(r).style.setProperty("--vorb-root-lift", getComputedStyle(barred(r)).getPropertyValue("--vorb-root-lift"));
      r.setAttribute("class", classes(r).replace("mathml-short-root", "mathml-line-root"));
    }
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const larger = one.filter((r) => room(r) < 0.1).map((r) => ({ at: where(r), room: room(r) }));
    for (const r of one) {
      r.setAttribute("class", classes(r).replace("mathml-line-root", "mathml-short-root"));
      barred(r).style.removeProperty("--vorb-root-lift");
    }
    return { all: roots.length, two: two.length, smaller, one: one.length, larger };
  });
  const list = (items) => items.map((x) => `${x.at} (${x.room.toFixed(3)}em)`).join(", ") || "none";
  console.log(`roots: ${rows.all}; of the face with two sizes ${rows.two}, of the face with one ${rows.one}`);
  console.log(`two sizes, the smaller drawn (room after it): ${rows.smaller.length}: ${list(rows.smaller)}`);
  console.log(`one size, the larger asked: ${rows.larger.length}: ${list(rows.larger)}`);
}

// Decodes the screenshot `b64` (base64 PNG) into a canvas of the page, whose 2D context is
// window.vorbShot for the evaluations after it to read; resolves to its size in pixels.
async function decodeShot(pg, b64) {
  return pg.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement("canvas");
    [c.width, c.height] = [img.width, img.height];
    window.vorbShot = c.getContext("2d");
    window.vorbShot.drawImage(img, 0, 0);
    return { width: img.width, height: img.height };
  }, b64);
}

// For INK=1. Each root is copied into a cell of its own (its theme lift held as it was), its sign
// drawn black and its contents red (the bar, their border, too), and the page shot: in each cell
// the lowest red row against the lowest black one tells how far the contents' ink reaches below
// the sign. Chromium rounds boxes to whole pixels by where they fall, so the cells are shot at four
// heights a quarter of a pixel apart, and each root's worst is told.
async function printInk(pg) {
  const roots = await pg.evaluate(async (size) => {
    const items = [...document.querySelectorAll("td.v msqrt")].map((r) => {
      const m = r.closest("math");
      const copy = r.cloneNode(true);
      copy.firstElementChild.style.setProperty("--vorb-root-lift",
        getComputedStyle(r.firstElementChild).getPropertyValue("--vorb-root-lift"));
      const row = r.closest("tr[id]");
      const k = [...row.querySelectorAll("td.v msqrt")].indexOf(r) + 1;
      // A root in a fraction's part, a script or a cell of a formula shown in display style is in
      // text style, and keeps it in its cell.
      const html = getComputedStyle(r).mathStyle === "compact" ? `<mstyle displaystyle="false">${copy.outerHTML}</mstyle>` : copy.outerHTML;
      return { html, contents: r.firstElementChild.outerHTML, face: r.className, block: m.getAttribute("display") === "block", at: `${Number(row.id.slice(1)) + 1}.${k}` };
    });
    const grid = document.createElement("div");
    grid.innerHTML = items.map((it) => `<div><math${it.block ? ' display="block"' : ""}>${it.html}</math></div>`).join("");
    document.body.replaceChildren(grid);
    const style = document.createElement("style");
    style.textContent = `body { margin: 0; background: #fff }
      body > div { display: grid; grid-template-columns: repeat(4, 300px); grid-auto-rows: 200px }
      body > div > div { padding: calc(60px + var(--vorb-phase, 0px)) 20px 0 }
      body > div math { margin: 0 !important; ${size ? `font-size: ${size}px !important` : ""} }
      body > div math[display="block"] { text-align: start }
      body > div > div > math > msqrt, body > div > div > math > mstyle > msqrt { color: #000 !important }
      body > div > div > math > msqrt > *, body > div > div > math > mstyle > msqrt > * { color: #f00 !important }`;
    document.head.append(style);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    // Each cell's own root: a nested one is part of its contents.
    return [...grid.querySelectorAll(":scope > div > math > msqrt, :scope > div > math > mstyle > msqrt")].map((r, i) => {
      const cell = r.closest("body > div > div").getBoundingClientRect();
      const em = parseFloat(getComputedStyle(r).fontSize);
      const room = (r.getBoundingClientRect().right - r.firstElementChild.getBoundingClientRect().right) / em;
      return { ...items[i], html: undefined, cell: [cell.left + scrollX, cell.top + scrollY, cell.width, cell.height], em, room };
    });
  }, Number(process.env.SIZE || 0));
  const below = roots.map(() => -Infinity);
  for (const phase of [0, 0.25, 0.5, 0.75]) {
    await pg.evaluate(async (phase) => {
      document.body.style.setProperty("--vorb-phase", `${phase}px`);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    }, phase);
    // Shot in bands of twenty rows of cells: a screenshot of the whole page would be too tall.
    const shot = [];
    for (let top = 0; top < Math.max(...roots.map((r) => r.cell[1] + r.cell[3])); top += 4000) {
      const band = roots.filter((r) => r.cell[1] >= top && r.cell[1] < top + 4000);
      await decodeShot(pg, (await pg.screenshot({ clip: { x: 0, y: top, width: 1200, height: 4000 }, fullPage: true })).toString("base64"));
      shot.push(...await pg.evaluate(([cells, top, scale]) => cells.map((cell) => {
        const [x0, y0, w, h] = [cell[0], cell[1] - top, cell[2], cell[3]].map((v) => Math.round(v * scale));
        const d = window.vorbShot.getImageData(x0, y0, w, h).data;
        let sign = -1, contents = -1;
        for (let y = 0; y < h; y++) {
          for (let x = 0; x < w; x++) {
            const k = (y * w + x) * 4, [r, gr, b] = [d[k], d[k + 1], d[k + 2]];
            if (r + gr + b > 600) continue;
            if (r - gr > 80 && r - b > 80) contents = y;
            else if (Math.abs(r - gr) < 40 && r < 160) sign = y;
          }
        }
        return contents - sign;  // device pixels
      }), [band.map((r) => r.cell), top, 2]));
    }
    shot.forEach((v, i) => { below[i] = Math.max(below[i], v); });
  }
  if (process.env.INK_JSON) {
    writeFileSync(process.env.INK_JSON, JSON.stringify(roots.map((r, i) => ({
      at: r.at, block: r.block, face: r.face, contents: r.contents, em: r.em, room: r.room, below: below[i] }))));
  }
  const hanging = roots.map((r, i) => ({ ...r, below: below[i] / (2 * r.em) })).filter((r, i) => below[i] > 1);
  const where = (r) => `${r.at}${r.block ? " (display)" : ""}`;
  console.log(`roots: ${roots.length}, maths at ${roots[0]?.em}px; with room after them: ${roots.filter((r) => r.room > 0.1).length}`);
  console.log(`contents' ink more than a device pixel below the sign, at worst over four placements: ${hanging.length}: ` +
    (hanging.sort((a, b) => b.below - a.below).map((r) => `${where(r)} (${r.below.toFixed(3)}em)`).join(", ") || "none"));
}

// The ink box {l, t, r, b} (CSS pixels of the page) of the parts of `cell` that `show` picks, with
// what `hide` picks hidden and everything else on the page too; within columns `span` if given.
async function inkOf(pg, cell, show, hide, span) {
  const clip = await cell.evaluate((c, [show, hide]) => {
    document.body.style.visibility = "hidden";
    for (const e of show) e.style.visibility = "visible";
    for (const e of hide) e.style.visibility = "hidden";
    const r = c.getBoundingClientRect();
    return { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
  }, [show, hide]);
  if (span) Object.assign(clip, { x: span[0], width: span[1] - span[0] });
  const png = (await pg.screenshot({ clip, fullPage: true })).toString("base64");
  await cell.evaluate((c, [show, hide]) => {
    document.body.style.visibility = "";
    for (const e of [...show, ...hide]) e.style.visibility = "";
  }, [show, hide]);
  const img = await decodeShot(pg, png);
  return pg.evaluate(([img, clip]) => {
    const d = window.vorbShot.getImageData(0, 0, img.width, img.height).data;
    let l = Infinity, t = Infinity, r = -1, b = -1;
    for (let y = 0; y < img.height; y++) {
      for (let x = 0; x < img.width; x++) {
        const i = (y * img.width + x) * 4;
        if (765 - d[i] - d[i + 1] - d[i + 2] > 150) [l, t, r, b] = [Math.min(l, x), Math.min(t, y), Math.max(r, x), Math.max(b, y)];
      }
    }
    const k = img.width / clip.width;
    return r < 0 ? null : { l: clip.x + l / k, t: clip.y + t / k, r: clip.x + (r + 1) / k, b: clip.y + (b + 1) / k };
  }, [img, clip]);
}

async function printRoots(pg) {
  const ems = (v) => (Number.isFinite(v) ? v.toFixed(3).padStart(7) : "      -");
  console.log("row root   after: vorb  KaTeX    bar-to-contents: vorb  KaTeX   TeX");
  for (let i = 0; i < formulas.length; i++) {
    const sides = [];
    for (const [cellSel, rootSel, maths] of [["td.v", "msqrt, mroot", "math"], ["td.k", ".sqrt", ".katex"]]) {
      const cell = await pg.$(`#r${i} ${cellSel}`);
      const parts = await cell.evaluateHandle((c, [rootSel, maths]) => {
        const scope = c.querySelectorAll(".katex-html").length ? [...c.querySelectorAll(".katex-html")] : [c];
        const leaves = scope.flatMap((s) => [...s.querySelectorAll("*")]).filter((e) =>
          !e.children.length && e.textContent.trim() && !e.closest("annotation, .katex-mathml"));
        return [...c.querySelectorAll(rootSel)].map((root) => {
          const vorb = root.matches("msqrt, mroot");
          // vorb's radicand box (an index root's first child holds it), whose top border is the bar.
          const box = root.localName === "mroot" ? root.firstElementChild.firstElementChild : root.firstElementChild;
          const contents = vorb ? [...box.children]
            : [...root.querySelectorAll(":scope > .vlist-t > .vlist-r > .vlist > .svg-align > .mord")];
          const index = vorb ? (root.localName === "mroot" ? [root.lastElementChild] : [])
            : [...root.querySelectorAll(":scope > :is(.root, .katex-root)")];
          return {
            root, contents, index,
            // Everything inside the radicand's box but the box itself (the theme's bar is its border).
            inside: vorb ? [...box.querySelectorAll("*"), ...index] : [...contents, ...index],
            next: leaves.filter((e) => !root.contains(e) && (root.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING)),
            size: parseFloat(getComputedStyle(root.closest(maths)).fontSize),
            display: vorb ? root.closest("math").getAttribute("display") === "block" : !!root.closest(".katex-display"),
          };
        });
      }, [rootSel, maths]);
      const count = await parts.evaluate((p) => p.length);
      const out = [];
      for (let k = 0; k < count; k++) {
        const part = async (f) => (await parts.evaluateHandle((p, [k, f]) => p[k][f], [k, f]));
        const { size, display } = await parts.evaluate((p, k) => ({ size: p[k].size, display: p[k].display }), k);
        const root = await inkOf(pg, cell, await part("root").then((h) => h.evaluateHandle((r) => [r])), []);
        const contents = await inkOf(pg, cell, await part("contents"), []);
        const sign = contents && await inkOf(pg, cell, await part("root").then((h) => h.evaluateHandle((r) => [r])),
          await part("inside"), [contents.l, contents.r]);
        // What follows: the first leaf after the root whose ink stands to its right on its line
        // (not a denominator below it, nor the next line of a paragraph).
        let after = NaN;
        for (let n = 0, many = await parts.evaluate((p, k) => p[k].next.length, k); n < Math.min(many, 8) && root; n++) {
          const ink = await inkOf(pg, cell, await parts.evaluateHandle((p, [k, n]) => [p[k].next[n]], [k, n]), []);
          if (ink && ink.l > (root.l + root.r) / 2 && ink.t < root.b && ink.b > root.t) {
            after = (ink.l - root.r) / size;
            break;
          }
        }
        out.push({ after, clear: sign && contents ? (contents.t - sign.b) / size : NaN, display });
      }
      sides.push(out);
    }
    const [ours, theirs] = sides;
    if (ours.length !== theirs.length) console.log(`${String(i + 1).padStart(3)}  vorb has ${ours.length} roots, KaTeX ${theirs.length}`);
    for (let k = 0; k < Math.min(ours.length, theirs.length); k++) {
      // TeX's least clearance over the contents with this font: its gap and, in display style, a
      // quarter of the x-height over the rule's thickness.
      const tex = ours[k].display ? 0.068 + 0.473 / 4 : 0.068 + 0.068 / 4;
      console.log(`${String(i + 1).padStart(3)} ${String(k + 1).padStart(4)} ${" ".repeat(8)}${ems(ours[k].after)}${ems(theirs[k].after)}` +
        `${" ".repeat(20)}${ems(ours[k].clear)}${ems(theirs[k].clear)}${ems(tex)}${ours[k].display ? "" : "  inline"}`);
    }
  }
}
