// One side of bench/mathml_bench.sh: converts every formula of the corpus to MathML PASSES times
// with KaTeX (MathML output) or Temml, one thread, each formula with fresh state, after one untimed
// pass. Prints the CPU seconds (user + system of the whole node process: the main thread and the
// garbage collector's and compiler's threads; node starts no child here) and the wall-clock
// seconds of the timed passes, loading node and the packages left out.
//   node mathml_bench.mjs katex|temml CORPUS NODE_MODULES PASSES
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

const [peer, corpusPath, modulesDir, passes] = process.argv.slice(2);
const require = createRequire(modulesDir + "/");
const formulas = JSON.parse(readFileSync(corpusPath, "utf8"));
const converters = {
  katex: () => {
    const katex = require("katex");
    return (f) =>
      katex.renderToString(f.tex, { displayMode: f.display, output: "mathml", throwOnError: false, strict: "ignore" });
  },
  temml: () => {
    const temml = require("temml");
    return (f) => temml.renderToString(f.tex, { displayMode: f.display, throwOnError: false, strict: false });
  },
};
const convert = converters[peer]();

let bytes = 0;
function pass() {
  for (const f of formulas) {
    try {
      bytes += convert(f).length;
    } catch (e) {}
  }
}

pass();
const cpu = process.cpuUsage();
const start = process.hrtime.bigint();
for (let i = 0; i < Number(passes); ++i) pass();
const wall = Number(process.hrtime.bigint() - start) / 1e9;
const used = process.cpuUsage(cpu);
console.error(`${peer}: ${formulas.length} formulas, ${bytes} bytes of MathML`);
console.log(`${(used.user + used.system) / 1e6} ${wall}`);
