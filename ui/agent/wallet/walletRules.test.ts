import { describe, expect, it } from "vitest";
import { channelStatusFor, isPayableOrder, messageForNewOrder } from "./walletRules";

describe("channelStatusFor", () => {
  const wechatReady = { providers: { wechat: { configured: true } } };
  it.each([
    ["no readiness", null, "wechat", "检测中", "正在检测支付渠道状态。", false],
    ["no entry for the provider", wechatReady, "alipay", "检测中", "正在检测支付渠道状态。", false],
    ["no providers member", {}, "wechat", "检测中", "正在检测支付渠道状态。", false],
    ["configured", wechatReady, "wechat", "可支付", "微信 支付已就绪，可以创建订单。", true],
    ["incomplete", { providers: { alipay: { configured: false, status: "incomplete" } } }, "alipay", "待配置", "支付宝 商户配置未完整，暂不开放创建订单。", false],
    ["another status", { providers: { alipay: { configured: false, status: "disabled" } } }, "alipay", "未上线", "支付宝 商户凭据尚未启用，暂不开放创建订单。", false],
    ["configured as text", { providers: { wechat: { configured: "true" } } }, "wechat", "未上线", "微信 商户凭据尚未启用，暂不开放创建订单。", false],
    ["the sandbox", { providers: { wechat: { configured: false, status: "sandbox", sandbox: true } } }, "wechat", "沙箱", "微信 沙箱模式：可以创建订单，不会产生真实扣款。", true],
    ["the sandbox, marked by status only", { providers: { alipay: { configured: false, status: "sandbox" } } }, "alipay", "沙箱", "支付宝 沙箱模式：可以创建订单，不会产生真实扣款。", true],
    ["real credentials win over a sandbox mark", { providers: { wechat: { configured: true, sandbox: true } } }, "wechat", "可支付", "微信 支付已就绪，可以创建订单。", true],
  ] as const)("%s", (_label, readiness, provider, label, message, canCreateOrder) => {
    expect(channelStatusFor(readiness as never, provider)).toEqual({ label, message, canCreateOrder });
  });
});

describe("orders", () => {
  it.each([
    [{ status: "pending", qrCode: "weixin://x" }, true, "请使用手机扫码支付。"],
    [{ status: "pending", qrCode: "", payUrl: "https://pay.example/x" }, true, "请使用手机扫码支付。"],
    [{ status: "pending", providerConfigured: true }, false, "商户凭据已配置，但网关二维码还未返回。"],
    [{ status: "pending" }, false, "商户凭据尚未配置。"],
    [{ status: "paid", qrCode: "weixin://x" }, false, "请使用手机扫码支付。"],
  ])("%j: payable %s, message %s", (order, payable, message) => {
    expect(isPayableOrder(order)).toBe(payable);
    expect(messageForNewOrder(order)).toBe(message);
  });
});
