// Payment figures against a stand-in WeChat Pay gateway on loopback (written in the test
// suite from the public protocol): order creation latency through the real service and
// the gateway adapter (median, p99), and callback throughput at 16 connections with wrk,
// every callback signature-checked and decrypted by the service. Prints one table.
// BENCH_ORDERS (default 300) sets the number of orders, BENCH_DURATION (default 10s)
// the wrk run.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { randomDeviceId, startService } from "../tests/service/support/serviceProcess.mjs";
import { startWechatStandIn } from "../tests/service/support/wechatStandIn.mjs";

const orders = Number(process.env.BENCH_ORDERS ?? 300);
const duration = process.env.BENCH_DURATION ?? "10s";
const work = mkdtempSync(join(tmpdir(), "vessamo-payment-bench-"));
let service;
let standIn;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

try {
  writeFileSync(join(work, "index.html"), "<!doctype html>");
  standIn = await startWechatStandIn(work);
  service = await startService({ ...standIn.settings, VESSAMO_DIST_DIR: work, VESSAMO_DATA_DIR: join(work, "data"), VESSAMO_THREADS: "2" });

  const device = randomDeviceId();
  const create = async () => {
    const started = performance.now();
    const response = await fetch(`${service.url}/api/payment/orders`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ provider: "wechat", packageCode: "starter", customerId: device }),
    });
    const answer = await response.json();
    if (response.status !== 201) throw new Error(`order creation answered ${response.status}: ${JSON.stringify(answer)}`);
    return { ms: performance.now() - started, order: answer.order };
  };
  for (let i = 0; i < 20; i += 1) await create(); // warm-up
  const created = [];
  for (let i = 0; i < orders; i += 1) created.push(await create());
  const latencies = created.map((c) => c.ms).sort((a, b) => a - b);

  // Every order paid at the gateway; its callback signed now, replayed by wrk in turn.
  const lines = created.map(({ order }) => {
    const { headers, body } = standIn.pay(order.outTradeNo);
    return [headers["Wechatpay-Timestamp"], headers["Wechatpay-Nonce"], headers["Wechatpay-Signature"], headers["Wechatpay-Serial"], body].join("\t");
  });
  const callbacksFile = join(work, "callbacks.tsv");
  writeFileSync(callbacksFile, `${lines.join("\n")}\n`);
  const out = execFileSync("wrk", ["-t2", "-c16", `-d${duration}`, "--latency", "-s", "bench/payment-callbacks.lua", `${service.url}/api/payment/notify/wechat`], {
    env: { ...process.env, CALLBACKS_FILE: callbacksFile },
    encoding: "utf8",
  });
  const field = (re) => (re.exec(out) ?? [])[1] ?? "";
  const balance = (await (await fetch(`${service.url}/api/payment/balance?customerId=${device}`)).json()).balance.points;

  console.log(`machine: ${(await import("node:os")).cpus().length} cores; load average: ${(await import("node:os")).loadavg().map((l) => l.toFixed(2)).join(" ")}`);
  console.log(`service: SQLite, 2 threads; gateway: stand-in on loopback (Node.js), RSA-2048 keys`);
  console.log("");
  console.log(`order creation (${orders} sequential, signed request + verified answer + 2 writes)`);
  console.log(`  median ${percentile(latencies, 50).toFixed(2)} ms   p99 ${percentile(latencies, 99).toFixed(2)} ms   max ${latencies.at(-1).toFixed(2)} ms`);
  console.log(`callbacks (wrk -t2 -c16 ${duration}, ${lines.length} distinct signed callbacks in turn; each verified and decrypted)`);
  console.log(`  ${field(/Requests\/sec:\s+([\d.]+)/)} callbacks/s   p50 ${field(/\s50%\s+(\S+)/)}   p99 ${field(/\s99%\s+(\S+)/)}   non-2xx ${field(/Non-2xx or 3xx responses:\s+(\d+)/) || 0}`);
  const expected = created.length * 9900;
  console.log(`  balance after: ${balance} points (${balance === expected ? "each order credited once" : `EXPECTED ${expected}`})`);
} finally {
  await service?.stop();
  await standIn?.close();
  rmSync(work, { recursive: true, force: true });
}
