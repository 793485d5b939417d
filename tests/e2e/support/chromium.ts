// How every browser test and benchmark starts Debian's Chromium: offline-friendly
// flags, so the machine's closed network is never knocked on. Playwright adds
// --headless and a fresh, empty --user-data-dir per launch.

export const chromiumExecutable = process.env.VESSAMO_CHROMIUM ?? "/usr/bin/chromium";

export const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
