import type { DomainPart, FollowUp } from "../followUps";

export type WalletRunName = "loadReadiness" | "loadBalance" | "pollOrder";

/**
 * The points wallet's rows of the follow-up table: channel readiness, the balance, and
 * polling an order until paid. What they run loads with the wallet card
 * (walletRuns.ts); `run` hands each row its part. Placing an order is the card's
 * (walletOperations.ts).
 */
export function createWalletDomain(run: (name: WalletRunName) => FollowUp["run"]): DomainPart {
  return {
    followUps: [
      { name: "loadReadiness", trigger: (v) => v.wallet.provider, run: run("loadReadiness") },
      { name: "loadBalance", trigger: (v) => v.deviceId, run: run("loadBalance") },
      { name: "pollOrder", trigger: (v) => [v.deviceId, v.wallet.currentOrder], run: run("pollOrder") },
    ],
  };
}
