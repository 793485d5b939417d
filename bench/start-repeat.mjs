// Starts the host many times over, a fresh home each time, and counts the starts that
// never showed a window: the host ended by itself (with its signal) or still had none
// after 20 s, with the last start-up phase it reached. A fault that strikes one start
// in a dozen (a race between threads as the host starts) shows here and not in one
// test run. Prints figures; asserts nothing. Runs inside scripts/xsession-run.sh:
//
//   scripts/xsession-run.sh node bench/start-repeat.mjs [--starts 40]
//
// VESSAMO_HOST_BUILD_DIR picks the build, as for the host's tests.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { hostBinary, makeProfile, sleep, startHost } from "../tests/host/e2e/support.mjs";

const at = process.argv.indexOf("--starts");
const starts = at > 0 ? Number(process.argv[at + 1]) : 40;

/** How the host ended, if it has. */
const endedNow = (host) => Promise.race([host.exited, sleep(0).then(() => null)]);

/** The last phase the start trace reached. */
function lastPhase(trace) {
  if (!existsSync(trace)) return "none";
  const lines = readFileSync(trace, "utf8").trim().split("\n");
  return lines.at(-1)?.split(" ")[0] || "none";
}

console.log(`${hostBinary}: ${starts} starts, a fresh home each`);
const failed = [];
for (let i = 1; i <= starts; i++) {
  const profile = makeProfile("start-repeat");
  const trace = join(profile.root, "start.log");
  const host = startHost(profile, { VESSAMO_START_TRACE: trace });
  try {
    await host.waitForWindow();
    // Past the window the page loads; a fault there ends the host within moments.
    await sleep(1000);
    const ended = await endedNow(host);
    if (ended) failed.push({ start: i, how: `ended after its window (${ended.signal ?? ended.code})`, phase: lastPhase(trace) });
  } catch {
    const ended = await endedNow(host);
    failed.push({ start: i, how: ended ? `ended by itself (${ended.signal ?? ended.code})` : "no window after 20 s", phase: lastPhase(trace) });
  } finally {
    await host.stop();
    profile.remove();
  }
}
for (const f of failed) console.log(`  start ${f.start}: ${f.how}; last phase ${f.phase}`);
console.log(`${failed.length} of ${starts} starts failed`);
