import type { PaymentOrder, PaymentProvider, PaymentReadiness } from "../ports/serviceRecords";
import type { WalletState } from "./walletState";

export type { PackageChoice, WalletState } from "./walletState";

export const walletMessages = {
  creating: "正在创建支付订单...",
  channelUnavailable: "支付渠道暂不可用，请稍后重试。",
  scanToPay: "请使用手机扫码支付。",
  qrPending: "商户凭据已配置，但网关二维码还未返回。",
  notConfigured: "商户凭据尚未配置。",
  paid: "支付已到账，点数余额已刷新。",
  balanceSynced: "余额已从服务端账本同步。",
  balanceUnavailable: "暂未连接到账本余额，支付成功后会继续刷新。",
  balanceProvisional: "服务端账本暂不可用，已按当前订单临时刷新余额。",
  clearedPayment: "本地数据已清除，支付状态已重置。",
  clearedBalance: "本地数据已清除，正在同步新的账本余额。",
  resetPayment: "本机匿名 ID 已重置。",
  resetBalance: "已切换本机 ID，正在同步新的账本余额。",
} as const;

export const providerNames: Record<PaymentProvider, string> = { wechat: "微信", alipay: "支付宝" };

/** A new device id starts from an empty wallet: its order and balance belonged to the old one. */
export function walletForNewDevice(reason: "reset" | "cleared"): Partial<WalletState> {
  return reason === "reset"
    ? { currentOrder: null, pointBalance: 0, paymentMessage: walletMessages.resetPayment, balanceMessage: walletMessages.resetBalance }
    : { currentOrder: null, pointBalance: 0, paymentMessage: walletMessages.clearedPayment, balanceMessage: walletMessages.clearedBalance };
}

export interface ChannelStatus {
  label: string;
  message: string;
  canCreateOrder: boolean;
}

/** True when the service's sandbox, not a real gateway, serves the provider. */
export function isSandbox(readiness: PaymentReadiness | null, provider: PaymentProvider): boolean {
  const entry = readiness?.providers?.[provider];
  return entry?.configured !== true && (entry?.sandbox === true || entry?.status === "sandbox");
}

export function channelStatusFor(readiness: PaymentReadiness | null, provider: PaymentProvider): ChannelStatus {
  const entry = readiness?.providers?.[provider];
  if (!entry) return { label: "检测中", message: "正在检测支付渠道状态。", canCreateOrder: false };
  const name = providerNames[provider];
  if (entry.configured === true) {
    return { label: "可支付", message: `${name} 支付已就绪，可以创建订单。`, canCreateOrder: true };
  }
  // The sandbox takes orders but no money; it must never pass for the real thing.
  if (isSandbox(readiness, provider)) {
    return { label: "沙箱", message: `${name} 沙箱模式：可以创建订单，不会产生真实扣款。`, canCreateOrder: true };
  }
  if (entry.status === "incomplete") {
    return { label: "待配置", message: `${name} 商户配置未完整，暂不开放创建订单。`, canCreateOrder: false };
  }
  return { label: "未上线", message: `${name} 商户凭据尚未启用，暂不开放创建订单。`, canCreateOrder: false };
}

function hasText(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

/** An order the payer can still pay: pending with a QR text or a pay link. */
export function isPayableOrder(order: PaymentOrder | null): boolean {
  return order !== null && order.status === "pending" && (hasText(order.qrCode) || hasText(order.payUrl));
}

/** The line shown under the button once the service has created an order. */
export function messageForNewOrder(order: PaymentOrder): string {
  if (hasText(order.qrCode) || hasText(order.payUrl)) return walletMessages.scanToPay;
  if (order.providerConfigured === true) return walletMessages.qrPending;
  return walletMessages.notConfigured;
}

export const orderPollPeriodMs = 3_000;
