import { useEffect, useState } from "preact/hooks";
import { BrandBlock } from "../screen/BrandBlock";
import { groupDigits } from "../screen/displayRules";
import { readReturnParameters, returnMessages, statusCaption } from "./paymentReturn";
import type { PaymentOrder } from "../agent/ports/serviceRecords";
import { buildSettings } from "../settings";
import { pageIsInsideHost } from "../host/hostWindow";
import { defaultInstallerPath, downloadHref } from "./release";
import type { ServiceClient } from "../agent/ports/serviceClient";
import "../screen/lowerCards.css";
import "./PaymentReturnPage.css";

/**
 * The page a payment provider sends the payer back to: one look-up of the
 * order, and the ledger balance of its customer. Texts from the address and
 * the answer are rendered as text, never as markup.
 *
 * `deviceId` is this browser's stored device id, if it has one (the page never
 * creates one). The service names the order's customer, and so the balance is
 * shown, only when that id placed the order: an order number alone, which
 * people share with support, reveals no one's balance.
 */
export function PaymentReturnPage({ search, service, deviceId = null }: { search: string; service: ServiceClient; deviceId?: string | null }) {
  const [{ orderNumber, tradeStatus }] = useState(() => readReturnParameters(search));
  const [order, setOrder] = useState<PaymentOrder | null>(null);
  const [balance, setBalance] = useState<number | null>(null);
  const [loading, setLoading] = useState(orderNumber !== null);
  const [message, setMessage] = useState<string>(orderNumber === null ? returnMessages.noOrderNumber : returnMessages.querying);

  useEffect(() => {
    if (orderNumber === null) return;
    let open = true;
    void service.fetchPaymentOrderStatus(orderNumber, deviceId).then((found) => {
      if (!open) return;
      setOrder(found);
      setLoading(false);
      setMessage(found ? returnMessages.updated : returnMessages.notFound);
      const customerId = found?.customerId;
      if (typeof customerId === "string" && customerId !== "") {
        void service.fetchPointBalance(customerId).then((record) => {
          if (open && record) setBalance(record.points);
        });
      }
    });
    return () => {
      open = false;
    };
  }, [orderNumber, service, deviceId]);

  const { caption, stateClass } = statusCaption(order, loading);
  const paid = order?.status === "paid";
  const heading = paid ? `${groupDigits(Number(order?.points ?? 0))} points 已到账` : message;

  return (
    <main class="payment-return-page">
      <section class="payment-return-card">
        <BrandBlock subtitle="支付结果" />
        <div class={`payment-status ${stateClass}`}>
          <span>{caption}</span>
          <h2>{heading}</h2>
          {balance !== null && <p>当前账本余额：{groupDigits(balance)} points</p>}
          {tradeStatus !== "" && <p>支付平台状态：{tradeStatus}</p>}
        </div>
        <dl class="return-details">
          <div>
            <dt>商户订单号</dt>
            <dd>{orderNumber ?? "-"}</dd>
          </div>
          <div>
            <dt>本地订单状态</dt>
            <dd>{order ? String(order.status ?? "-") : "-"}</dd>
          </div>
          <div>
            <dt>金额</dt>
            <dd>{order ? `¥${String(order.amountYuan ?? "")}` : "-"}</dd>
          </div>
        </dl>
        <div class="return-actions">
          <a class="download-button" href="/">
            返回 Vessamo
          </a>
          <a
            class="secondary-link"
            href={downloadHref(defaultInstallerPath, pageIsInsideHost(window), buildSettings.siteBaseUrl)}
            download=""
          >
            下载桌面版
          </a>
        </div>
      </section>
    </main>
  );
}
