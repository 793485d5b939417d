import type { AgentDecision, DecisionInput } from "../decision";
import type {
  ActivityEvent,
  PaymentOrder,
  PaymentOrderRequest,
  PaymentReadiness,
  PointBalance,
  PrivacyDeleteResult,
  ReleaseInfo,
} from "./serviceRecords";

/** The interface's only link to the Vessamo service. Every operation answers a record or none; nothing throws. */
export interface ServiceClient {
  requestDecision(input: DecisionInput): Promise<AgentDecision | null>;
  fetchPaymentReadiness(): Promise<PaymentReadiness | null>;
  fetchPointBalance(customerId: string): Promise<PointBalance | null>;
  fetchLatestRelease(): Promise<ReleaseInfo | null>;
  createPaymentOrder(request: PaymentOrderRequest): Promise<PaymentOrder | null>;
  reportEvent(event: ActivityEvent): Promise<boolean>;
  requestServerExport(deviceId: string): Promise<unknown>;
  requestServerDelete(deviceId: string): Promise<PrivacyDeleteResult | null>;
  /** With the device id that placed the order, the answer names it (`customerId`); without, it does not. */
  fetchPaymentOrder(orderId: string | number, customerId?: string | null): Promise<PaymentOrder | null>;
  fetchPaymentOrderStatus(outTradeNo: string, customerId?: string | null): Promise<PaymentOrder | null>;
}
