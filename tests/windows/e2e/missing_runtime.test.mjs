// The real vessamo.exe under Wine, which has no WebView2 runtime: the program must stop
// with the fatal message in a message box that says what to install, and end with the
// fatal status once the box is closed. Never a crash, never an empty window.
// Run by scripts/wine-test.sh (a throwaway prefix, a private X session).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const build = process.env.VESSAMO_WINDOWS_BUILD;
const kFatalExitStatus = 101;

function xdotool(...args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

async function waitFor(what, seconds, probe) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${seconds} s`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Starts the program, waits for its box, closes it with the keyboard as a person would,
// and answers the exit status, the standard error and what was on screen.
async function runUntilBoxClosed(exe) {
  const child = spawn("wine", [exe], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  try {
    const box = await waitFor("the message box", 60, () =>
      xdotool("search", "--onlyvisible", "--name", "^Vessamo$").split("\n")[0],
    );
    const visible = xdotool("search", "--onlyvisible", "--name", "Vessamo").split("\n").filter(Boolean);
    const geometry = xdotool("getwindowgeometry", box);
    xdotool("windowactivate", "--sync", box);
    xdotool("key", "--window", box, "Return");
    const status = await Promise.race([
      exited,
      new Promise((resolve) => setTimeout(() => resolve("still running"), 30000)),
    ]);
    return { status, stderr, visible, geometry };
  } finally {
    if (child.exitCode === null) child.kill();
  }
}

const cases = [
  {
    name: "without the WebView2 runtime",
    prepare: () => path.join(build, "vessamo.exe"),
    error: /Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed/,
  },
  {
    name: "without the WebView2 loader beside the program",
    prepare: (folder) => {
      const exe = path.join(folder, "vessamo.exe");
      copyFileSync(path.join(build, "vessamo.exe"), exe);
      return exe;
    },
    error: /Failed to setup app: the WebView2 loader .*WebView2Loader\.dll cannot be loaded/,
  },
];

for (const c of cases) {
  test(`a fatal message box ${c.name}, then the fatal status`, { timeout: 120000 }, async () => {
    assert.ok(build, "VESSAMO_WINDOWS_BUILD names the Windows build folder");
    const folder = mkdtempSync(path.join(tmpdir(), "vessamo-exe-"));
    try {
      const { status, stderr, visible } = await runUntilBoxClosed(c.prepare(folder));
      assert.equal(status, kFatalExitStatus, stderr);
      // The box's text, as the program also writes it to standard error.
      assert.match(stderr, c.error);
      assert.match(stderr, /需要 Microsoft Edge WebView2 运行时/);
      assert.match(stderr, /https:\/\/developer\.microsoft\.com\/microsoft-edge\/webview2\//);
      // Only the box was on screen: no empty main window behind it.
      assert.equal(visible.length, 1, `visible windows named Vessamo: ${visible.join(", ")}`);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}
