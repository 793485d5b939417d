/** Records the service answers with, as the interface reads them. Values are used as they come. */

export type PaymentProvider = "wechat" | "alipay";

export interface ProviderReadiness {
  configured?: boolean;
  status?: string;
  /** Served by the service's sandbox: orders are taken, no money moves. */
  sandbox?: boolean;
}

export interface PaymentReadiness {
  providers?: Partial<Record<string, ProviderReadiness>>;
}

export interface PointBalance {
  points: number;
}

export interface ReleaseInfo {
  version?: string;
  bytes?: number;
  sha256?: string;
  path?: string | null;
}

export interface PaymentOrderRequest {
  provider: PaymentProvider;
  packageCode?: string;
  amount?: number;
  customerId: string;
}

export interface PaymentOrder {
  id?: string | number;
  outTradeNo?: string;
  status?: string;
  qrCode?: string;
  payUrl?: string;
  providerConfigured?: boolean;
  points?: number;
  amountYuan?: number | string;
  customerId?: string;
  [member: string]: unknown;
}

export interface ActivityEvent {
  anonymousDeviceId: string;
  eventType: "routine_completed" | "routine_snoozed";
  workState: string;
  routineId: string;
  actionId: string;
  durationSeconds: number;
  payload?: Record<string, unknown>;
}

export interface PrivacyDeleteResult {
  deleted?: Record<string, unknown>;
  [member: string]: unknown;
}
