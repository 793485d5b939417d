// The host's states the benchmarks measure, as seeds of the dashboard's local store
// written into a fresh profile before the host starts.
import { startDriver } from "../tests/host/e2e/support.mjs";

const minute = 60 * 1000;
const playing = (lowMotion) => (now) => ({
  // 65 minutes without standing: the decision asks to stand up and the routine plays.
  vessamo_sensing_v1: JSON.stringify({
    sessionStartedAt: now - 65 * minute,
    lastInputAt: now,
    lastBreakAt: now - 65 * minute,
    lastStandAt: now - 65 * minute,
    manualWorkState: "active_working",
  }),
  vessamo_low_motion_enabled: String(lowMotion),
});

export const seeds = {
  // Reminders paused for the day: the player stays stopped.
  stopped: (now) => ({
    vessamo_reminder_pause_until: String(now + 24 * 60 * minute),
    vessamo_low_motion_enabled: "false",
  }),
  // The same, with the coach held still: tells the paused animation's share.
  "stopped-low-motion": (now) => ({
    vessamo_reminder_pause_until: String(now + 24 * 60 * minute),
    vessamo_low_motion_enabled: "true",
  }),
  // Low motion on: the stand routine plays, only the countdown moves.
  ticking: playing(true),
  // Ten minutes since the last break: the light prompt plays focus-reset, every
  // action of which has a motion, so the coach moves for its whole 110 s.
  animating: (now) => ({
    vessamo_sensing_v1: JSON.stringify({
      sessionStartedAt: now - 10 * minute,
      lastInputAt: now,
      lastBreakAt: now - 10 * minute,
      lastStandAt: now - 10 * minute,
      manualWorkState: "active_working",
    }),
    vessamo_low_motion_enabled: "false",
  }),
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
