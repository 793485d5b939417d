// Shared pieces of the host's end-to-end tests. They run inside
// scripts/xsession-run.sh (Xvfb + openbox + trayer + dunst on a private session
// bus) against the real host executable. The page is driven through WebKit's own
// WebDriver (WebKitWebDriver), which the host accepts only when
// VESSAMO_TEST_AUTOMATION=1 is in its environment.
import { execFile as execFileCb, execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { promisify } from "node:util";

import { readStat } from "../../../bench/processes.mjs";

const execFile = promisify(execFileCb);

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const buildDir = process.env.VESSAMO_HOST_BUILD_DIR ?? join(repo, "build/host");
export const hostBinary = join(buildDir, "vessamo");
export const probeWindowBinary = join(buildDir, "tests/vessamo-probe-window");
export const artifacts = join(repo, "test-artifacts/host");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitUntil(what, check, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

/** Runs an X11 tool of the session and answers its output. */
/** What the session's notification daemon has recorded from Vessamo: [app, summary, body] each. */
export function receivedNotifications() {
  return readFileSync(process.env.VESSAMO_NOTIFICATION_LOG, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => line.split("\t"))
    .filter(([app]) => app === "Vessamo");
}

export function x(tool, ...args) {
  return execFileSync(tool, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();
}

export function xTry(tool, ...args) {
  try {
    return x(tool, ...args);
  } catch {
    return "";
  }
}

/** Visible normal windows titled exactly "Vessamo" (not the tray icon), with their process ids. */
export function hostWindows() {
  const ids = xTry("xdotool", "search", "--onlyvisible", "--name", "^Vessamo$").split("\n").filter(Boolean);
  return ids
    .filter((id) => xTry("xprop", "-id", id, "_NET_WM_WINDOW_TYPE").includes("_NET_WM_WINDOW_TYPE_NORMAL"))
    .map((id) => ({ id, pid: Number(xTry("xdotool", "getwindowpid", id)) }));
}

/** The tray icon of a host process: its small window embedded in the system tray. */
export function trayIconOfPid(pid) {
  const ids = xTry("xdotool", "search", "--onlyvisible", "--pid", String(pid)).split("\n").filter(Boolean);
  return ids.find((id) => {
    if (xTry("xprop", "-id", id, "_NET_WM_WINDOW_TYPE").includes("(ATOM)")) return false;
    const g = geometry(id);
    return g.width <= 64 && g.height <= 64;
  });
}

export function windowOfPid(pid) {
  return hostWindows().find((w) => w.pid === pid)?.id;
}

/** A pop-up menu window of a process that is on screen, if any. */
export function popupMenuOfPid(pid) {
  const ids = xTry("xdotool", "search", "--onlyvisible", "--pid", String(pid)).split("\n").filter(Boolean);
  return ids.find((id) => xTry("xprop", "-id", id, "_NET_WM_WINDOW_TYPE").includes("_NET_WM_WINDOW_TYPE_POPUP_MENU"));
}

/** Moves the pointer onto the middle of a window (or a point inside it) and clicks. */
export function clickWindow(id, button = 1, { fx = 0.5, fy = 0.5, repeat = 1 } = {}) {
  const g = geometry(id);
  const px = Math.round(g.x + g.width * fx);
  const py = Math.round(g.y + g.height * fy);
  x("xdotool", "mousemove", "--sync", String(px), String(py));
  x("xdotool", "click", "--repeat", String(repeat), "--delay", "80", String(button));
}

/** Inner size and absolute position of a window. */
export function geometry(id) {
  const info = x("xwininfo", "-id", String(id));
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), width: read("Width"), height: read("Height") };
}

export function activeWindow() {
  const line = xTry("xprop", "-root", "_NET_ACTIVE_WINDOW");
  const match = /window id # (0x[0-9a-f]+)/.exec(line);
  return match ? Number.parseInt(match[1], 16) : 0;
}

/** Presses Alt+F4 on a window, as a user closing it through the window manager. */
export function closeWindow(id) {
  x("xdotool", "windowactivate", "--sync", String(id));
  x("xdotool", "key", "--clearmodifiers", "alt+F4");
}

/**
 * A fresh user for one test: home, data, cache and configuration folders, and a
 * stand-in "user's browser" that records the addresses handed to it.
 */
export function makeProfile(name) {
  const root = mkdtempSync(join(tmpdir(), `vessamo-e2e-${name}-`));
  const env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  const opened = join(root, "opened-urls.log");
  const openedEnvironment = join(root, "opened-environment.log");
  const browser = join(root, "record-url.sh");
  writeFileSync(browser, `#!/bin/sh\nenv -0 > '${openedEnvironment}'\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(browser, 0o755);
  mkdirSync(join(env.XDG_DATA_HOME, "applications"), { recursive: true });
  writeFileSync(
    join(env.XDG_DATA_HOME, "applications", "vessamo-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nNoDisplay=true\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n",
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=vessamo-test-browser.desktop\n" +
      "x-scheme-handler/https=vessamo-test-browser.desktop\nx-scheme-handler/mailto=vessamo-test-browser.desktop\n",
  );
  return {
    root,
    env,
    autostartEntry: join(env.XDG_CONFIG_HOME, "autostart", "Vessamo.desktop"),
    openedUrls: () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []),
    /** The environment the user's browser was started with, the last time the host opened one. */
    openedEnvironment: () => environmentFrom(readFileSync(openedEnvironment, "utf8")),
    // The web and network processes may still be writing as the host ends.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }),
  };
}

/** Starts the host as a user would: no automation, and normally no arguments. */
export function startHost(profile, extraEnv = {}, args = []) {
  const child = spawn(hostBinary, args, {
    env: { ...process.env, ...profile.env, ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = once(child, "exit").then(([code, signal]) => ({ code, signal }));
  return {
    pid: child.pid,
    exited,
    output: () => output,
    async waitForWindow() {
      // A host that ends before its window shows says so at once, with what it printed.
      const printed = () => `; the host printed: ${output.slice(-2000) || "nothing"}`;
      const ended = () => child.exitCode !== null || child.signalCode !== null;
      const window = await waitUntil("the host's window", () => ended() || windowOfPid(child.pid), {
        timeout: 20000,
      }).catch((error) => {
        throw new Error(error.message + printed());
      });
      if (window === true) {
        throw new Error(`the host ended (status ${child.exitCode}, signal ${child.signalCode}) before its window showed${printed()}`);
      }
      return window;
    },
    async stop() {
      const helpers = childrenOf(child.pid);
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const status = await exited;
      // WebKit's web and network processes end a moment after the host and may write
      // into the profile until then: a profile removed before that is not removed whole.
      await waitUntil("the host's web and network processes to end", () => !helpers.some(stillRunning), {
        timeout: 10000,
        interval: 50,
      });
      return status;
    },
  };
}

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

/** One WebKitWebDriver and the host it starts, sharing the profile's folders. */
export async function startDriver(profile) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...profile.env, VESSAMO_TEST_AUTOMATION: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  await waitUntil("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok);
  const driver = {
    base,
    log: () => log,
    /** `binary` stands in for the host, e.g. a wrapper that records its exit status. */
    async newSession(binary = hostBinary) {
      const body = await call(base, "POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
      });
      const session = new Session(base, body.sessionId);
      await session.waitForLoad();
      return session;
    },
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      if (child.exitCode === null && child.signalCode === null) await once(child, "exit");
    },
  };
  return driver;
}

/**
 * For a describe block: a fresh profile, a WebKitWebDriver and a session on the
 * host it starts, set up before the block's tests and ended after them.
 */
export function hostSession(name) {
  const fixture = {};
  before(async () => {
    fixture.profile = makeProfile(name);
    fixture.driver = await startDriver(fixture.profile);
    fixture.session = await fixture.driver.newSession();
  });
  after(async () => {
    await fixture.session?.quit();
    await fixture.driver?.stop();
    fixture.profile?.remove();
  });
  return fixture;
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) {
    throw new Error(`WebDriver ${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  }
  return json.value;
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `fn` in the page with `args`; answers its (JSON) result. */
  execute(fn, ...args) {
    return this.cmd("POST", "/execute/sync", { script: `return (${fn}).apply(null, arguments);`, args });
  }

  /** Runs an async `fn` in the page; answers {ok, value} or {ok: false, error}. */
  executeAsync(fn, ...args) {
    const script =
      "const done = arguments[arguments.length - 1];" +
      `Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))` +
      ".then((value) => done({ ok: true, value: value === undefined ? null : value })," +
      " (error) => done({ ok: false, error: String((error && error.message) || error) }));";
    return this.cmd("POST", "/execute/async", { script, args });
  }

  /** The bridge as the interface calls it. */
  invoke(command, args = {}) {
    return this.executeAsync((c, a) => window.__VESSAMO_HOST__.invoke(c, a), command, args);
  }

  async hostPid() {
    const answer = await this.invoke("get_native_sensing_snapshot");
    if (!answer.ok) throw new Error(answer.error);
    return answer.value.processId;
  }

  url() {
    return this.cmd("GET", "/url");
  }

  async waitForLoad() {
    await waitUntil("the document to load", async () => (await this.execute(() => document.readyState)) === "complete");
  }

  async reload() {
    await this.cmd("POST", "/refresh", {});
    await this.waitForLoad();
  }

  async waitForText(text, timeout = 15000) {
    return waitUntil(`"${text}" on the page`, () => this.execute((t) => document.body.innerText.includes(t), text), {
      timeout,
    });
  }

  /** The first button whose text contains `text`. */
  async button(text) {
    const found = await this.cmd("POST", "/element", {
      using: "xpath",
      value: `//button[contains(normalize-space(.), ${JSON.stringify(text)})]`,
    });
    return found[ELEMENT];
  }

  async click(text) {
    const element = await waitUntil(`a button "${text}"`, () => this.button(text));
    await this.cmd("POST", `/element/${element}/click`, {});
  }

  async screenshot(name) {
    const png = Buffer.from(await this.cmd("GET", "/screenshot"), "base64");
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, name);
    writeFileSync(file, png);
    return file;
  }

  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  async quit() {
    try {
      await this.cmd("DELETE", "");
    } catch {
      // The host may already be gone.
    }
  }
}

/**
 * Starts the probe window under `name` (copied so that its executable carries that
 * name). `announcedPid` replaces its own process id in _NET_WM_PID ("none": unset).
 */
export async function startProbeWindow(dir, name, title, announcedPid) {
  const path = join(dir, name);
  x("cp", probeWindowBinary, path);
  const args = announcedPid === undefined ? [title] : [title, announcedPid];
  const child = spawn(path, args, { stdio: ["ignore", "pipe", "inherit"] });
  const [line] = await once(child.stdout, "data");
  const id = String(line).trim();
  await waitUntil(`the ${name} window to map`, () => xTry("xwininfo", "-id", id).includes("IsViewable"));
  return {
    id,
    pid: child.pid,
    path,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await once(child, "exit");
      }
    },
  };
}

/**
 * A headless Wayland compositor (weston) with XWayland, private to the caller: its
 * own runtime folder and socket name; XWayland takes the first free X display.
 * `env` is what a client of that session sees.
 */
/**
 * A weston compositor with XWayland. `headless` has no input devices at all;
 * `nested` draws into a window of the session's X server, whose pointer and
 * keyboard it passes on, so a click made there reaches Wayland and XWayland
 * clients as real input.
 */
export async function startWeston({ nested = false } = {}) {
  const runtime = mkdtempSync(join(tmpdir(), "vessamo-weston-"));
  chmodSync(runtime, 0o700);
  const socket = `vessamo-wayland-${process.pid}-${nested ? "nested" : "headless"}`;
  const log = join(runtime, "weston.log");
  const backend = nested
    ? ["--backend=x11-backend.so", "--use-pixman", "--width=1100", "--height=760"]
    : ["--backend=headless-backend.so", "--width=1600", "--height=1000"];
  const child = spawn(
    "weston",
    [...backend, "--xwayland", `--socket=${socket}`, "--idle-time=0", `--log=${log}`],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: "ignore" },
  );
  const exited = once(child, "exit");
  const readLog = () => (existsSync(log) ? readFileSync(log, "utf8") : "");
  const display = await waitUntil("weston's XWayland display", () => {
    if (child.exitCode !== null) throw new Error(`weston ended: ${readLog()}`);
    return /xserver listening on display (:\d+)/.exec(readLog())?.[1];
  });
  return {
    display,
    env: { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket, DISPLAY: display },
    log: readLog,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

/**
 * Ten minutes since the last break: the light prompt plays focus-reset, every action
 * of which moves the coach. Seeds the session's page, reloads it and waits until the
 * coach moves.
 */
export async function playMovingRoutine(session) {
  const minute = 60 * 1000;
  await session.execute(
    (now, minuteMs) => {
      localStorage.clear();
      localStorage.setItem(
        "vessamo_sensing_v1",
        JSON.stringify({
          sessionStartedAt: now - 10 * minuteMs,
          lastInputAt: now,
          lastBreakAt: now - 10 * minuteMs,
          lastStandAt: now - 10 * minuteMs,
          manualWorkState: "active_working",
        }),
      );
      localStorage.setItem("vessamo_low_motion_enabled", "false");
    },
    Date.now(),
    minute,
  );
  await session.reload();
  await waitUntil("the coach to move", () => session.execute(() => document.querySelector(".coach-card.is-running") !== null));
}

/** Every rectangle drawn into `window` over `ms`, as [x, y, width, height], as the X server's DAMAGE reports it. */
export async function drawnDuring(window, ms) {
  const watcher = spawn(join(buildDir, "tests/vessamo-damage-watch"), [window, "1000", "each"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  watcher.stdout.on("data", (d) => (out += d));
  await sleep(ms);
  watcher.kill();
  await once(watcher, "exit");
  return out
    .split("\n")
    .filter((line) => line.startsWith("drawn "))
    .map((line) => line.split(" ").slice(1).map(Number));
}

/** The processes `pid` started that are still there, found through /proc. */
function childrenOf(pid) {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && readStat(entry)?.ppid === pid)
    .map(Number);
}

/** Whether process `pid` still runs (an ended one waiting to be reaped does not). */
const stillRunning = (pid) => ![undefined, "Z", "X"].includes(readStat(pid)?.state);

/** The web process below `pid`, found through /proc. */
export function webProcessOf(pid) {
  for (const child of childrenOf(pid)) {
    try {
      if (readFileSync(`/proc/${child}/comm`, "utf8").startsWith("WebKitWebProces")) return child;
    } catch {
      // ended meanwhile
    }
  }
  return null;
}

/** NUL-separated NAME=value pairs as an object. */
function environmentFrom(text) {
  return Object.fromEntries(
    text
      .split("\0")
      .filter(Boolean)
      .map((pair) => [pair.slice(0, pair.indexOf("=")), pair.slice(pair.indexOf("=") + 1)]),
  );
}

/** The environment a process started with. */
export function environmentOf(pid) {
  return environmentFrom(readFileSync(`/proc/${pid}/environ`, "utf8"));
}

export { execFile };
