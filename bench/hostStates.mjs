// The host's states the benchmarks measure, as seeds of the dashboard's local store
// written into a fresh profile before the host starts.
import { startDriver } from "../tests/host/e2e/support.mjs";

const minute = 60 * 1000;
/** At the desk without a break or standing for `minutes`, the coach moving or held. */
const sitting = (minutes, lowMotion) => (now) => ({
  vessamo_sensing_v1: JSON.stringify({
    sessionStartedAt: now - minutes * minute,
    lastInputAt: now,
    lastBreakAt: now - minutes * minute,
    lastStandAt: now - minutes * minute,
    manualWorkState: "active_working",
  }),
  vessamo_low_motion_enabled: String(lowMotion),
});
/** Reminders paused for the day: the player stays stopped. */
const paused = (lowMotion) => (now) => ({
  vessamo_reminder_pause_until: String(now + 24 * 60 * minute),
  vessamo_low_motion_enabled: String(lowMotion),
});

export const seeds = {
  stopped: paused(false),
  // The same, with the coach held still: tells the paused animation's share.
  "stopped-low-motion": paused(true),
  // 65 minutes without standing and low motion on: the stand routine plays, only the
  // countdown moves.
  ticking: sitting(65, true),
  // Ten minutes since the last break: the light prompt plays focus-reset, every
  // action of which has a motion, so the coach moves for its whole 110 s.
  animating: sitting(10, false),
};

/** Writes one state's seed into the local store of `profile`, through the host itself. */
export async function seedProfile(profile, seed) {
  const driver = await startDriver(profile);
  try {
    const session = await driver.newSession();
    await session.execute((items) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    }, seed(Date.now()));
    await session.quit();
  } finally {
    await driver.stop();
  }
}
