// The service's HTTP edge over raw sockets: requests that cannot be read get their status
// before the connection closes, HEAD is answered wherever GET is, and connections past the
// limit or past the descriptor limit are refused without spinning, then served again.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { connect } from "node:net";
import { describe, test } from "node:test";
import { cpuSecondsOf } from "./support/bulkRows.mjs";
import { getJson, makeWorkDir, serviceBin, serviceForSuite, stopProcess } from "./support/serviceProcess.mjs";

/** Sends `text` on a new connection; resolves with all that came back once the service closed it. */
function exchange(url, text) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(port), hostname, () => text && socket.write(text));
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`the connection stayed open; got ${Buffer.concat(chunks).toString().slice(0, 200)}`));
    }, 10000);
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("error", () => {});
    socket.on("close", () => {
      clearTimeout(timer);
      resolve(Buffer.concat(chunks).toString("latin1"));
    });
  });
}

/** What a new connection receives before the service closes it, sending nothing itself. */
function refusalOn(url) {
  return exchange(url, "");
}

/** Opens a connection and resolves once it is established (or failed). */
function openSocket(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    const received = [];
    socket.on("data", (chunk) => received.push(chunk));
    socket.on("error", () => {});
    socket.once("connect", () => resolve({ socket, received }));
    socket.once("error", () => resolve({ socket, received }));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("HTTP edge cases", () => {
  const suite = serviceForSuite();

  test("requests that cannot be read are answered with their status, then closed", async () => {
    const cases = [
      ["Content-Length not a number", "POST /api/events HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400],
      ["two different Content-Lengths", "POST /api/events HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400],
      ["a request line that is not one", "HELLO THERE\r\n\r\n", 400],
      ["an unknown HTTP version", "GET / HTTP/7.0\r\nHost: x\r\n\r\n", 400],
      ["a header line without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", 400],
      ["a broken chunked body", "POST /api/events HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400],
      ["a body over 64 KiB", "POST /api/events HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n", 413],
      ["a URL over 8 KiB", `GET /${"a".repeat(9000)} HTTP/1.1\r\nHost: x\r\n\r\n`, 414],
      ["a URL over the header limit", `GET /${"a".repeat(20000)} HTTP/1.1\r\nHost: x\r\n\r\n`, 414],
      ["a header over 16 KiB", `GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${"b".repeat(20000)}\r\n\r\n`, 431],
    ];
    for (const [name, request, status] of cases) {
      const answer = await exchange(suite.service.url, request);
      assert.match(answer, new RegExp(`^HTTP/1\\.1 ${status} `), `${name}: ${answer.slice(0, 80)}`);
      assert.match(answer, /\r\nConnection: close\r\n/i, name);
      const body = JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4));
      assert.equal(typeof body.error.code, "string", name);
    }
  });

  test("HEAD is answered wherever GET is, with GET's headers and no body", async () => {
    const customer = "vs_0123456789abcdef01234567";
    const cases = [
      ["/api/payment/readiness", 200],
      [`/api/payment/balance?customerId=${customer}`, 200],
      [`/api/payment/orders/ord_missing?customerId=${customer}`, 404],
      ["/", 200],
      ["/index.html", 200],
    ];
    for (const [path, status] of cases) {
      const get = await fetch(suite.service.url + path);
      const getBody = Buffer.from(await get.arrayBuffer());
      assert.equal(get.status, status, path);
      // HEAD then GET on one connection: the GET's answer must follow the HEAD's header
      // directly, which it does only when no body came with the HEAD.
      const answer = await exchange(
        suite.service.url,
        `HEAD ${path} HTTP/1.1\r\nHost: x\r\n\r\nGET /api/payment/readiness HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`,
      );
      const headEnd = answer.indexOf("\r\n\r\n") + 4;
      const head = answer.slice(0, headEnd);
      assert.match(head, new RegExp(`^HTTP/1\\.1 ${status} `), path);
      assert.equal(Number(/\r\ncontent-length: (\d+)/i.exec(head)[1]), getBody.length, path);
      assert.equal(/\r\ncontent-type: ([^\r]+)/i.exec(head)[1], get.headers.get("content-type"), path);
      assert.match(answer.slice(headEnd), /^HTTP\/1\.1 200 /, `${path}: a body followed the HEAD answer`);
    }
    const post = await exchange(suite.service.url, "HEAD /api/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    assert.match(post, /^HTTP\/1\.1 405 /);
    assert.match(post, /\r\nAllow: POST\r\n/i);
  });
});

describe("connection limits", () => {
  // The service under a small descriptor limit, as `ulimit -n` would set it.
  async function startLimited(descriptors, settings) {
    const work = makeWorkDir();
    const env = {
      PATH: process.env.PATH,
      HOME: process.env.HOME ?? "/tmp",
      VESSAMO_PORT: "0",
      VESSAMO_THREADS: "2",
      VESSAMO_DATA_DIR: `${work.dir}/data`,
      VESSAMO_DIST_DIR: `${work.dir}/dist`,
      ...settings,
    };
    const child = spawn("prlimit", [`--nofile=${descriptors}:${descriptors}`, serviceBin], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout.on("data", (c) => (output += c));
    child.stderr.on("data", (c) => (output += c));
    for (let i = 0; i < 150 && !/listening on http/.test(output); i++) await sleep(100);
    const url = /listening on (http:\/\/[^\s]+)/.exec(output)?.[1];
    assert.ok(url, `service did not start:\n${output}`);
    return { url, port: Number(new URL(url).port), child, work, log: () => output };
  }

  async function served(url) {
    try {
      return (await getJson(url, "/api/payment/readiness")).status === 200;
    } catch {
      return false;
    }
  }

  test("past VESSAMO_MAX_CONNECTIONS, new connections get 503 at once; freed, they are served", async () => {
    const service = await startLimited(256, { VESSAMO_MAX_CONNECTIONS: "20" });
    const attackers = [];
    try {
      for (let i = 0; i < 20; i++) attackers.push(await openSocket(service.port));
      await sleep(200);
      const refused = await refusalOn(service.url);
      assert.match(refused, /^HTTP\/1\.1 503 /);
      assert.match(refused, /\r\nRetry-After: 1\r\n/);
      assert.match(refused, /too_many_connections/);
      for (const { socket } of attackers) socket.destroy();
      let back = false;
      for (let i = 0; i < 50 && !back; i++) back = (await served(service.url)) || (await sleep(100), false);
      assert.ok(back, "not served again once the connections closed");
    } finally {
      for (const { socket } of attackers) socket.destroy();
      await stopProcess(service.child);
      service.work.cleanup();
    }
  });

  test("the default limit is below the descriptor limit: refused with 503, never out of descriptors", async () => {
    const service = await startLimited(64, {});
    const attackers = [];
    try {
      const limit = Number(/at most (\d+) connections/.exec(service.log())[1]);
      assert.ok(limit > 0 && limit < 64, `${limit}`);
      for (let i = 0; i < limit; i++) attackers.push(await openSocket(service.port));
      await sleep(200);
      const refused = await refusalOn(service.url);
      assert.match(refused, /^HTTP\/1\.1 503 /);
      assert.doesNotMatch(service.log(), /cannot accept/);
    } finally {
      for (const { socket } of attackers) socket.destroy();
      await stopProcess(service.child);
      service.work.cleanup();
    }
  });

  test("out of descriptors, accepting pauses instead of spinning, and resumes once they are free", async () => {
    // A limit above what the descriptors allow: accept itself fails.
    const service = await startLimited(64, { VESSAMO_MAX_CONNECTIONS: "1000" });
    const attackers = [];
    try {
      for (let i = 0; i < 100; i++) attackers.push(await openSocket(service.port));
      for (let i = 0; i < 50 && !/cannot accept/.test(service.log()); i++) await sleep(100);
      assert.match(service.log(), /cannot accept connections \(Too many open files\)/);
      const cpuBefore = cpuSecondsOf(service.child.pid);
      await sleep(3000);
      const cpu = cpuSecondsOf(service.child.pid) - cpuBefore;
      console.log(`# CPU of the service over 3 s with its descriptors exhausted: ${cpu.toFixed(2)} s`);
      // A spin detector, not a speed target: a busy accept loop burns a whole core.
      assert.ok(cpu < 1, `the service used ${cpu} s of CPU in 3 s while out of descriptors`);
      for (const { socket } of attackers) socket.destroy();
      let back = false;
      for (let i = 0; i < 100 && !back; i++) back = (await served(service.url)) || (await sleep(100), false);
      assert.ok(back, "not served again once the attackers left");
    } finally {
      for (const { socket } of attackers) socket.destroy();
      await stopProcess(service.child);
      service.work.cleanup();
    }
  });
});
