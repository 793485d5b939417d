// The operations only the cards below the first screen call. They load after the
// first paint, with those cards (see cardOperationsLoader.ts).
import { createDesktopOperations, type DesktopOperations } from "./desktop/desktopOperations";
import type { FollowUpContext } from "./followUps";
import type { IdSource } from "./privacy/deviceIdentity";
import { createPrivacyOperations, type PrivacyOperations } from "./privacy/privacyOperations";
import { createWalletOperations, type WalletOperations } from "./wallet/walletOperations";

export type CardOperations = PrivacyOperations & DesktopOperations & WalletOperations;

export function createCardOperations(ctx: FollowUpContext, ids: IdSource): CardOperations {
  return { ...createPrivacyOperations(ctx, ids), ...createDesktopOperations(ctx), ...createWalletOperations(ctx) };
}
