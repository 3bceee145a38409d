// Renders a sheet of formulas twice, by vorb (its MathML with the theme's stylesheet and maths
// font) and by KaTeX (its HTML with its own fonts and CSS), side by side in headless Chromium at
// twice the layout's pixels, and saves screenshots of a few rows each for a look. Run by
// bench/maths_sheet.sh:
//   node maths_sheet.mjs SHEET VORB BUILD_DIR NODE_MODULES OUT_DIR
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [sheet, vorb, build, modules, out] = process.argv.slice(2);
const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const require = createRequire(modules + "/");
const katex = require("katex");
const { chromium } = require(path.join(source, "node_modules", "playwright-core"));

mkdirSync(out, { recursive: true });
const formulas = readFileSync(sheet, "utf8").split("\n").filter((l) => l.trim() && !l.startsWith("%"));

// vorb's MathML: one Pandoc document of display formulas through the filter's post stage.
const empty = JSON.parse(execFileSync("pandoc", ["-f", "markdown", "-t", "json"], { input: "" }));
const doc = { ...empty, blocks: formulas.map((tex) => ({ t: "Para", c: [{ t: "Math", c: [{ t: "DisplayMath" }, tex] }] })) };
const filtered = JSON.parse(execFileSync(vorb, ["filter", "post", "html"], {
  input: JSON.stringify(doc), cwd: out, stdio: ["pipe", "pipe", "inherit"],
}));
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
for (const block of filtered.blocks) if (!collect(block)) raw.push("<b>not converted</b>");

// The theme's stylesheet with its font addresses pointing at the files the build uses.
const theme = path.join(build, "vorb-site/theme");
let css = "";
for (const part of ["tokens", "fonts", "base", "article", "article-ext"]) {
  css += readFileSync(path.join(source, "web/design/css", part + ".css"), "utf8") + "\n";
}
css = css.replace(/url\("fonts\/([^"]+)"\)/g, (m, name) =>
  existsSync(path.join(theme, name)) ? `url("file://${path.join(theme, name)}")` : m);

const escape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;");
let rows = "";
formulas.forEach((tex, i) => {
  const k = katex.renderToString(tex, { displayMode: true, throwOnError: false, strict: "ignore" });
  rows += `<tr id="r${i}"><td class="n">${i + 1}</td><td class="v vorb-article-body"><span class="vorb-display-math">` +
    `${raw[i]}</span></td><td class="k">${k}</td></tr><tr class="src"><td></td><td colspan="2"><code>${escape(tex)}</code></td></tr>\n`;
});
const page = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>maths sheet</title>
<link rel="stylesheet" href="file://${path.join(modules, "katex/dist/katex.min.css")}">
<style>${css}</style>
<style>body{margin:12px;background:#fff;color:#111;font-size:18px} table{border-collapse:collapse;width:1180px}
td{padding:6px 10px;vertical-align:middle} td.v,td.k{width:540px} td.n{color:#888;font:12px sans-serif}
tr.src td{border-bottom:1px solid #ccc;padding-top:0;font-size:11px;color:#666}
.katex{font-size:1.21em}</style></head><body><table>${rows}</table></body></html>`;
writeFileSync(path.join(out, "sheet.html"), page);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
});
try {
  const pg = await browser.newPage({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: 2 });
  await pg.goto("file://" + path.join(out, "sheet.html"));
  await pg.evaluate(() => document.fonts.ready);
  const per = Number(process.env.ROWS_PER_SHOT || 6);
  for (let i = 0; i < formulas.length; i += per) {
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
