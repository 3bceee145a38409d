// Tabs of a preview that is stopped and started again, in Debian's Chromium through
// playwright-core:
//   node preview_restart_browser.mjs PROJECT_DIR LOG
// Starts `vorb preview PROJECT_DIR` itself (stderr to LOG) so that it can start it again on the
// same port. Opens 3 tabs; restarts the preview with nothing changed: the tabs reconnect and do not
// reload (a save after the restart reloads each of them once, so they did reconnect); stops it,
// saves a source while it is down and starts it again: every tab reloads and shows the new text.
// Once with the browser's shared worker and once without it.
import { appendFileSync, openSync, readFileSync } from "node:fs";
import { spawn } from "node:child_process";
import path from "node:path";
import { launch } from "./browser_checks.mjs";

const [projectDir, log] = process.argv.slice(2);
const source = path.join(projectDir, "methods/sampling.qmd");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function check(ok, what) {
  if (!ok) throw new Error(what);
  console.log(`ok: ${what}`);
}

// Starts the preview on PORT (0: any) and resolves with {child, base} once it serves.
async function startPreview(port) {
  const err = openSync(log, "w");
  const child = spawn(process.env.VORB, ["preview", projectDir, "--port", String(port)],
    { stdio: ["ignore", "ignore", err] });
  for (let i = 0; i < 900; i++) {
    const text = readFileSync(log, "utf8");
    const served = text.match(/serving (http:\/\/[0-9.:]+)/);
    if (served) return { child, base: served[1] };
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  child.kill("SIGKILL");
  throw new Error(`the preview did not serve: ${readFileSync(log, "utf8")}`);
}

// Stops the preview with Ctrl-C and waits (at most 30 s) for it to end.
async function stopPreview({ child }) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGINT");
  const code = await Promise.race([ended, sleep(30000).then(() => "late")]);
  if (code === "late") child.kill("SIGKILL");
  check(code === 0, `the preview stops on Ctrl-C (${code})`);
}

// Resolves once a client holds a connection to the preview on PORT (read from the kernel's table
// of TCP sockets), or after 30 s: with no page loading, that is an event stream come back.
async function reconnected(port) {
  const local = `:${Number(port).toString(16).toUpperCase().padStart(4, "0")} `;
  for (let i = 0; i < 300; i++) {
    const established = ["/proc/net/tcp", "/proc/net/tcp6"].some((table) => {
      try {
        // Fields: slot, local address, remote address, state (01: established), ...
        return readFileSync(table, "utf8").split("\n").slice(1)
          .some((line) => { const f = line.trim().split(/\s+/); return (f[1] + " ").endsWith(local) && f[3] === "01"; });
      } catch {
        return false;
      }
    });
    if (established) return;
    await sleep(100);
  }
}

// How many times each tab loaded its page (kept in the tab's session storage).
const loads = (pages) => Promise.all(pages.map((p) => p.evaluate(() => Number(sessionStorage.vorbLoads))));

let preview = await startPreview(0);
const port = new URL(preview.base).port;
const browser = await launch();
try {
  for (const shared of [true, false]) {
    const mode = shared ? "shared worker" : "no shared worker";
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    if (!shared) await context.addInitScript(() => { delete window.SharedWorker; });
    await context.addInitScript(() => {
      if (location.pathname.startsWith("/p/")) {
        sessionStorage.vorbLoads = Number(sessionStorage.vorbLoads || 0) + 1;
      }
    });
    const errors = [];
    const pages = [];
    for (let i = 0; i < 3; i++) {
      const page = await context.newPage();
      page.on("pageerror", (e) => errors.push(String(e)));
      const response = await page.goto(`${preview.base}/p/demo/methods/sampling`, { timeout: 30000 });
      check(response.status() === 200, `${mode}: tab ${i + 1} loads`);
      pages.push(page);
    }

    // Nothing changed across the restart: no tab reloads.
    await stopPreview(preview);
    preview = await startPreview(port);
    await reconnected(port);
    let line = `Saved after a restart (${mode}).`;
    appendFileSync(source, `\n${line}\n`);
    await Promise.all(pages.map((p) => p.waitForSelector(`text=${line}`, { timeout: 90000 })));
    check((await loads(pages)).every((n) => n === 2),
      `${mode}: a restart with nothing changed reloads no tab; the next save reloads each once (${await loads(pages)})`);

    // A save while the preview is down: the tabs reload once it is back.
    await stopPreview(preview);
    line = `Saved while the preview was stopped (${mode}).`;
    appendFileSync(source, `\n${line}\n`);
    preview = await startPreview(port);
    await Promise.all(pages.map((p) => p.waitForSelector(`text=${line}`, { timeout: 90000 })));
    check((await loads(pages)).every((n) => n === 3),
      `${mode}: every tab reloads once with what changed while the preview was stopped (${await loads(pages)})`);
    check(errors.length === 0, `${mode}: no script errors (${errors.join("; ")})`);
    await context.close();
  }
} finally {
  await browser.close();
  await stopPreview(preview).catch(() => {});
}
