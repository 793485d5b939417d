// Screenshots of the host's window from two builds, at 1280 pixels wide and at the
// window's minimum width, and the pixels that differ between them: the check that a
// start-up change (fonts, settings) changed nothing on screen. The first build is
// shot twice, so that what moves by itself (the clock, the countdown) shows as the
// baseline's own difference. Runs inside scripts/xsession-run.sh:
//
//   node bench/host-screens-compare.mjs build/host-base build/host [out-folder]
//
// Prints the differing pixels per pair and where they lie; writes the shots and a
// diff image per pair (ImageMagick's compare) into out-folder.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { makeProfile, repo, sleep, startDriver } from "../tests/host/e2e/support.mjs";

const [first, second, outArg] = process.argv.slice(2);
if (!first || !second) throw new Error("usage: host-screens-compare.mjs BUILD_A BUILD_B [OUT]");
const out = resolve(outArg ?? join(repo, "test-artifacts/host/screens"));
mkdirSync(out, { recursive: true });
const widths = [1280, 960];

async function shoot(build, label) {
  const files = {};
  for (const width of widths) {
    const profile = makeProfile("screens");
    const driver = await startDriver(profile);
    try {
      const session = await driver.newSession(join(resolve(repo, build), "vessamo"));
      await session.cmd("POST", "/window/rect", { width, height: 820 });
      // Fonts, the lazy cards and their images settle well within this.
      await sleep(3000);
      const png = Buffer.from(await session.cmd("GET", "/screenshot"), "base64");
      const file = join(out, `${label}-${width}.png`);
      writeFileSync(file, png);
      files[width] = file;
      await session.quit();
    } finally {
      await driver.stop();
      profile.remove();
    }
  }
  return files;
}

function differ(a, b, name) {
  const diff = join(out, `${name}.diff.png`);
  let pixels;
  try {
    pixels = execFileSync("compare", ["-metric", "AE", "-compose", "src", "-highlight-color", "red", "-lowlight-color", "black", a, b, diff], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });
  } catch (error) {
    pixels = String(error.stderr ?? error.stdout).trim();
  }
  // Where the differing pixels lie: the bounding box of the red on black.
  const box = Number(pixels.split(" ")[0]) === 0 ? "nowhere" : execFileSync("convert", [diff, "-format", "%@", "info:"], { encoding: "utf8" }).trim();
  return { pixels: pixels.split(" ")[0], box };
}

const a1 = await shoot(first, "a1");
const a2 = await shoot(first, "a2");
const b = await shoot(second, "b");
for (const width of widths) {
  const same = differ(a1[width], a2[width], `a1-a2-${width}`);
  const changed = differ(a1[width], b[width], `a1-b-${width}`);
  console.log(
    `${width} px wide: ${first} against itself ${same.pixels} px differ (in ${same.box}); ${first} against ${second} ${changed.pixels} px (in ${changed.box})`,
  );
}
console.log(`shots and diffs in ${out}`);
