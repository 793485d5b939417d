// The main window, the embedded dashboard, persistence, exit and the private
// origin's bridge, on the real host.
import assert from "node:assert/strict";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  closeWindow,
  environmentOf,
  geometry,
  hostSession,
  hostWindows,
  makeProfile,
  sleep,
  startDriver,
  startHost,
  waitUntil,
  windowOfPid,
  x,
  xTry,
} from "./support.mjs";

describe("main window", () => {
  const host = hostSession("window");
  let session;
  before(() => (session = host.session));

  test("maps at 1280 x 820 and never gets smaller than 960 x 680", async () => {
    const pid = await session.hostPid();
    const id = await waitUntil("the main window", () => windowOfPid(pid));
    const mapped = geometry(id);
    assert.deepEqual([mapped.width, mapped.height], [1280, 820]);

    x("xdotool", "windowsize", id, "500", "400");
    await waitUntil("the window manager to apply the request", async () => {
      const g = geometry(id);
      return g.width !== 1280 || g.height !== 820;
    });
    await sleep(300);
    const shrunk = geometry(id);
    assert.deepEqual([shrunk.width, shrunk.height], [960, 680]);

    x("xdotool", "windowsize", id, "1280", "820");
    await waitUntil("the original size", () => geometry(id).width === 1280);
  });

  test("shows the embedded dashboard with its Chinese text", async () => {
    assert.equal(await session.url(), "vessamo://localhost/");
    await waitUntil("the dashboard to render", () =>
      session.execute(() => /[\u4e00-\u9fff]/.test(document.body.innerText) && document.querySelectorAll("button").length > 3),
    );
    const state = await session.execute(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      hasBridge: typeof window.__VESSAMO_HOST__?.invoke === "function",
      styled: getComputedStyle(document.body).margin,
    }));
    assert.equal(state.lang, "zh-CN");
    assert.equal(state.hasBridge, true);
    await session.screenshot("dashboard.png");
  });

  test("a same-origin request for a service path gets the interface document", async () => {
    const answer = await session.executeAsync(async () => {
      const response = await fetch("/api/decision", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
      const text = await response.text();
      return { status: response.status, type: response.headers.get("content-type"), html: text.includes("<div id=\"root\">") };
    });
    assert.equal(answer.ok, true, answer.error);
    assert.deepEqual(answer.value, { status: 200, type: "text/html; charset=utf-8", html: true });
  });
});

describe("preferences survive a restart", () => {
  test("the intensity chosen in the page is there after the host restarts", async () => {
    const profile = makeProfile("restart");
    const driver = await startDriver(profile);
    try {
      const isActive = (s, label) =>
        s.execute(
          (text) => [...document.querySelectorAll("button")].some((b) => b.textContent.includes(text) && b.classList.contains("active")),
          label,
        );
      let session = await driver.newSession();
      await session.click("严格");
      await waitUntil("严格 to become active", () => isActive(session, "严格"));
      // Closing right after the change: nothing may be lost.
      await session.quit();

      session = await driver.newSession();
      await waitUntil("the restored intensity", () => isActive(session, "严格"));
      assert.equal(await session.execute(() => localStorage.getItem("vessamo_reminder_intensity")), "strict");
      await session.quit();
    } finally {
      await driver.stop();
      profile.remove();
    }
  });
});

const startVariables = [
  "FONTCONFIG_FILE",
  "GTK_OVERLAY_SCROLLING",
  "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR",
  "Malloc",
  "JSC_thresholdForJITAfterWarmUp",
  "JSC_thresholdForJITSoon",
  "JSC_thresholdForOptimizeAfterWarmUp",
  "JSC_thresholdForOptimizeAfterLongWarmUp",
  "JSC_thresholdForOptimizeSoon",
  "JSC_numberOfGCMarkers",
];
const startVariablesOf = (environment) => Object.fromEntries(startVariables.map((name) => [name, environment[name]]));

describe("a crashed page", () => {
  test("is loaded again in a new web process of the same host", async () => {
    const profile = makeProfile("crash");
    const host = startHost(profile);
    try {
      const webProcess = () => xTry("pgrep", "-P", String(host.pid), "WebKitWebProces").split("\n")[0];
      const id = await host.waitForWindow();
      // Killed once the dashboard is up, then again right after it came back: the
      // second reload waits a few seconds instead of looping.
      for (let round = 0; round < 2; round++) {
        await sleep(2000);
        const first = await waitUntil("the web process", webProcess);
        const settings = startVariablesOf(environmentOf(Number(first)));
        process.kill(Number(first), "SIGKILL");
        const again = await waitUntil(
          `a new web process (round ${round})`,
          () => {
            const now = webProcess();
            return now && now !== first ? now : null;
          },
          { timeout: 25000 },
        );
        // It starts with the settings the first one had, font rules included.
        assert.deepEqual(startVariablesOf(environmentOf(Number(again))), settings);
        assert.ok(settings.FONTCONFIG_FILE && settings.Malloc === "1", JSON.stringify(settings));
      }
      closeWindow(id);
      assert.equal((await host.exited).code, 0, host.output());
    } finally {
      await host.stop();
      profile.remove();
    }
  });
});

describe("program lifetime", () => {
  test("closing the window ends the program with status 0", async () => {
    const profile = makeProfile("close");
    const host = startHost(profile);
    try {
      const id = await host.waitForWindow();
      closeWindow(id);
      const { code, signal } = await host.exited;
      assert.equal(signal, null);
      assert.equal(code, 0, host.output());
    } finally {
      await host.stop();
      profile.remove();
    }
  });

  // The C library's setenv is not safe while another thread reads the environment: a
  // GSettings worker of GTK's, reading LANGUAGE while the host set its web process's
  // variables, crashed the host at start now and then.
  test("the host sets its variables for WebKit's processes before GTK starts", async () => {
    const profile = makeProfile("environment");
    const trace = join(profile.root, "start.log");
    const host = startHost(profile, { VESSAMO_START_TRACE: trace });
    try {
      await host.waitForWindow();
      const phases = readFileSync(trace, "utf8")
        .split("\n")
        .map((line) => line.split(" ")[0]);
      assert.ok(phases.includes("environment-set"), phases.join(", "));
      assert.ok(phases.indexOf("environment-set") < phases.indexOf("gtk-initialised"), phases.join(", "));
    } finally {
      await host.stop();
      profile.remove();
    }
  });

  test("command-line arguments are not read, GTK's own included", async () => {
    const profile = makeProfile("arguments");
    const host = startHost(profile, {}, ["--display=:4242", "--help", "--gtk-debug=all", "vessamo://localhost/x"]);
    try {
      const id = await host.waitForWindow();
      closeWindow(id);
      assert.equal((await host.exited).code, 0, host.output());
    } finally {
      await host.stop();
      profile.remove();
    }
  });

  test("a second start opens a second, independent window", async () => {
    const profile = makeProfile("second");
    const first = startHost(profile);
    const second = startHost(profile);
    try {
      const a = await first.waitForWindow();
      const b = await second.waitForWindow();
      assert.notEqual(a, b);
      assert.equal(hostWindows().length, 2);
      closeWindow(a);
      assert.equal((await first.exited).code, 0);
      await sleep(500);
      const exited = await Promise.race([second.exited, sleep(10).then(() => null)]);
      assert.equal(exited, null, `the second host goes on: ${second.output()}`);
      await waitUntil("the second window, still there", () => windowOfPid(second.pid) === b);
      closeWindow(b);
      assert.equal((await second.exited).code, 0);
    } finally {
      await first.stop();
      await second.stop();
      profile.remove();
    }
  });
});

describe("the bridge belongs to the private origin only", () => {
  const host = hostSession("origin");
  let profile;
  let session;
  let server;
  const requests = [];

  before(async () => {
    ({ profile, session } = host);
    server = createServer((request, response) => {
      requests.push(request.url);
      response.end("<!doctype html><title>outside</title>");
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
  });

  after(() => server?.close());

  test("frames of another origin see no bridge and cannot reach the host", async () => {
    const answer = await session.executeAsync(
      () =>
        new Promise((resolve) => {
          const probe = `<script>
            const report = { bridge: typeof window.__VESSAMO_HOST__, handlers: typeof (window.webkit && window.webkit.messageHandlers),
                             origin: location.origin, dispatched: "no" };
            try { parent.dispatchEvent(new CustomEvent("vessamo:bridge-request", { detail: JSON.stringify({ id: 1, command: "plugin:autostart|enable", args: {} }) })); report.dispatched = "yes"; }
            catch (e) { report.dispatched = e.name; }
            fetch("vessamo://localhost/.vessamo-bridge", { method: "POST", body: JSON.stringify({ origin: "vessamo://localhost", command: "plugin:autostart|enable", args: {} }) })
              .then((r) => r.status, (e) => e.name)
              .then((fetched) => parent.postMessage(JSON.stringify({ ...report, fetched }), "*"));
          </script>`;
          const reports = [];
          window.addEventListener("message", (event) => {
            reports.push(JSON.parse(event.data));
            if (reports.length === 2) resolve(reports);
          });
          const sandboxed = document.createElement("iframe");
          sandboxed.setAttribute("sandbox", "allow-scripts");
          sandboxed.srcdoc = probe;
          const data = document.createElement("iframe");
          data.src = "data:text/html," + encodeURIComponent(probe);
          document.body.append(sandboxed, data);
        }),
    );
    assert.equal(answer.ok, true, answer.error);
    for (const report of answer.value) {
      assert.equal(report.bridge, "undefined");
      assert.equal(report.handlers, "undefined");
      assert.equal(report.origin, "null");
      assert.notEqual(report.dispatched, "yes");
      assert.notEqual(report.fetched, 200);
    }
    await sleep(500);
    assert.equal(x("sh", "-c", `test -e '${profile.autostartEntry}' && echo yes || echo no`), "no");
  });

  test("the bridge's address answers only the bridge's own script, which holds the token", async () => {
    const answer = await session.executeAsync(() => {
      const send = (headers) =>
        fetch("/.vessamo-bridge", {
          method: "POST",
          headers,
          body: JSON.stringify({ origin: location.origin, command: "plugin:autostart|enable", args: {} }),
        }).then(
          (response) => response.status,
          (error) => error.name,
        );
      return Promise.all([send({}), send({ "X-Vessamo-Bridge": "0".repeat(32) })]);
    });
    assert.equal(answer.ok, true, answer.error);
    assert.deepEqual(answer.value, [400, 400]);
    assert.equal(x("sh", "-c", `test -e '${profile.autostartEntry}' && echo yes || echo no`), "no");
    // The bridge itself still gets through.
    assert.deepEqual(await session.invoke("plugin:autostart|is_enabled", {}), { ok: true, value: false });
  });

  test("the page's own bridge refuses commands outside the permission set", async () => {
    const refused = await session.invoke("plugin:fs|read_file", { path: "/etc/passwd" });
    assert.deepEqual(refused, { ok: false, error: "command `plugin:fs|read_file` is not allowed" });
  });

  test("a link to another origin opens in the user's browser, not in the window", async () => {
    const { port } = server.address();
    const target = `http://127.0.0.1:${port}/outside`;
    await session.execute((href) => {
      const link = document.createElement("a");
      link.href = href;
      link.id = "outside-link";
      link.textContent = "outside";
      link.style.cssText = "position:fixed;left:10px;top:10px;z-index:99999;font-size:24px;background:#fff";
      document.body.append(link);
    }, target);
    const found = await session.cmd("POST", "/element", { using: "css selector", value: "#outside-link" });
    await session.cmd("POST", `/element/${Object.values(found)[0]}/click`, {});
    await waitUntil("the user's browser to get the address", () => profile.openedUrls().includes(target));
    // What the host sets only for its web process's start is not passed on to the
    // programs it opens later.
    const started = environmentOf(await session.hostPid());
    const inherited = profile.openedEnvironment();
    for (const name of startVariables) assert.equal(inherited[name], started[name], name);
    assert.equal(await session.url(), "vessamo://localhost/");
    assert.equal(await session.execute(() => typeof window.__VESSAMO_HOST__), "object");
    assert.deepEqual(requests, [], "the window never loaded the outside page");
  });
});
