// Checks the theme's scripts: each parses as a module (each part of the page script too), the page
// script as the build joins its parts (the argument) parses as the classic script pages load, the
// island bundles import only one another by their fixed names, and the data readers parse what
// projects publish.
//   node scripts_test.mjs BUILD/vorb-site/theme/page.js
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const here = dirname(fileURLToPath(import.meta.url));
const islands = readdirSync(join(here, "islands")).filter((f) => f.endsWith(".js"));
const inScripts = (dir) => readdirSync(join(here, dir)).filter((f) => f.endsWith(".js")).map((f) => join(here, dir, f));
const scripts = [
  ...islands.map((f) => join(here, "islands", f)),
  ...inScripts("scripts"),
  ...inScripts("scripts/page"),
];

for (const file of scripts) {
  execFileSync(process.execPath, ["--input-type=module", "--check"], {
    input: readFileSync(file),
    stdio: ["pipe", "ignore", "inherit"],
  });
}

// Joined, the parts share one scope: a name two parts both declare would stop the page script.
const [pageScript] = process.argv.slice(2);
assert.ok(pageScript, "usage: node scripts_test.mjs BUILD/vorb-site/theme/page.js");
const joined = readFileSync(pageScript, "utf8");
new vm.Script(joined, { filename: pageScript });
for (const part of inScripts("scripts/page")) {
  assert.ok(joined.includes(readFileSync(part, "utf8")), `the page script holds ${part}`);
}

for (const file of islands) {
  const text = readFileSync(join(here, "islands", file), "utf8");
  for (const [, target] of text.matchAll(/(?:from|import\()\s*"([^"]+)"/g)) {
    assert.ok(target.startsWith("./") && islands.includes(target.slice(2)),
      `${file} imports ${target}, which is not an island bundle`);
  }
}

const { parseCsv, parseTsv } = await import(join(here, "islands", "vendor-dsv.iiLuJo0x.js"));
const cases = [
  ["a,b\n1,x\n2.5,y\n", ["a", "b"], [{ a: 1, b: "x" }, { a: 2.5, b: "y" }]],
  ["\ufeffa,b\r\n\"q,\"\"t\"\"\",-3e2\r\n", ["a", "b"], [{ a: 'q,"t"', b: -300 }]],
  ["name,note\nx,\"two\nlines\"", ["name", "note"], [{ name: "x", note: "two\nlines" }]],
  ["a,b\n1\n", ["a", "b"], [{ a: 1, b: "" }]],
  ["v\n1\n\n2\n", ["v"], [{ v: 1 }, { v: 2 }]],
];
for (const [text, columns, rows] of cases) {
  assert.deepEqual(parseCsv(text), { columns, rows }, JSON.stringify(text));
}
assert.deepEqual(parseTsv("a\tb\n1-2\t 7 \n"), { columns: ["a", "b"], rows: [{ a: "1-2", b: 7 }] });

// An Arrow file written by the apache-arrow package (testdata/make_arrow_fixture.mjs).
const { readArrow } = await import(join(here, "islands", "vendor-arrow.Dh1MOPPK.js"));
const fixture = readFileSync(join(here, "testdata", "table.arrow"));
assert.deepEqual(await readArrow(fixture), {
  columns: ["name", "count", "score", "big", "flag"],
  rows: [
    { name: "alpha", count: 3, score: 0.5, big: 1, flag: true },
    { name: "beta", count: -1, score: 0.001, big: -2, flag: false },
    { name: null, count: null, score: -2.25, big: 9007199254740993n, flag: null },
    { name: "δέλτα", count: 2147483647, score: null, big: 0, flag: true },
  ],
});
await assert.rejects(readArrow(new TextEncoder().encode("a,b\n1,2\n")), /not an Arrow IPC file/);

// The loader reads props only from the props script the sanitiser marked: an island whose script
// carries no mark is not mounted. (The stand-in elements answer only the queries the loader makes.)
const island = (type, marked, text) => ({
  dataset: { vorbIsland: type },
  querySelector: (selector) =>
    marked && selector === ":scope > script[data-vorb-props]" ? { textContent: text } : null,
});
const unmarked = island("datatable", false, "{}");
const malformed = island("datatable", true, "{not json");
const unknown = island("other", true, "{}");
const warn = console.warn;
console.warn = () => {};
globalThis.document = { querySelectorAll: () => [unmarked, malformed, unknown] };
await import(join(here, "islands", "loader.Czw4NhZy.js"));
console.warn = warn;
delete globalThis.document;
assert.equal(unmarked.dataset.vorbIslandError, "island props were not checked");
assert.match(malformed.dataset.vorbIslandError, /JSON/);
assert.equal(unknown.dataset.vorbIslandError, "unknown island type other");

console.log(`checked ${scripts.length} scripts, the island loader and the data readers`);
