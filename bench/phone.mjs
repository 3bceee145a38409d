// What the phone benchmarks (maths_cls.mjs, script_cost.mjs) share: Debian's Chromium through
// playwright-core (from scripts/setup), the connections a page is loaded over, and the median.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { chromium } = require(path.join(root, "node_modules", "playwright-core"));

// A Chromium without the background work of a desktop browser (CHROMIUM names another binary).
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// The loopback as it is, and Lighthouse's "slow 4G" (150 ms round trip, 1.6 Mbit/s down), applied
// by the browser (Network.emulateNetworkConditions).
export const CONNECTIONS = {
  loopback: null,
  "slow 4G": { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 },
};

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}
