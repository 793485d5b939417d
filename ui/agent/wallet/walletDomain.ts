import type { TimerHandle } from "../environment";
import type { DomainPart, FollowUpContext } from "../followUps";
import type { PaymentOrder, PaymentProvider } from "../ports/serviceRecords";
import {
  channelStatusFor,
  isPayableOrder,
  messageForNewOrder,
  orderPollPeriodMs,
  walletMessages,
  type PackageChoice,
} from "./walletRules";

export interface WalletOperations {
  chooseProvider(provider: PaymentProvider): void;
  choosePackage(choice: PackageChoice): void;
  setCustomAmount(amount: number): void;
  placeOrder(): void;
}

/** The points wallet: channel readiness, the balance, placing an order and polling it until paid. */
export function createWalletDomain(ctx: FollowUpContext): DomainPart<WalletOperations> {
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

    operations: {
      chooseProvider(provider) {
        ctx.change(() => ctx.setWallet({ provider }));
      },
      choosePackage(choice) {
        ctx.change(() => ctx.setWallet({ selectedPackage: choice }));
      },
      setCustomAmount(amount) {
        ctx.change(() => ctx.setWallet({ customAmount: Number.isFinite(amount) ? amount : 0 }));
      },
      placeOrder() {
        const { wallet, deviceId } = ctx.state();
        if (ctx.isStopped() || wallet.placingOrder) return;
        const status = channelStatusFor(wallet.readiness, wallet.provider);
        if (!status.canCreateOrder) {
          ctx.change(() => ctx.setWallet({ currentOrder: null, paymentMessage: status.message }));
          return;
        }
        const request =
          wallet.selectedPackage === "custom"
            ? { provider: wallet.provider, amount: wallet.customAmount, customerId: deviceId }
            : { provider: wallet.provider, packageCode: wallet.selectedPackage, customerId: deviceId };
        ctx.change(() => ctx.setWallet({ paymentMessage: walletMessages.creating, placingOrder: true }));
        ctx.whenAnswered(env.service.createPaymentOrder(request), (order) => {
          // An order made for an id that has since been reset or cleared is not shown.
          if (ctx.state().deviceId !== deviceId) {
            ctx.setWallet({ placingOrder: false });
            return;
          }
          if (!order) ctx.setWallet({ currentOrder: null, paymentMessage: walletMessages.channelUnavailable, placingOrder: false });
          else ctx.setWallet({ currentOrder: order, paymentMessage: messageForNewOrder(order), placingOrder: false });
        });
      },
    },

    followUps: [
      {
        name: "loadReadiness",
        trigger: (v) => v.wallet.provider,
        run: (_v, provider) => {
          ctx.whenCurrent("loadReadiness", provider, env.service.fetchPaymentReadiness(), (readiness) => {
            const wallet = ctx.view().wallet;
            ctx.setWallet({ readiness, paymentMessage: channelStatusFor(readiness, wallet.provider).message });
          });
        },
      },
      {
        name: "loadBalance",
        trigger: (v) => v.deviceId,
        run: (v, deviceId) => {
          ctx.whenCurrent("loadBalance", deviceId, env.service.fetchPointBalance(v.deviceId), (balance) => {
            if (balance) ctx.setWallet({ pointBalance: balance.points, balanceMessage: walletMessages.balanceSynced });
            else ctx.setWallet({ balanceMessage: walletMessages.balanceUnavailable });
          });
        },
      },
      {
        name: "pollOrder",
        trigger: (v) => [v.deviceId, v.wallet.currentOrder],
        run: (v, sentFor) => restartOrderPoll(isPayableOrder(v.wallet.currentOrder), sentFor),
      },
    ],
  };
}
