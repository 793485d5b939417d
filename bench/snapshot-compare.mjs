// The sensing snapshot's cost of two builds side by side in one X session, with the
// same window in front: `scripts/xsession-run.sh node bench/snapshot-compare.mjs
// BEFORE-BENCH AFTER-BENCH` (each a vessamo-bench-snapshot binary). Runs them in
// turn three times, so that load from elsewhere falls on both alike.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startProbeWindow, x } from "../tests/host/e2e/support.mjs";

const benches = process.argv.slice(2);
if (benches.length === 0) {
  console.error("usage: node bench/snapshot-compare.mjs BENCH...");
  process.exit(2);
}
const dir = mkdtempSync(join(tmpdir(), "vessamo-snapshot-compare-"));
const browser = await startProbeWindow(dir, "firefox-esr", "新标签页 — Mozilla Firefox");
try {
  x("xdotool", "windowactivate", "--sync", browser.id);
  for (let round = 1; round <= 3; round += 1) {
    for (const bench of benches) {
      const out = execFileSync(bench, { encoding: "utf8" });
      const cost = out.split("\n").find((l) => l.startsWith("snapshot cost"));
      const snapshot = out.split("\n").find((l) => l.startsWith("snapshot:"));
      console.log(`round ${round} ${bench}: ${cost}`);
      if (round === 1) console.log(`  ${snapshot}`);
    }
  }
} finally {
  await browser.stop();
  rmSync(dir, { recursive: true, force: true });
}
