// What the browser tests share: Debian's Chromium through playwright-core (from scripts/setup), and
// their checks, each printed as one "ok:" or "FAIL:" line, closed by "N passed, N failed".
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(import.meta.url);
export const modules = path.join(process.env.VORB_SOURCE_DIR, "node_modules");
const { chromium } = require(path.join(modules, "playwright-core"));

let axeSource = null;

// axe-core's violations of impact serious or critical on the page as it stands, one line each.
export async function axeFindings(page) {
  axeSource ??= require("node:fs").readFileSync(require.resolve(path.join(modules, "axe-core", "axe.min.js")), "utf8");
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}` +
        ` ${v.nodes[0]?.failureSummary?.split("\n").slice(0, 2).join(" ") ?? ""}`);
  });
}

// A headless Chromium (CHROMIUM, else /usr/bin/chromium).
export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
}

let passed = 0;
let failed = 0;

// Records one check; `detail` is printed under a failed one.
export function check(ok, what, detail = "") {
  if (ok) {
    passed++;
    console.log(`ok: ${what}`);
  } else {
    failed++;
    console.log(`FAIL: ${what}${detail ? `\n  ${detail}` : ""}`);
  }
}

// Prints the count and ends the process, with status 1 when a check failed.
export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
