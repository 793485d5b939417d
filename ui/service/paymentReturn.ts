import type { PaymentOrder } from "../agent/ports/serviceRecords";

/** The merchant order number and the provider's trade status from the page's address. */
export function readReturnParameters(search: string): { orderNumber: string | null; tradeStatus: string } {
  const query = new URLSearchParams(search);
  const outTradeNo = query.get("out_trade_no");
  const merchantOrderNo = query.get("merchant_order_no");
  const orderNumber = outTradeNo ? outTradeNo : merchantOrderNo ? merchantOrderNo : null;
  return { orderNumber, tradeStatus: query.get("trade_status") ?? "" };
}

const captions: Record<string, string> = {
  paid: "支付成功",
  pending: "等待到账",
  expired: "订单已过期",
  closed: "订单已关闭",
};

/** Caption and state class of the status block. */
export function statusCaption(order: PaymentOrder | null, loading: boolean): { caption: string; stateClass: string } {
  if (!order) return { caption: loading ? "查询中" : "查询结果", stateClass: "unknown" };
  const status = String(order.status ?? "");
  return { caption: loading ? "查询中" : (captions[status] ?? "查询结果"), stateClass: status };
}

export const returnMessages = {
  querying: "正在查询订单状态...",
  noOrderNumber: "未找到订单号。",
  updated: "订单状态已更新。",
  notFound: "服务器暂未找到该订单。",
} as const;
