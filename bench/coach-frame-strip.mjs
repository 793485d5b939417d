// A strip of 12 frames of the coach as the desktop host shows it, taken one
// twelfth of a loop apart, so that a person can judge the motion's smoothness
// and its poses. Writes test-artifacts/host/coach-frames-MOTION.png; asserts nothing.
// Runs inside the private desktop session:
//
//   scripts/xsession-run.sh node bench/coach-frame-strip.mjs [look-away|chin-tuck|shoulder-roll]
//
// The motion is one of focus-reset's three actions (shoulder-roll by default).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { artifacts, makeProfile, playMovingRoutine, sleep, startDriver, waitUntil } from "../tests/host/e2e/support.mjs";

// Focus-reset's actions in order, with the period of the motion each shows.
const motions = {
  "look-away": { skip: 0, seconds: 5, motionClass: "motion-eyes-look-away-001" },
  "chin-tuck": { skip: 1, seconds: 3, motionClass: "motion-neck-chin-tuck-001" },
  "shoulder-roll": { skip: 2, seconds: 4, motionClass: "motion-shoulder-roll-001" },
};
const name = process.argv[2] ?? "shoulder-roll";
const motion = motions[name];
if (!motion) {
  console.error(`unknown motion "${name}"; one of: ${Object.keys(motions).join(", ")}`);
  process.exit(2);
}
const frames = 12;
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const profile = makeProfile("coach-strip");
const driver = await startDriver(profile);
const work = mkdtempSync(join(tmpdir(), "vessamo-coach-strip-"));
try {
  const session = await driver.newSession();
  await playMovingRoutine(session);
  for (let i = 0; i < motion.skip; i++) {
    await session.execute(() => document.querySelector('button[aria-label="Next action"]').click());
  }
  await waitUntil(`the ${name} motion`, () =>
    session.execute((cls) => document.querySelector(".coach-card").classList.contains(cls), motion.motionClass),
  );
  const figure = (await session.cmd("POST", "/element", { using: "css selector", value: ".coach-card" }))[ELEMENT];
  const files = [];
  const start = performance.now();
  for (let i = 0; i < frames; i++) {
    const due = start + (i * motion.seconds * 1000) / frames;
    await sleep(Math.max(0, due - performance.now()));
    const taken = (performance.now() - start) / 1000;
    const png = Buffer.from(await session.cmd("GET", `/element/${figure}/screenshot`), "base64");
    const file = join(work, `frame-${String(i).padStart(2, "0")}.png`);
    writeFileSync(file, png);
    files.push({ file, taken });
  }
  await session.quit();
  mkdirSync(artifacts, { recursive: true });
  const out = join(artifacts, `coach-frames-${name}.png`);
  const labelled = files.flatMap(({ file, taken }) => ["-label", `${taken.toFixed(2)} s`, file]);
  execFileSync("montage", [...labelled, "-tile", `${frames / 2}x2`, "-geometry", "+4+4", "-pointsize", "14", out]);
  console.log(`coach frames, ${name} (${motion.seconds} s loop), ${frames} shots one twelfth of a loop apart: ${out}`);
  console.log(`times of the shots: ${files.map((f) => f.taken.toFixed(2)).join(", ")} s`);
} finally {
  await driver.stop();
  profile.remove();
  rmSync(work, { recursive: true, force: true });
}
