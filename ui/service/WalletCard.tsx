import { useAgentView, useController } from "../screen/agentContext";
import { groupDigits } from "../screen/displayRules";
import { CreditCard, Wallet } from "../screen/cardIcons";
import { LazyQrCode } from "./LazyQrCode";
import { channelStatusFor, isSandbox, providerNames } from "../agent/wallet/walletRules";
import { customPackage, paymentProviders, pointPackages } from "./walletChoices";
import "../screen/lowerCards.css";
import "./WalletCard.css";

export function WalletCard() {
  const controller = useController();
  const wallet = useAgentView((v) => v.wallet);
  // Derived here, at each redraw, so that its code and texts load with the card.
  const status = channelStatusFor(wallet.readiness, wallet.provider);
  const order = wallet.currentOrder;
  const qrText = typeof order?.qrCode === "string" ? order.qrCode : "";
  const payUrl = typeof order?.payUrl === "string" ? order.payUrl : "";
  return (
    <section class="wallet-card">
      <div class="wallet-header">
        <Wallet size={18} aria-hidden="true" />
        <div>
          <p class="eyebrow">账户</p>
          <h3>{groupDigits(wallet.pointBalance)} points</h3>
        </div>
      </div>
      <p class="balance-message">{wallet.balanceMessage}</p>
      <div class="payment-tabs" role="group" aria-label="Payment provider">
        {paymentProviders.map((provider) => (
          <button
            type="button"
            key={provider}
            class={provider === wallet.provider ? "active" : undefined}
            onClick={() => controller.chooseProvider(provider)}
          >
            {providerNames[provider]}
            {isSandbox(wallet.readiness, provider) && <span class="sandbox-mark">沙箱</span>}
          </button>
        ))}
      </div>
      <div class={`payment-readiness ${status.canCreateOrder ? "ready" : "disabled"}`}>
        <strong>{status.label}</strong>
        <span>{status.message}</span>
      </div>
      <div class="package-grid">
        {pointPackages.map((item) => (
          <button
            type="button"
            key={item.code}
            class={item.code === wallet.selectedPackage ? "active" : undefined}
            onClick={() => controller.choosePackage(item.code)}
          >
            <span>{item.label}</span>
            <small>{item.points} pts</small>
          </button>
        ))}
        <button
          type="button"
          class={wallet.selectedPackage === "custom" ? "active" : undefined}
          onClick={() => controller.choosePackage("custom")}
        >
          <span>{customPackage.label}</span>
          <small>{customPackage.note}</small>
        </button>
      </div>
      {wallet.selectedPackage === "custom" && (
        <label class="amount-field">
          <span>金额</span>
          <input
            type="number"
            min="1"
            value={wallet.customAmount}
            onInput={(event) => {
              const raw = event.currentTarget.value;
              controller.setCustomAmount(raw === "" ? 0 : Number(raw));
            }}
          />
        </label>
      )}
      <button
        type="button"
        class="pay-button"
        disabled={!status.canCreateOrder || wallet.placingOrder}
        onClick={() => controller.placeOrder()}
      >
        <CreditCard size={18} aria-hidden="true" />
        创建订单
      </button>
      <div class="payment-result">
        <p>{wallet.paymentMessage}</p>
        {order && (
          <>
            {qrText !== "" && (
              <div class="qr-box" role="img" aria-label="Payment QR code">
                <LazyQrCode text={qrText} />
              </div>
            )}
            {qrText === "" && payUrl !== "" && (
              // The gateway gave a pay page but no code to scan: offer the page itself.
              <a class="pay-link" href={payUrl} target="_blank" rel="noreferrer">
                打开支付页面
              </a>
            )}
            <dl>
              <dt>Order</dt>
              <dd>{String(order.outTradeNo ?? "")}</dd>
              <dt>Status</dt>
              <dd>{String(order.status ?? "")}</dd>
            </dl>
          </>
        )}
      </div>
    </section>
  );
}
