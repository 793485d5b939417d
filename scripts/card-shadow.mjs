// Draws the coach column's card shadow once, in Chromium, as a nine-slice image
// (ui/screen/cardShadow.png) for `border-image`. The shadow is theme.css's
// --card-shadow; rerun this after changing it:
//
//   node scripts/card-shadow.mjs
//
// Why an image: the host paints without compositing, so every repaint inside a
// card also repaints whatever lies under the damaged rectangle, and a blurred
// box-shadow is recomputed each time. A nine-slice image is a few cheap copies.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "@playwright/test";
import { runnerImport } from "vite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(root, "ui/screen/cardShadow.png");
const shadow = /--card-shadow:\s*([^;]+);/.exec(readFileSync(join(root, "ui/screen/theme.css"), "utf8"))[1];
// Each slice reaches `outside` beyond the card's border box (where the blur has
// faded to nothing) and as far inside as the shadow still changes along the
// edge; the middle is one constant run, stretched by border-image.
const slice = 100;
const outside = { top: 30, right: 50, bottom: 70, left: 50 };
const middle = 2;
const card = { width: slice + middle, height: slice + middle };
const size = { width: 2 * slice + middle, height: 2 * slice + middle };

const { module } = await runnerImport(join(root, "tests/e2e/support/chromium.ts"), { configFile: false, root, logLevel: "silent" });
const browser = await chromium.launch({ executablePath: module.chromiumExecutable, args: module.chromiumArgs });
try {
  const page = await browser.newPage({ viewport: { width: size.width, height: size.height } });
  await page.setContent(
    `<style>html,body{margin:0;background:transparent}</style>` +
      `<div style="position:absolute;left:${outside.left}px;top:${outside.top}px;` +
      `width:${card.width}px;height:${card.height}px;border-radius:8px;box-shadow:${shadow}"></div>`,
  );
  const png = await page.screenshot({ omitBackground: true });
  // The image must be fully transparent at its outer edge, or the slices cut the blur short.
  const edgeAlpha = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    let most = 0;
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        if (x === 0 || y === 0 || x === image.width - 1 || y === image.height - 1) most = Math.max(most, pixels[(y * image.width + x) * 4 + 3]);
      }
    }
    return most;
  }, png.toString("base64"));
  if (edgeAlpha !== 0) throw new Error(`the shadow reaches the image's edge (alpha ${edgeAlpha}): widen the slices`);
  writeFileSync(out, png);
  console.log(`wrote ${out} (${png.length} bytes), border-image-slice ${slice}, outset ${Object.values(outside).join(" ")}`);
} finally {
  await browser.close();
}
