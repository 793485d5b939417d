// The download card against the real service serving the release folder: what the
// card shows comes from the record, and the download delivers the installer's bytes.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "../support/fixtures";
import { formatSize } from "../../../ui/service/release";
import { releaseDir } from "./playwright.config";

const root = fileURLToPath(new URL("../../..", import.meta.url));
const folder = join(root, releaseDir);
const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

interface Entry {
  version: string;
  path: string;
  bytes: number;
  sha256: string;
}

test("the card shows the published release and the download is the installer, byte for byte", async ({ page, request }) => {
  const record = JSON.parse(readFileSync(join(folder, "latest.json"), "utf8")) as Entry & { linux: Entry };
  const onDisk = readFileSync(join(folder, record.path.replace(/^\/downloads\//, "")));
  // The record stands for the file it names.
  expect(record.bytes).toBe(onDisk.length);
  expect(record.sha256).toBe(sha256(onDisk));
  expect(await (await request.get("/downloads/latest.json")).json()).toEqual(record);

  await page.goto("/");
  const meta = page.getByLabel("Desktop release metadata");
  await expect(meta.locator("span")).toHaveText(`v${record.version} · ${formatSize(record.bytes)}`);
  await expect(meta.locator("code")).toHaveText(`sha256 ${record.sha256.slice(0, 12)}`);
  const link = page.locator(".download-button");
  await expect(link).toHaveAttribute("href", record.path);

  const started = page.waitForEvent("download");
  await link.click();
  const download = await started;
  expect(download.suggestedFilename()).toBe(record.path.split("/").pop());
  const saved = readFileSync((await download.path())!);
  expect(saved.length).toBe(record.bytes);
  expect(sha256(saved)).toBe(record.sha256);
});

test("the Debian package named by the record downloads with its size and digest", async ({ request }) => {
  const record = JSON.parse(readFileSync(join(folder, "latest.json"), "utf8")) as { linux: Entry };
  const answer = await request.get(record.linux.path);
  expect(answer.status()).toBe(200);
  const body = await answer.body();
  expect(body.length).toBe(record.linux.bytes);
  expect(sha256(body)).toBe(record.linux.sha256);
});
