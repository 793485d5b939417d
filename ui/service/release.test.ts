import { describe, expect, it } from "vitest";
import { defaultInstallerPath, downloadTarget, formatSize, releaseMetaLine } from "./release";

describe("formatSize", () => {
  it.each([
    [0, "0 KB"],
    [512, "1 KB"],
    [511, "0 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [87_654_321, "83.6 MB"],
    [5_368_709_120, "5120.0 MB"],
    // 1.05 MiB sits exactly on a half: it rounds up.
    [1_101_004.8, "1.1 MB"],
  ])("%d bytes -> %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("the release card's data", () => {
  const digest = "a".repeat(12) + "b".repeat(52);

  it("shows version, size and the first 12 digest characters", () => {
    expect(releaseMetaLine({ version: "0.1.0", bytes: 87_654_321, sha256: digest, path: "/d/x.exe" })).toEqual({
      versionLine: "v0.1.0 · 83.6 MB",
      digest: "sha256 aaaaaaaaaaaa",
    });
    expect(releaseMetaLine({ version: "0.1.0", bytes: 1, sha256: "abc" })?.digest).toBe("sha256 abc");
  });

  it.each([
    ["no record", null],
    ["no version", { bytes: 1, sha256: "x" }],
    ["bytes as text", { version: "1", bytes: "1", sha256: "x" }],
    ["no digest", { version: "1", bytes: 1 }],
  ])("shows no metadata line for %s", (_label, record) => {
    expect(releaseMetaLine(record as never)).toBeNull();
  });

  it.each([
    [null, defaultInstallerPath],
    [{ version: "1" }, defaultInstallerPath],
    [{ path: null }, defaultInstallerPath],
    [{ path: "" }, ""],
    [{ path: "/downloads/v2.exe" }, "/downloads/v2.exe"],
  ])("links %j to %j", (record, target) => {
    expect(downloadTarget(record)).toBe(target);
  });
});
