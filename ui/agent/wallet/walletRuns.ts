import type { TimerHandle } from "../environment";
import type { FollowUp, FollowUpContext } from "../followUps";
import type { PaymentOrder } from "../ports/serviceRecords";
import type { WalletRunName } from "./walletDomain";
import { channelStatusFor, isPayableOrder, orderPollPeriodMs, walletMessages } from "./walletRules";

/**
 * What the wallet's rows of the follow-up table run: channel readiness, the balance,
 * and polling an order until paid. Only the wallet card shows their results, so this
 * loads with it, after the first paint.
 */
export function createWalletRuns(ctx: FollowUpContext): { runs: Record<WalletRunName, FollowUp["run"]>; stop(): void } {
  const { env } = ctx;
  const paidOrders = new Set<string>();
  let pollTimer: TimerHandle | null = null;

  /** `sentFor` is the poll follow-up's trigger when this poll was started; a later one drops the answer. */
  function pollOrder(sentFor: unknown): void {
    const order = ctx.state().wallet.currentOrder;
    if (!order || ctx.isStopped()) return;
    ctx.whenCurrent("pollOrder", sentFor, env.service.fetchPaymentOrder(order.id ?? "", ctx.state().deviceId), (answer) => {
      if (!answer) return;
      ctx.setWallet({ currentOrder: answer });
      if (answer.status === "paid") creditPaidOrder(answer);
    });
  }

  function restartOrderPoll(payable: boolean, sentFor: unknown): void {
    if (pollTimer !== null) env.timers.clearInterval(pollTimer);
    pollTimer = payable ? env.timers.setInterval(() => pollOrder(sentFor), orderPollPeriodMs) : null;
  }

  /** The paid outcome is applied once per order, however many poll answers say "paid". */
  function creditPaidOrder(order: PaymentOrder): void {
    const key = String(order.id ?? order.outTradeNo ?? "");
    if (paidOrders.has(key)) return;
    paidOrders.add(key);
    ctx.setWallet({ paymentMessage: walletMessages.paid });
    const deviceId = ctx.state().deviceId;
    ctx.whenAnswered(
      env.service.fetchPointBalance(deviceId),
      (balance) => {
        if (balance) ctx.setWallet({ pointBalance: balance.points, balanceMessage: walletMessages.balanceSynced });
        else {
          const points = typeof order.points === "number" && Number.isFinite(order.points) ? order.points : 0;
          ctx.setWallet({ pointBalance: ctx.state().wallet.pointBalance + points, balanceMessage: walletMessages.balanceProvisional });
        }
      },
      () => ctx.state().deviceId === deviceId,
    );
  }

  return {
    stop() {
      if (pollTimer !== null) env.timers.clearInterval(pollTimer);
      pollTimer = null;
    },

    runs: {
      loadReadiness: (_v, provider) => {
        ctx.whenCurrent("loadReadiness", provider, env.service.fetchPaymentReadiness(), (readiness) => {
          const wallet = ctx.view().wallet;
          ctx.setWallet({ readiness, paymentMessage: channelStatusFor(readiness, wallet.provider).message });
        });
      },
      loadBalance: (v, deviceId) => {
        ctx.whenCurrent("loadBalance", deviceId, env.service.fetchPointBalance(v.deviceId), (balance) => {
          if (balance) ctx.setWallet({ pointBalance: balance.points, balanceMessage: walletMessages.balanceSynced });
          else ctx.setWallet({ balanceMessage: walletMessages.balanceUnavailable });
        });
      },
      pollOrder: (v, sentFor) => restartOrderPoll(isPayableOrder(v.wallet.currentOrder), sentFor),
    },
  };
}
