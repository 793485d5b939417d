// Starts the built service as its own process on a free loopback port and tells its address.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before } from "node:test";

export const serviceBin = resolve(process.env.VESSAMO_SERVICE_BIN ?? "build/service/vessamo-service");

/** A fresh directory with a minimal interface document, removed by `cleanup()`. */
export function makeWorkDir() {
  const dir = mkdtempSync(join(tmpdir(), "vessamo-service-"));
  mkdirSync(join(dir, "dist"));
  writeFileSync(join(dir, "dist", "index.html"), '<!doctype html><div id="root"></div>');
  return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * One service for the tests of a `describe`: started before them with its data and
 * interface in a fresh work folder plus the given settings, stopped and removed after
 * them. The holder's `service` and `work` are set once it has started.
 */
export function serviceForSuite(settings = {}) {
  const suite = { service: null, work: null };
  before(async () => {
    suite.work = makeWorkDir();
    suite.service = await startService({
      VESSAMO_DATA_DIR: `${suite.work.dir}/data`,
      VESSAMO_DIST_DIR: `${suite.work.dir}/dist`,
      ...settings,
    });
  });
  after(async () => {
    await suite.service?.stop();
    suite.work?.cleanup();
  });
  return suite;
}

/**
 * Starts the service with the given VESSAMO_* settings and resolves once it listens.
 * Returns its base URL and the child process.
 */
export function startService(settings) {
  const env = { PATH: process.env.PATH, HOME: process.env.HOME ?? "/tmp", VESSAMO_PORT: "0", ...settings };
  const child = spawn(serviceBin, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${output}`)), 15000);
    const onData = (chunk) => {
      output += chunk;
      const match = /listening on (http:\/\/[^\s]+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolvePromise({
          url: match[1],
          child,
          log: () => output,
          stop: () => stopProcess(child),
        });
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}:\n${output}`));
    });
  });
}

/** Ends the process with SIGTERM (or the given signal) and waits for it to go. */
export function stopProcess(child, signal = "SIGTERM") {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolvePromise) => {
    child.once("exit", () => resolvePromise());
    child.kill(signal);
  });
}

/** Status, headers, body text and the body as JSON (null when it is not JSON). */
async function answerOf(response) {
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: response.status, json, text, headers: response.headers };
}

export async function postJson(base, path, body, headers = {}) {
  return answerOf(
    await fetch(base + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify(body),
    }),
  );
}

export async function getJson(base, path, headers = {}) {
  return answerOf(await fetch(base + path, { headers, cache: "no-store" }));
}

export function randomDeviceId() {
  const hex = [...crypto.getRandomValues(new Uint8Array(12))].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `vs_${hex}`;
}
