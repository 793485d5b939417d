import type { FollowUpContext } from "../followUps";
import type { PaymentProvider } from "../ports/serviceRecords";
import { channelStatusFor, messageForNewOrder, walletMessages, type PackageChoice } from "./walletRules";

export interface WalletOperations {
  chooseProvider(provider: PaymentProvider): void;
  choosePackage(choice: PackageChoice): void;
  setCustomAmount(amount: number): void;
  placeOrder(): void;
}

/** What the wallet card asks for: the provider, the package or amount, and placing an order. */
export function createWalletOperations(ctx: FollowUpContext): WalletOperations {
  const { env } = ctx;
  return {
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
  };
}
