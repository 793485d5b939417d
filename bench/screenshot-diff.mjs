// Full-page screenshots of the built interface (the dashboard and the payment
// return page at 1280, 1000 and 700 pixels wide) and the number of pixels that
// differ between two sets of them: the check that a change to the stylesheets
// changed nothing on screen.
//
//   node bench/screenshot-diff.mjs shoot <png-folder> [build-folder]
//   node bench/screenshot-diff.mjs compare <before> [after]
//
// A build folder holds index.html (default: dist/); `compare` accepts either a
// build folder, which it serves and shoots first, or a folder written by
// `shoot`. Time is frozen and the service answers with fixed records, so two
// shots of the same build are identical; the comparison is exact (a pixel
// differs when any channel does). `compare` writes <page>.diff.png beside the
// after-shots for each pair that differs and exits with 1 if any does.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "@playwright/test";
import { preview, runnerImport } from "vite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const widths = [1280, 1000, 700];
const height = 820;
// A weekday morning, as in the browser tests; the page's clock stays there.
const frozenTime = new Date("2026-06-16T10:00:00+08:00");

const paidOrder = { id: 1, outTradeNo: "vessamo_WX_1", status: "paid", points: 9_900, amountYuan: 99, customerId: "vs_customer" };
const serviceAnswers = [
  ["/api/payment/orders/status", { order: paidOrder }],
  ["/api/payment/balance", { balance: { points: 19_800 } }],
  ["/api/payment/readiness", { readiness: { providers: { wechat: { configured: true } } } }],
  ["/downloads/latest.json", { version: "0.1.0", bytes: 87_654_321, sha256: "0123456789abcdef".repeat(4), path: "/downloads/vessamo-0.1.0.exe" }],
];

const pages = [
  {
    name: "dashboard",
    path: "/",
    ready: async (page) => {
      await page.locator(".status-title").waitFor();
      await page.getByLabel("Desktop release metadata").waitFor();
    },
  },
  {
    name: "payment-return",
    path: "/payment/success?out_trade_no=vessamo_WX_1&trade_status=TRADE_SUCCESS",
    ready: async (page) => {
      // The order is looked up from an effect, which runs after a frame: once
      // the page's chunk has rendered, let the frozen clock make one.
      await page.locator(".payment-status").waitFor();
      await page.clock.runFor(500);
      await page.locator(".payment-status.paid p").first().waitFor();
    },
  },
];

const shotName = (pageName, width) => `${pageName}-${width}.png`;

async function launch() {
  // How every browser test starts Debian's Chromium; the module is TypeScript.
  const { module } = await runnerImport(join(root, "tests/e2e/support/chromium.ts"), { configFile: false, root, logLevel: "silent" });
  return chromium.launch({ executablePath: module.chromiumExecutable, args: module.chromiumArgs });
}

async function shoot(browser, buildFolder, outFolder) {
  if (!existsSync(join(buildFolder, "index.html"))) throw new Error(`${buildFolder} holds no index.html; run npm run build first`);
  mkdirSync(outFolder, { recursive: true });
  const server = await preview({ root, build: { outDir: buildFolder }, preview: { host: "127.0.0.1", port: 0 }, logLevel: "silent" });
  const address = server.httpServer.address();
  const origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  try {
    for (const target of pages) {
      for (const width of widths) {
        const context = await browser.newContext({ viewport: { width, height }, locale: "zh-CN", timezoneId: "Asia/Shanghai" });
        const page = await context.newPage();
        await page.route(/\/(api\/|downloads\/latest\.json)/, (route) => {
          const url = new URL(route.request().url());
          const path = url.pathname + url.search;
          const answer = serviceAnswers.find(([prefix]) => path.startsWith(prefix));
          return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer ? answer[1] : {}) });
        });
        await page.clock.install({ time: frozenTime.getTime() - 1_000 });
        await page.clock.pauseAt(frozenTime);
        await page.addInitScript(() => localStorage.setItem("vessamo_device_id", "vs_screenshot0000000000001"));
        await page.goto(origin + target.path);
        await target.ready(page);
        await page.waitForLoadState("networkidle");
        await page.evaluate(() => document.fonts.ready);
        // Endless coach motions stop at their first frame; nothing else moves.
        await page.screenshot({ path: join(outFolder, shotName(target.name, width)), fullPage: true, animations: "disabled", caret: "hide" });
        await context.close();
      }
    }
  } finally {
    await new Promise((done) => server.httpServer.close(() => done()));
  }
  return outFolder;
}

/** A folder of shots: the one given, or fresh shots of the build folder given. */
async function shotsOf(browser, folder, label) {
  if (!existsSync(join(folder, "index.html"))) return folder;
  const out = mkdtempSync(join(tmpdir(), `vessamo-shots-${label}-`));
  console.log(`${label}: shooting ${folder} into ${out}`);
  return shoot(browser, folder, out);
}

/** Counts differing pixels in Chromium itself; pixels outside the common area count as differing. */
async function comparePair(page, beforePng, afterPng) {
  return page.evaluate(
    async ([a, b]) => {
      const decode = async (base64) => createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
      const [first, second] = [await decode(a), await decode(b)];
      const width = Math.max(first.width, second.width);
      const height = Math.max(first.height, second.height);
      const pixels = (bitmap) => {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, width, height).data;
      };
      const [p, q] = [pixels(first), pixels(second)];
      const diff = new OffscreenCanvas(width, height);
      const diffContext = diff.getContext("2d");
      const marks = diffContext.createImageData(width, height);
      let differing = 0;
      for (let i = 0; i < p.length; i += 4) {
        const same = p[i] === q[i] && p[i + 1] === q[i + 1] && p[i + 2] === q[i + 2] && p[i + 3] === q[i + 3];
        if (!same) differing += 1;
        // Differences in red over a faded copy of the before-shot.
        marks.data[i] = same ? 255 - (255 - p[i]) / 4 : 255;
        marks.data[i + 1] = same ? 255 - (255 - p[i + 1]) / 4 : 0;
        marks.data[i + 2] = same ? 255 - (255 - p[i + 2]) / 4 : 0;
        marks.data[i + 3] = 255;
      }
      let diffPng = null;
      if (differing > 0) {
        diffContext.putImageData(marks, 0, 0);
        const bytes = new Uint8Array(await (await diff.convertToBlob({ type: "image/png" })).arrayBuffer());
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        diffPng = btoa(binary);
      }
      return { differing, before: `${first.width}x${first.height}`, after: `${second.width}x${second.height}`, total: width * height, diffPng };
    },
    [readFileSync(beforePng).toString("base64"), readFileSync(afterPng).toString("base64")],
  );
}

async function compare(browser, beforeArgument, afterArgument) {
  const before = await shotsOf(browser, resolve(beforeArgument), "before");
  const after = await shotsOf(browser, resolve(afterArgument ?? join(root, "dist")), "after");
  const page = await browser.newPage();
  let anyDiffer = false;
  console.log("page            width   before size    after size     differing pixels");
  for (const target of pages) {
    for (const width of widths) {
      const name = shotName(target.name, width);
      const result = await comparePair(page, join(before, name), join(after, name));
      if (result.diffPng) writeFileSync(join(after, name.replace(/\.png$/, ".diff.png")), Buffer.from(result.diffPng, "base64"));
      anyDiffer ||= result.differing > 0;
      const share = ((100 * result.differing) / result.total).toFixed(4);
      console.log(
        `${target.name.padEnd(15)} ${String(width).padEnd(7)} ${result.before.padEnd(14)} ${result.after.padEnd(14)} ${result.differing} (${share} %)`,
      );
    }
  }
  return anyDiffer ? 1 : 0;
}

const [command, first, second] = process.argv.slice(2);
if (!["shoot", "compare"].includes(command) || !first) {
  console.error("usage: node bench/screenshot-diff.mjs shoot <png-folder> [build-folder]\n       node bench/screenshot-diff.mjs compare <before> [after]");
  process.exit(2);
}
const browser = await launch();
try {
  if (command === "shoot") {
    const out = await shoot(browser, resolve(second ?? join(root, "dist")), resolve(first));
    console.log(`shots written to ${out}`);
  } else {
    process.exitCode = await compare(browser, first, second);
  }
} finally {
  await browser.close();
}
