// The native sensing snapshot on X11: idle time from the XScreenSaver extension,
// the foreground application from the window manager's properties.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { activeWindow, hostSession, sleep, startProbeWindow, waitUntil, windowOfPid, x } from "./support.mjs";

describe("native sensing snapshot", () => {
  const host = hostSession("sensing");
  let session;
  let programs;

  const snapshot = async () => {
    const answer = await session.invoke("get_native_sensing_snapshot");
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  };

  before(() => {
    session = host.session;
    programs = mkdtempSync(join(tmpdir(), "vessamo-programs-"));
  });
  after(() => rmSync(programs, { recursive: true, force: true }));

  test("answers every member in order, for the real platform", async () => {
    const value = await snapshot();
    // The key order as the page sees it (WebDriver's own transport does not keep it).
    const keys = await session.executeAsync(async () => Object.keys(await window.__VESSAMO_HOST__.invoke("get_native_sensing_snapshot")));
    assert.deepEqual(keys.value, ["adapter", "os", "arch", "idleMs", "activeWindow", "processId"]);
    assert.equal(value.adapter, "desktop");
    assert.equal(value.os, "linux");
    assert.equal(value.arch, x("uname", "-m"));
    assert.equal(typeof value.idleMs, "number");
  });

  test("idle time grows without input and drops after a real pointer move", async () => {
    x("xdotool", "mousemove", "300", "300");
    await sleep(1500);
    const first = (await snapshot()).idleMs;
    await sleep(1000);
    const second = (await snapshot()).idleMs;
    assert.ok(first >= 1000, `idle ${first} ms after 1.5 s without input`);
    assert.ok(second >= first + 800, `idle grew from ${first} to ${second}`);

    x("xdotool", "mousemove", "320", "340");
    const afterMove = (await snapshot()).idleMs;
    assert.ok(afterMove < 500, `idle ${afterMove} ms right after a pointer move`);
  });

  test("the host's own window gives its own executable and process id", async () => {
    const value = await snapshot();
    const id = windowOfPid(value.processId);
    assert.ok(id, "the host's window belongs to the reported process id");
    x("xdotool", "windowactivate", "--sync", id);
    await waitUntil("the host's window in front", () => activeWindow() === Number(id));
    const own = await snapshot();
    assert.deepEqual(own.activeWindow, { appName: "vessamo", category: "other", titleLength: "Vessamo".length });
  });

  const cases = [
    // A JavaScript string's length is its count of UTF-16 code units: "会议 😀 Q" is 7.
    { name: "zoom", title: "Zoom 会议", category: "meeting" },
    { name: "firefox-esr", title: "新标签页 — Mozilla Firefox 😀", category: "browser" },
    { name: "QQ.EXE", title: "QQ", category: "communication" },
    { name: "idea64.exe", title: "", category: "development" },
    { name: "Terminal", title: "会议 😀 Q", category: "other" },
  ];
  for (const c of cases) {
    test(`a window of ${c.name} in front reads as ${c.category}`, async () => {
      const probe = await startProbeWindow(programs, c.name, c.title);
      try {
        x("xdotool", "windowactivate", "--sync", probe.id);
        await waitUntil(`${c.name} in front`, () => activeWindow() === Number(probe.id));
        const value = await snapshot();
        assert.deepEqual(value.activeWindow, { appName: c.name, category: c.category, titleLength: c.title.length });
        assert.notEqual(value.processId, probe.pid, "processId stays the host's own");
      } finally {
        await probe.stop();
      }
    });
  }

  // The window in front is watched through its events, not asked on every call: a
  // snapshot taken right after a change must already see it.
  test("a change to the window in front shows in the very next snapshot", async () => {
    const probe = await startProbeWindow(programs, "zoom", "会议");
    let closed = false;
    try {
      x("xdotool", "windowactivate", "--sync", probe.id);
      await waitUntil("zoom in front", () => activeWindow() === Number(probe.id));
      assert.deepEqual((await snapshot()).activeWindow, { appName: "zoom", category: "meeting", titleLength: 2 });

      x("xprop", "-id", probe.id, "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", "会议 — 第二场 😀");
      assert.deepEqual((await snapshot()).activeWindow, { appName: "zoom", category: "meeting", titleLength: 11 });

      x("xprop", "-id", probe.id, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", "4194000");
      assert.equal((await snapshot()).activeWindow, null, "a process that does not exist");

      await probe.stop();
      closed = true;
      await waitUntil("another window in front", () => activeWindow() !== Number(probe.id));
      const after = (await snapshot()).activeWindow;
      assert.notEqual(after?.appName, "zoom", "the closed window is not reported");
    } finally {
      if (!closed) await probe.stop();
    }
  });

  test("a window whose process cannot be found gives no active window", async () => {
    // One window names a process that does not exist, the other names none.
    for (const announced of ["4194000", "none"]) {
      const probe = await startProbeWindow(programs, "zoom", `pid ${announced}`, announced);
      try {
        x("xdotool", "windowactivate", "--sync", probe.id);
        await waitUntil("the probe in front", () => activeWindow() === Number(probe.id));
        const value = await snapshot();
        assert.equal(value.activeWindow, null, `_NET_WM_PID ${announced}`);
        assert.equal(typeof value.idleMs, "number");
      } finally {
        await probe.stop();
      }
    }
  });
});
