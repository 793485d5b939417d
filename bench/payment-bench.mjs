// Payment figures against stand-in WeChat Pay and Alipay gateways on loopback (written in
// the test suite from the public protocols): order creation latency through the real
// service and each gateway adapter (median, p99), and callback throughput at 16
// connections with wrk, every callback signature-checked (and, for WeChat Pay, decrypted)
// by the service. Prints one table. BENCH_ORDERS (default 300) sets the number of orders
// per provider, BENCH_DURATION (default 10s) each wrk run.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { startAlipayStandIn } from "../tests/service/support/alipayStandIn.mjs";
import { randomDeviceId, startService } from "../tests/service/support/serviceProcess.mjs";
import { startWechatStandIn } from "../tests/service/support/wechatStandIn.mjs";

const orders = Number(process.env.BENCH_ORDERS ?? 300);
const duration = process.env.BENCH_DURATION ?? "10s";
const work = mkdtempSync(join(tmpdir(), "vessamo-payment-bench-"));
let service;
let wechat;
let alipay;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

/** Creates `orders` orders one after another (after a warm-up) and times each. */
async function createOrders(provider, device) {
  const create = async () => {
    const started = performance.now();
    const response = await fetch(`${service.url}/api/payment/orders`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ provider, packageCode: "starter", customerId: device }),
    });
    const answer = await response.json();
    if (response.status !== 201) throw new Error(`${provider} order creation answered ${response.status}: ${JSON.stringify(answer)}`);
    return { ms: performance.now() - started, order: answer.order };
  };
  for (let i = 0; i < 20; i += 1) await create(); // warm-up
  const created = [];
  for (let i = 0; i < orders; i += 1) created.push(await create());
  return { created, latencies: created.map((c) => c.ms).sort((a, b) => a - b) };
}

/** Replays the signed callbacks of `lines` with wrk; prints the figures and the balance check. */
async function replay({ label, script, envName, path, lines, device, created, latencies }) {
  const file = join(work, `${envName}.txt`);
  writeFileSync(file, `${lines.join("\n")}\n`);
  const out = execFileSync("wrk", ["-t2", "-c16", `-d${duration}`, "--latency", "-s", script, `${service.url}${path}`], {
    env: { ...process.env, [envName]: file },
    encoding: "utf8",
  });
  const field = (re) => (re.exec(out) ?? [])[1] ?? "";
  const balance = (await (await fetch(`${service.url}/api/payment/balance?customerId=${device}`)).json()).balance.points;
  console.log(`${label}: order creation (${orders} sequential, signed request + verified answer + 2 writes)`);
  console.log(`  median ${percentile(latencies, 50).toFixed(2)} ms   p99 ${percentile(latencies, 99).toFixed(2)} ms   max ${latencies.at(-1).toFixed(2)} ms`);
  console.log(`${label}: callbacks (wrk -t2 -c16 ${duration}, ${lines.length} distinct signed callbacks in turn; each verified)`);
  console.log(`  ${field(/Requests\/sec:\s+([\d.]+)/)} callbacks/s   p50 ${field(/\s50%\s+(\S+)/)}   p99 ${field(/\s99%\s+(\S+)/)}   non-2xx ${field(/Non-2xx or 3xx responses:\s+(\d+)/) || 0}`);
  const expected = created.length * 9900;
  console.log(`  balance after: ${balance} points (${balance === expected ? "each order credited once" : `EXPECTED ${expected}`})`);
}

try {
  writeFileSync(join(work, "index.html"), "<!doctype html>");
  wechat = await startWechatStandIn(work);
  alipay = await startAlipayStandIn(work);
  service = await startService({ ...wechat.settings, ...alipay.settings, VESSAMO_DIST_DIR: work, VESSAMO_DATA_DIR: join(work, "data"), VESSAMO_THREADS: "2",
    // Hundreds of orders of one customer stay pending here: no quota.
    VESSAMO_PENDING_ORDERS_PER_CUSTOMER: "0" });

  console.log(`machine: ${cpus().length} cores; load average: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
  console.log(`service: SQLite, 2 threads; gateways: stand-ins on loopback (Node.js), RSA-2048 keys`);
  console.log("");

  // WeChat Pay: every order paid at the gateway; its callback signed now, replayed in turn.
  const wechatDevice = randomDeviceId();
  const wechatOrders = await createOrders("wechat", wechatDevice);
  const wechatLines = wechatOrders.created.map(({ order }) => {
    const { headers, body } = wechat.pay(order.outTradeNo);
    return [headers["Wechatpay-Timestamp"], headers["Wechatpay-Nonce"], headers["Wechatpay-Signature"], headers["Wechatpay-Serial"], body].join("\t");
  });
  await replay({ label: "WeChat Pay", script: "bench/payment-callbacks.lua", envName: "CALLBACKS_FILE", path: "/api/payment/notify/wechat", lines: wechatLines, device: wechatDevice, ...wechatOrders });

  // Alipay: the same with form-encoded, RSA2-signed trade notifications.
  const alipayDevice = randomDeviceId();
  const alipayOrders = await createOrders("alipay", alipayDevice);
  const alipayLines = alipayOrders.created.map(({ order }) => alipay.pay(order.outTradeNo));
  await replay({ label: "Alipay", script: "bench/payment-alipay-notifications.lua", envName: "NOTIFICATIONS_FILE", path: "/api/payment/notify/alipay", lines: alipayLines, device: alipayDevice, ...alipayOrders });
} finally {
  await service?.stop();
  await wechat?.close();
  await alipay?.close();
  rmSync(work, { recursive: true, force: true });
}
