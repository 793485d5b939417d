// The sensing probe under Wine with a real X display: idle time grows without input
// and drops after xdotool input over the Wine window; the foreground window's
// executable name (with its case), category and UTF-16 title length.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { activeWindowName, harnessBinary, sleep, startHarness, waitUntil, x } from "./support.mjs";

async function snapshot(harness) {
  const before = harness.lines.length;
  harness.send("snapshot");
  const line = await waitUntil("a snapshot", () =>
    harness.lines.slice(before).find((l) => l.startsWith("{")),
  );
  return JSON.parse(line);
}

describe("native sensing snapshot under Wine", () => {
  let folder;
  let harness;

  before(async () => {
    // A program named like a meeting client, in a folder with a Chinese name.
    folder = mkdtempSync(join(tmpdir(), "vessamo-win-sensing-"));
    mkdirSync(join(folder, "会议 工具"));
    copyFileSync(harnessBinary, join(folder, "会议 工具", "Zoom.EXE"));
    harness = startHarness(["sense", "会议 Zoom"], { binary: join(folder, "会议 工具", "Zoom.EXE") });
    await harness.waitFor("ready");
    await waitUntil("the Wine window in front", () => activeWindowName() === "会议 Zoom");
  });
  after(async () => {
    await harness?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test("the foreground Wine window: name as the system reports it, category, title length", async () => {
    const s = await snapshot(harness);
    assert.deepEqual(Object.keys(s), ["adapter", "os", "arch", "idleMs", "activeWindow", "processId"]);
    assert.equal(s.adapter, "desktop");
    assert.equal(s.os, "windows");
    assert.equal(s.arch, "x86_64");
    assert.deepEqual(s.activeWindow, { appName: "Zoom.EXE", category: "meeting", titleLength: 7 });
    assert.ok(Number.isInteger(s.processId) && s.processId > 0);
  });

  test("idle time grows without input and drops after input over the window", async () => {
    const id = x("xdotool", "search", "--name", "^会议 Zoom$").split("\n")[0];
    // A first input, so the count starts from a real event (Wine reads 0 before any).
    x("xdotool", "mousemove", "--window", id, "40", "40");
    await sleep(300);
    const first = await snapshot(harness);
    await sleep(2000);
    const later = await snapshot(harness);
    assert.ok(later.idleMs >= first.idleMs + 1500, `idle ${first.idleMs} then ${later.idleMs}`);

    x("xdotool", "mousemove", "--window", id, "120", "90");
    x("xdotool", "key", "--window", id, "shift");
    const after = await snapshot(harness);
    assert.ok(after.idleMs < 1000, `idle after input: ${after.idleMs}`);
    assert.ok(after.idleMs < later.idleMs);
  });
});
