import { describe, expect, it } from "vitest";
import { pageIsInsideHost } from "../host/hostWindow";
import { defaultInstallerPath, downloadHref, downloadTarget, formatSize, releaseMetaLine } from "./release";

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

describe("the download link's address in each edition", () => {
  const site = "https://vessamo.example";
  const installer = "/downloads/vessamo-windows-0.1.0-setup.exe";
  it.each([
    ["the website keeps the path relative to the site", false, installer, installer],
    ["the desktop host resolves it against the site", true, installer, `${site}${installer}`],
    ["a record's own path, in the host", true, "/downloads/v2.exe", `${site}/downloads/v2.exe`],
    ["an empty path, in the host, is the site itself", true, "", `${site}/`],
    ["an empty path, on the website, stays empty", false, "", ""],
    ["an absolute web address stays as it is", true, "https://cdn.example/x.exe", "https://cdn.example/x.exe"],
    ["a record pointing into the private origin", true, "vessamo://localhost/x.exe", `${site}${installer}`],
    ["a record with a script address, in the host", true, "javascript:alert(1)", `${site}${installer}`],
    ["a record with a script address, on the website", false, "javascript:alert(1)", installer],
  ])("%s", (_what, insideHost, target, href) => {
    expect(downloadHref(target, insideHost, site)).toBe(href);
  });

  it.each([
    ["a page with the host's bridge", { __VESSAMO_HOST__: { invoke() {} } }, true],
    ["a page without it", {}, false],
    ["a bridge set to null", { __VESSAMO_HOST__: null }, false],
  ])("%s is inside the host: %s", (_what, win, inside) => {
    expect(pageIsInsideHost(win)).toBe(inside);
  });
});
