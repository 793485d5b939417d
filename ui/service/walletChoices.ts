import type { PaymentProvider } from "../agent/ports/serviceRecords";
import type { PackageChoice } from "../agent/wallet/walletRules";

/** The providers and packages the wallet card offers, in the order shown. */
export const paymentProviders: readonly PaymentProvider[] = ["wechat", "alipay"];

export interface PointPackage {
  code: Exclude<PackageChoice, "custom">;
  label: string;
  points: string;
}

/** Display texts only: the service fixes every price and point count. */
export const pointPackages: readonly PointPackage[] = [
  { code: "starter", label: "¥99", points: "9,900" },
  { code: "pro", label: "¥199", points: "25,000" },
  { code: "team", label: "¥399", points: "60,000" },
];

export const customPackage = { code: "custom", label: "自定义", note: "1 元起" } as const;
