// Start at log-on through the dashboard's button and the XDG autostart entry.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { before, describe, test } from "node:test";

import { hostBinary, hostSession } from "./support.mjs";

describe("start at log-on", () => {
  const host = hostSession("autostart");
  let profile;
  let session;
  before(() => ({ profile, session } = host));

  test("启用开机启动 writes the entry and reads back as enabled", async () => {
    await session.click("启用开机启动");
    await session.waitForText("开机启动已启用。");
    const entry = readFileSync(profile.autostartEntry, "utf8");
    assert.match(entry, /^\[Desktop Entry\]\n/);
    assert.ok(entry.includes(`\nExec="${hostBinary}"\n`), entry);
    assert.ok(entry.includes("\nName=Vessamo\n"));

    await session.reload();
    await session.waitForText("关闭开机启动");
  });

  test("关闭开机启动 deletes the entry", async () => {
    await session.click("关闭开机启动");
    await session.waitForText("开机启动已关闭。");
    assert.equal(existsSync(profile.autostartEntry), false);
    await session.waitForText("启用开机启动");
  });

  test("an entry switched off by the desktop reads as off, and enabling switches it on", async () => {
    mkdirSync(dirname(profile.autostartEntry), { recursive: true });
    writeFileSync(profile.autostartEntry, `[Desktop Entry]\nType=Application\nExec="${hostBinary}"\nHidden=true\n`);
    await session.reload();
    await session.waitForText("启用开机启动");
    assert.deepEqual(await session.invoke("plugin:autostart|is_enabled"), { ok: true, value: false });

    await session.click("启用开机启动");
    await session.waitForText("开机启动已启用。");
    assert.equal(readFileSync(profile.autostartEntry, "utf8").includes("Hidden"), false);
  });

  test("disabling when the entry is already gone reports that it is unavailable", async () => {
    await session.waitForText("关闭开机启动");
    rmSync(profile.autostartEntry);
    await session.click("关闭开机启动");
    await session.waitForText("请在桌面安装版中设置开机启动。");
  });
});
