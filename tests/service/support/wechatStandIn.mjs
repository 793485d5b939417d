// A stand-in for the WeChat Pay API v3 gateway, written from the public protocol, for
// tests and benchmarks: Native orders, query and close, signed answers and signed,
// encrypted payment callbacks. Its keys and certificate are made with OpenSSL when it
// starts. Nothing here talks to the real gateway.
//
// As a program (`node wechatStandIn.mjs DIR`) it serves on a free loopback port, prints
// one JSON line {url, settings} and takes its commands over HTTP under /__stand-in/.
import { execFileSync } from "node:child_process";
import { createCipheriv, createPrivateKey, createPublicKey, createSign, createVerify, generateKeyPairSync, randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

const platformSerial = "5157F09EFDC096DE15EBE81A47057A72";
const merchantSerial = "3775B6A45ACD588826D15E583A95F5DD";
const appId = "wx8888888888888888";
const mchId = "1900000109";

function openssl(args) {
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
}

function alphanumeric(length) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  return Array.from(randomBytes(length), (b) => alphabet[b % alphabet.length]).join("");
}

/** Makes the merchant's key, the platform's key and certificate and the APIv3 key in `dir`. */
export function makeWechatCredentials(dir) {
  const merchantKey = join(dir, "wechat-merchant-key.pem");
  const platformKey = join(dir, "wechat-platform-key.pem");
  const platformCert = join(dir, "wechat-platform-cert.pem");
  const apiV3Key = join(dir, "wechat-apiv3.key");
  openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", merchantKey]);
  openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", platformKey]);
  openssl(["req", "-x509", "-new", "-key", platformKey, "-out", platformCert, "-days", "30", "-subj", "/CN=Stand-in WeChat Pay platform", "-set_serial", `0x${platformSerial}`]);
  const v3 = alphanumeric(32);
  writeFileSync(apiV3Key, `${v3}\n`);
  return {
    apiV3Key: v3,
    merchantPublicKey: createPublicKey(createPrivateKey(readFileSync(merchantKey))),
    platformPrivateKey: createPrivateKey(readFileSync(platformKey)),
    settings: {
      VESSAMO_WECHAT_APP_ID: appId,
      VESSAMO_WECHAT_MCH_ID: mchId,
      VESSAMO_WECHAT_MCH_SERIAL_NO: merchantSerial,
      VESSAMO_WECHAT_PRIVATE_KEY_FILE: merchantKey,
      VESSAMO_WECHAT_API_V3_KEY_FILE: apiV3Key,
      VESSAMO_WECHAT_PLATFORM_PUBLIC_KEY_FILE: platformCert,
    },
  };
}

function sign(privateKey, message) {
  return createSign("RSA-SHA256").update(message).sign(privateKey, "base64");
}

/** The Wechatpay-* headers over `body`, as the platform signs answers and callbacks. */
function platformHeaders(privateKey, body, timestamp = Math.floor(Date.now() / 1000)) {
  const nonce = alphanumeric(32);
  return {
    "Wechatpay-Timestamp": String(timestamp),
    "Wechatpay-Nonce": nonce,
    "Wechatpay-Signature": sign(privateKey, `${timestamp}\n${nonce}\n${body}\n`),
    "Wechatpay-Serial": platformSerial,
  };
}

/** Checks a request's WECHATPAY2-SHA256-RSA2048 Authorization against the merchant's key. */
function authorized(credentials, method, target, body, header) {
  const match = /^WECHATPAY2-SHA256-RSA2048 (.*)$/.exec(header ?? "");
  if (!match) return false;
  const fields = Object.fromEntries([...match[1].matchAll(/(\w+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
  if (fields.mchid !== mchId || fields.serial_no !== merchantSerial || !fields.signature) return false;
  const message = `${method}\n${target}\n${fields.timestamp}\n${fields.nonce_str}\n${body}\n`;
  return createVerify("RSA-SHA256").update(message).verify(credentials.merchantPublicKey, fields.signature, "base64");
}

/**
 * Starts the stand-in. `mode` decides how it answers the API: "normal", "error500" (every
 * API call answers 500) or "hang" (no answer at all).
 */
export async function startWechatStandIn(dir) {
  const credentials = makeWechatCredentials(dir);
  const orders = new Map();
  const requests = [];
  const hanging = new Set();
  const state = { mode: "normal" };

  function transaction(order) {
    return {
      appid: order.appid,
      mchid: order.mchid,
      out_trade_no: order.out_trade_no,
      transaction_id: order.transaction_id ?? "",
      trade_type: "NATIVE",
      trade_state: order.trade_state,
      trade_state_desc: order.trade_state,
      success_time: order.success_time ?? "",
      amount: { total: order.amount.total, payer_total: order.amount.total, currency: "CNY", payer_currency: "CNY" },
    };
  }

  /**
   * A payment callback for the order, signed and encrypted. `change` alters it: `resource`
   * members, `eventType`, `apiV3Key` (encrypt with another key), `body` (signed as given),
   * `bodyAfterSigning`, `otherKey` (signed by a key that is not the platform's), `serial`,
   * `timestamp` (epoch seconds).
   */
  function callback(outTradeNo, change = {}) {
    const order = orders.get(outTradeNo) ?? { appid: appId, mchid: mchId, out_trade_no: outTradeNo, amount: { total: 9900 }, trade_state: "SUCCESS", transaction_id: `4200${alphanumeric(24)}` };
    const resource = { ...transaction({ ...order, trade_state: "SUCCESS", transaction_id: order.transaction_id ?? `4200${Date.now()}` }), ...(change.resource ?? {}) };
    const nonce = alphanumeric(12);
    const associated = "transaction";
    const cipher = createCipheriv("aes-256-gcm", Buffer.from(change.apiV3Key ?? credentials.apiV3Key), Buffer.from(nonce));
    cipher.setAAD(Buffer.from(associated));
    const sealed = Buffer.concat([cipher.update(JSON.stringify(resource)), cipher.final(), cipher.getAuthTag()]);
    const sent = JSON.stringify({
      id: alphanumeric(36),
      create_time: new Date().toISOString(),
      resource_type: "encrypt-resource",
      event_type: change.eventType ?? "TRANSACTION.SUCCESS",
      summary: "支付成功",
      resource: { original_type: "transaction", algorithm: "AEAD_AES_256_GCM", ciphertext: sealed.toString("base64"), associated_data: associated, nonce },
    });
    const body = change.body ?? sent;
    const signingKey = change.otherKey ? generateKeyPairSync("rsa", { modulusLength: 2048 }).privateKey : credentials.platformPrivateKey;
    const headers = platformHeaders(signingKey, body, change.timestamp);
    if (change.serial) headers["Wechatpay-Serial"] = change.serial;
    // Changed after signing, as a forger in the middle would.
    return { headers: { "Content-Type": "application/json", ...headers }, body: change.bodyAfterSigning ?? body };
  }

  /** The payer pays: the gateway's record says SUCCESS. Returns the callback it would send. */
  function pay(outTradeNo, change = {}) {
    const order = orders.get(outTradeNo);
    if (!order) throw new Error(`stand-in knows no order ${outTradeNo}`);
    order.trade_state = "SUCCESS";
    order.transaction_id ??= `4200${Date.now()}${alphanumeric(6)}`;
    order.success_time = new Date().toISOString();
    return callback(outTradeNo, change);
  }

  function reply(res, status, payload) {
    const body = payload === undefined ? "" : JSON.stringify(payload);
    res.writeHead(status, { "Content-Type": "application/json", ...platformHeaders(credentials.platformPrivateKey, body) });
    res.end(body);
  }

  async function control(res, path, query, body) {
    const json = (status, payload) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(payload));
    };
    const number = query.get("out_trade_no") ?? "";
    const timestamp = query.has("timestamp") ? Number(query.get("timestamp")) : undefined;
    if (path === "/__stand-in/mode") {
      state.mode = query.get("mode") ?? "normal";
      if (state.mode !== "hang") for (const hung of hanging) hung.destroy();
      return json(200, { mode: state.mode });
    }
    if (path === "/__stand-in/pay") return json(200, pay(number, { timestamp }));
    if (path === "/__stand-in/callback") return json(200, callback(number, { timestamp, ...(body ? JSON.parse(body) : {}) }));
    if (path === "/__stand-in/orders") return json(200, Object.fromEntries(orders));
    if (path === "/__stand-in/requests") return json(200, requests);
    return json(404, { code: "NOT_FOUND" });
  }

  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      const url = new URL(req.url, "http://stand-in");
      if (url.pathname.startsWith("/__stand-in/")) return void control(res, url.pathname, url.searchParams, body);
      const ok = authorized(credentials, req.method, req.url, body, req.headers.authorization);
      requests.push({ method: req.method, target: req.url, authorized: ok, body });
      if (state.mode === "hang") return void hanging.add(res.socket);
      if (state.mode === "error500") return reply(res, 500, { code: "SYSTEM_ERROR", message: "stand-in failure" });
      if (!ok) return reply(res, 401, { code: "SIGN_ERROR", message: "signature does not verify" });
      const path = url.pathname;
      if (req.method === "POST" && path === "/v3/pay/transactions/native") {
        const order = JSON.parse(body);
        if (order.mchid !== mchId || order.appid !== appId) return reply(res, 400, { code: "PARAM_ERROR" });
        orders.set(order.out_trade_no, { ...order, trade_state: "NOTPAY" });
        return reply(res, 200, { code_url: `weixin://wxpay/bizpayurl?pr=${alphanumeric(10)}` });
      }
      const found = /^\/v3\/pay\/transactions\/out-trade-no\/([^/]+)(\/close)?$/.exec(path);
      const order = found && orders.get(decodeURIComponent(found[1]));
      if (found && !order) return reply(res, 404, { code: "ORDER_NOT_EXIST" });
      if (found && !found[2] && req.method === "GET" && url.searchParams.get("mchid") === mchId) return reply(res, 200, transaction(order));
      if (found && found[2] && req.method === "POST") {
        if (order.trade_state === "SUCCESS") return reply(res, 400, { code: "ORDERPAID" });
        order.trade_state = "CLOSED";
        return reply(res, 204);
      }
      return reply(res, 404, { code: "NOT_FOUND" });
    });
  });
  await new Promise((resolveListen) => server.listen(0, "127.0.0.1", resolveListen));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    settings: { ...credentials.settings, VESSAMO_WECHAT_GATEWAY_URL: url },
    orders,
    requests,
    callback,
    pay,
    setMode: (mode) => {
      state.mode = mode;
      if (mode !== "hang") for (const hung of hanging) hung.destroy();
    },
    close: () =>
      new Promise((resolveClose) => {
        for (const hung of hanging) hung.destroy();
        server.closeAllConnections?.();
        server.close(() => resolveClose());
      }),
  };
}

/** Delivers a callback to the service as the gateway does. */
export async function deliver(serviceUrl, { headers, body }) {
  const response = await fetch(`${serviceUrl}/api/payment/notify/wechat`, { method: "POST", headers, body });
  return { status: response.status, text: await response.text() };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const standIn = await startWechatStandIn(process.argv[2] ?? ".");
  process.stdout.write(`${JSON.stringify({ url: standIn.url, settings: standIn.settings })}\n`);
  process.on("SIGTERM", () => standIn.close().then(() => process.exit(0)));
}
