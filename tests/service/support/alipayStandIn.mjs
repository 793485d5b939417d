// A stand-in for Alipay's open gateway, written from the public protocol, for the HTTP
// tests and benchmarks of the real service: face-to-face precreate, query and close,
// signed answers and signed trade notifications. Its keys are made with OpenSSL when it
// starts; Alipay's public key is handed to the service as a bare base64 body, as Alipay's
// console gives it out. Nothing here talks to the real gateway.
import { execFileSync } from "node:child_process";
import { createPrivateKey, createPublicKey, createSign, createVerify, randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

const appId = "2021000000000001";
const sellerId = "2088000000000001";

function openssl(args) {
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
}

function digits(length) {
  return Array.from(randomBytes(length), (b) => String(b % 10)).join("");
}

/** Sorted non-empty k=v pairs, leaving out the names given. */
function contentToSign(fields, leaveOut) {
  return Object.keys(fields)
    .filter((k) => !leaveOut.includes(k) && fields[k] !== "" && fields[k] !== undefined)
    .sort()
    .map((k) => `${k}=${fields[k]}`)
    .join("&");
}

/** Makes the app's key pair and Alipay's key pair in `dir`. */
export function makeAlipayCredentials(dir) {
  const appKey = join(dir, "alipay-app-key.pem");
  const alipayKey = join(dir, "alipay-platform-key.pem");
  const alipayPublic = join(dir, "alipay-public-key.txt");
  openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", appKey]);
  openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", alipayKey]);
  const alipayPrivateKey = createPrivateKey(readFileSync(alipayKey));
  const bare = createPublicKey(alipayPrivateKey).export({ type: "spki", format: "der" }).toString("base64");
  writeFileSync(alipayPublic, `${bare}\n`);
  return {
    appPublicKey: createPublicKey(createPrivateKey(readFileSync(appKey))),
    alipayPrivateKey,
    settings: {
      VESSAMO_ALIPAY_APP_ID: appId,
      VESSAMO_ALIPAY_PRIVATE_KEY_FILE: appKey,
      VESSAMO_ALIPAY_PUBLIC_KEY_FILE: alipayPublic,
      VESSAMO_ALIPAY_SELLER_ID: sellerId,
    },
  };
}

/** Starts the stand-in; `setMode("error500" | "hang" | "normal")` changes how it answers. */
export async function startAlipayStandIn(dir) {
  const credentials = makeAlipayCredentials(dir);
  const trades = new Map();
  const requests = [];
  const hanging = new Set();
  const state = { mode: "normal" };
  const sign = (text) => createSign("RSA-SHA256").update(text).sign(credentials.alipayPrivateKey, "base64");

  function answer(res, member, payload) {
    // Alipay escapes '/' and signs exactly the bytes it sends.
    const raw = JSON.stringify(payload).replaceAll("/", "\\/");
    res.writeHead(200, { "Content-Type": "text/html;charset=utf-8" });
    res.end(`{"${member}":${raw},"sign":"${sign(raw)}"}`);
  }

  /** The form body of a signed notification for the trade; `change` replaces fields. */
  function notification(outTradeNo, change = {}) {
    const trade = trades.get(outTradeNo) ?? { out_trade_no: outTradeNo, trade_no: `2026${digits(24)}`, total_amount: "99.00", subject: "Vessamo", status: "TRADE_SUCCESS" };
    const fields = {
      notify_time: "2026-06-16 16:05:09",
      notify_type: "trade_status_sync",
      notify_id: digits(32),
      app_id: appId,
      charset: "utf-8",
      version: "1.0",
      sign_type: "RSA2",
      trade_no: trade.trade_no,
      out_trade_no: trade.out_trade_no,
      trade_status: trade.status || "TRADE_SUCCESS",
      total_amount: trade.total_amount,
      receipt_amount: trade.total_amount,
      seller_id: sellerId,
      buyer_id: "2088102177846880",
      gmt_payment: "2026-06-16 16:05:08",
      subject: trade.subject,
      ...change,
    };
    fields.sign = sign(contentToSign(fields, ["sign", "sign_type"]));
    return new URLSearchParams(fields).toString();
  }

  /** The payer scans and pays; returns the notification Alipay would send. */
  function pay(outTradeNo) {
    const trade = trades.get(outTradeNo);
    if (!trade) throw new Error(`stand-in knows no trade ${outTradeNo}`);
    trade.trade_no ||= `2026${digits(24)}`;
    trade.status = "TRADE_SUCCESS";
    return notification(outTradeNo);
  }

  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const url = new URL(req.url, "http://stand-in");
      const fields = Object.fromEntries(url.searchParams);
      for (const [k, v] of new URLSearchParams(Buffer.concat(chunks).toString("utf8"))) fields[k] = v;
      const ok = fields.app_id === appId && createVerify("RSA-SHA256").update(contentToSign(fields, ["sign"])).verify(credentials.appPublicKey, fields.sign ?? "", "base64");
      requests.push({ method: fields.method, authorized: ok });
      if (state.mode === "hang") return void hanging.add(res.socket);
      if (state.mode === "error500") {
        res.writeHead(500);
        return void res.end("stand-in failure");
      }
      const member = `${String(fields.method).replaceAll(".", "_")}_response`;
      if (!ok) return answer(res, member, { code: "40002", msg: "Invalid Arguments", sub_code: "isv.invalid-signature" });
      const biz = JSON.parse(fields.biz_content ?? "{}");
      const trade = trades.get(biz.out_trade_no);
      const notExist = { code: "40004", msg: "Business Failed", sub_code: "ACQ.TRADE_NOT_EXIST" };
      if (fields.method === "alipay.trade.precreate") {
        trades.set(biz.out_trade_no, { out_trade_no: biz.out_trade_no, total_amount: biz.total_amount, subject: biz.subject, trade_no: "", status: "" });
        return answer(res, member, { code: "10000", msg: "Success", out_trade_no: biz.out_trade_no, qr_code: `https://qr.alipay.com/bax${digits(20)}` });
      }
      if (fields.method === "alipay.trade.query") {
        if (!trade?.status) return answer(res, member, notExist);
        return answer(res, member, { code: "10000", msg: "Success", out_trade_no: trade.out_trade_no, trade_no: trade.trade_no, trade_status: trade.status, total_amount: trade.total_amount });
      }
      if (fields.method === "alipay.trade.close") {
        if (!trade?.status) return answer(res, member, notExist);
        if (trade.status !== "WAIT_BUYER_PAY") return answer(res, member, { code: "40004", msg: "Business Failed", sub_code: "ACQ.TRADE_STATUS_ERROR" });
        trade.status = "TRADE_CLOSED";
        return answer(res, member, { code: "10000", msg: "Success", out_trade_no: trade.out_trade_no });
      }
      return answer(res, "error_response", { code: "40002", msg: "Invalid Arguments", sub_code: "isv.invalid-method" });
    });
  });
  await new Promise((resolveListen) => server.listen(0, "127.0.0.1", resolveListen));
  const url = `http://127.0.0.1:${server.address().port}/gateway.do`;
  return {
    url,
    settings: { ...credentials.settings, VESSAMO_ALIPAY_GATEWAY_URL: url },
    trades,
    requests,
    notification,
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

/** Delivers a notification to the service as Alipay does (a form POST). */
export async function deliverAlipay(serviceUrl, body) {
  const response = await fetch(`${serviceUrl}/api/payment/notify/alipay`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded; charset=utf-8" },
    body,
  });
  return { status: response.status, text: await response.text() };
}
