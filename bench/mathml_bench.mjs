// Formulas per second of KaTeX (MathML output) and Temml over the formula corpus, one
// thread, each formula converted with fresh state. Run by bench/mathml_bench.sh.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

const [corpusPath, modulesDir] = process.argv.slice(2);
const require = createRequire(modulesDir + "/");
const katex = require("katex");
const temml = require("temml");
const formulas = JSON.parse(readFileSync(corpusPath, "utf8"));

function measure(convert) {
  // Warm up the JIT, then time whole passes for at least two seconds.
  for (const f of formulas) convert(f);
  let passes = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    for (const f of formulas) convert(f);
    ++passes;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < 2);
  return (passes * formulas.length) / elapsed;
}

const results = {
  katex: measure((f) => {
    try {
      katex.renderToString(f.tex, { displayMode: f.display, output: "mathml", throwOnError: false, strict: "ignore" });
    } catch (e) {}
  }),
  temml: measure((f) => {
    try {
      temml.renderToString(f.tex, { displayMode: f.display, throwOnError: false, strict: false });
    } catch (e) {}
  }),
};
console.log(JSON.stringify(results));
