// Shared pieces of the Win32 backend's end-to-end tests. They run inside a private
// X session (scripts/xsession-run.sh) with a Wine session already started in a
// throwaway prefix (tests/windows/run.sh), and drive the test harness
// (tests/windows/harness) through Wine's X11 windows with xdotool.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { createInterface } from "node:readline";

// The harness as tests/windows/run.sh finds it, else in the MinGW build the Windows
// test script names (VESSAMO_WINDOWS_BUILD, e.g. build/windows).
export const harnessBinary =
  process.env.VESSAMO_WIN_TEST_HARNESS ??
  (process.env.VESSAMO_WINDOWS_BUILD &&
    join(process.env.VESSAMO_WINDOWS_BUILD, "tests-windows/vessamo-win-test-harness.exe"));
if (!harnessBinary) throw new Error("no test harness: run tests/windows/run.sh BUILD_DIR");

// Waiting and the X tools are the same as in the Linux host's tests.
export { sleep, waitUntil, x, xTry } from "../../host/e2e/support.mjs";
import { sleep, waitUntil, x, xTry } from "../../host/e2e/support.mjs";

/**
 * Every window of the display as `xwininfo -tree` lists it: id, name, class,
 * size, absolute position, depth below the root and the id of its parent.
 */
export function windowTree() {
  const lines = x("xwininfo", "-root", "-tree").split("\n");
  const windows = [];
  const stack = [];
  const pattern =
    /^(\s*)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)/;
  for (const line of lines) {
    const m = pattern.exec(line);
    if (!m) continue;
    const depth = m[1].length;
    while (stack.length && stack[stack.length - 1].indent >= depth) stack.pop();
    const classes = m[4].match(/"([^"]*)"/g)?.map((c) => c.slice(1, -1)) ?? [];
    const window = {
      id: m[2],
      name: m[3] ?? "",
      class: classes[1] ?? "",
      width: Number(m[5]),
      height: Number(m[6]),
      x: Number(m[7]),
      y: Number(m[8]),
      parent: stack.length ? stack[stack.length - 1].id : "root",
      ancestors: stack.map((s) => s.id),
    };
    windows.push(window);
    stack.push({ indent: depth, id: window.id });
  }
  return windows;
}

export function isViewable(id) {
  return xTry("xwininfo", "-id", id).includes("Map State: IsViewable");
}

/** The icons Wine's shell has docked in the session's system tray (trayer's panel). */
export function trayIcons() {
  const tree = windowTree();
  const panel = tree.find((w) => w.name === "panel" && w.class === "trayer");
  if (!panel) throw new Error("no system tray in this session");
  return tree.filter(
    (w) => w.ancestors.includes(panel.id) && w.class === "explorer.exe" && isViewable(w.id),
  );
}

export function activeWindowName() {
  return xTry("xdotool", "getactivewindow", "getwindowname");
}

export function clickAt(px, py, button) {
  x("xdotool", "mousemove", "--sync", String(px), String(py));
  x("xdotool", "click", String(button));
}

/**
 * Starts the harness under Wine. `lines` collects what it prints; `waitFor(text)`
 * waits for a line; `exited` settles with its exit status.
 */
export function startHarness(args, { binary = harnessBinary } = {}) {
  const child = spawn("wine", [binary, ...args], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, WINEDEBUG: "-all" },
  });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    for (const w of [...waiters]) {
      if (w.match(line)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  });
  const exited = once(child, "exit").then(([code, signal]) => (signal ? signal : code));
  return {
    child,
    lines,
    exited,
    // Generous: the first Wine program of a fresh prefix takes seconds to come up.
    waitFor(match, timeout = 60000) {
      const test = typeof match === "string" ? (l) => l === match : (l) => match.test(l);
      const seen = lines.find(test);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`harness never printed ${match}; printed: ${lines.join(" | ")}`)), timeout);
        waiters.push({ match: test, resolve: (l) => (clearTimeout(timer), resolve(l)) });
      });
    },
    send(line) {
      child.stdin.write(line + "\n");
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
      await exited;
      clearTimeout(timer);
    },
  };
}
