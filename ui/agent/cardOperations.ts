// What only the cards below the first screen need: the operations they call and what
// the wallet's follow-ups run. It loads after the first paint, with those cards (see
// cardOperationsLoader.ts).
import { createDesktopOperations, type DesktopOperations } from "./desktop/desktopOperations";
import type { FollowUp, FollowUpContext } from "./followUps";
import type { IdSource } from "./privacy/deviceIdentity";
import { createPrivacyOperations, type PrivacyOperations } from "./privacy/privacyOperations";
import type { WalletRunName } from "./wallet/walletDomain";
import { createWalletOperations, type WalletOperations } from "./wallet/walletOperations";
import { createWalletRuns } from "./wallet/walletRuns";

export type CardOperations = PrivacyOperations & DesktopOperations & WalletOperations;

/** One controller's share of the cards' code. */
export interface CardPart {
  operations: CardOperations;
  runs: Record<WalletRunName, FollowUp["run"]>;
  stop(): void;
}

export function createCardPart(ctx: FollowUpContext, ids: IdSource): CardPart {
  const wallet = createWalletRuns(ctx);
  return {
    operations: { ...createPrivacyOperations(ctx, ids), ...createDesktopOperations(ctx), ...createWalletOperations(ctx) },
    runs: wallet.runs,
    stop: wallet.stop,
  };
}
