import type { ReleaseInfo } from "./records";

export const defaultInstallerPath = "/downloads/vessamo-windows-0.1.0-setup.exe";

/** Halves round up, as the card's sizes are written. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** KB below one MiB, else MB with one decimal; there is no GB step. */
export function formatSize(bytes: number): string {
  if (bytes < 1024 * 1024) return `${roundHalfUp(bytes / 1024)} KB`;
  return `${(roundHalfUp((bytes / (1024 * 1024)) * 10) / 10).toFixed(1)} MB`;
}

/** The record's path whenever it has one (an empty text counts), else the default installer. */
export function downloadTarget(release: ReleaseInfo | null): string {
  const path = release?.path;
  return path === undefined || path === null ? defaultInstallerPath : path;
}

export function releaseMetaLine(release: ReleaseInfo): { versionLine: string; digest: string } {
  return {
    versionLine: `v${release.version ?? ""} · ${formatSize(Number(release.bytes ?? 0))}`,
    digest: `sha256 ${String(release.sha256 ?? "").slice(0, 12)}`,
  };
}
