import type { PaymentOrder, PaymentProvider, PaymentReadiness } from "../ports/serviceRecords";

export type PackageChoice = "starter" | "pro" | "team" | "custom";

/** The wallet as the dashboard shows it; nothing of it is stored. */
export interface WalletState {
  provider: PaymentProvider;
  readiness: PaymentReadiness | null;
  selectedPackage: PackageChoice;
  customAmount: number;
  currentOrder: PaymentOrder | null;
  paymentMessage: string;
  pointBalance: number;
  balanceMessage: string;
  /** True while an order request is under way, so a second press sends nothing. */
  placingOrder: boolean;
}

/**
 * The wallet the agent starts with. It lives apart from the wallet's rules and
 * messages (walletRules.ts), which only the wallet card's code uses: those load
 * with the card, after the first paint.
 */
export function initialWalletState(): WalletState {
  return {
    provider: "wechat",
    readiness: null,
    selectedPackage: "starter",
    customAmount: 19,
    currentOrder: null,
    paymentMessage: "支付接口已接入，等待服务器 MySQL 和商户凭据配置。",
    pointBalance: 0,
    balanceMessage: "服务端账本余额会在连接 API 后同步。",
    placingOrder: false,
  };
}
