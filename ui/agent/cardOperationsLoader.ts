import type { CardOperations } from "./cardOperations";
import type { FollowUpContext } from "./followUps";
import type { IdSource } from "./privacy/deviceIdentity";

type CardOperationsModule = typeof import("./cardOperations");

let loaded: CardOperationsModule | null = null;
let pending: Promise<CardOperationsModule> | null = null;

/**
 * Loads the cards' operations once; a failed load can be tried again. The cards that
 * call them wait for this too, so by the time a card shows, its operations are in.
 */
export function loadCardOperations(): Promise<CardOperationsModule> {
  return (pending ??= import("./cardOperations").then(
    (module) => (loaded = module),
    (error: unknown) => {
      pending = null;
      throw error;
    },
  ));
}

/** Every operation's name, checked against the type, so none can be left out. */
const operationNames: Record<keyof CardOperations, 0> = {
  setEventSync: 0,
  resetDeviceId: 0,
  exportLocalData: 0,
  clearLocalData: 0,
  exportServerData: 0,
  deleteServerData: 0,
  requestNotificationPermission: 0,
  toggleStartAtLogOn: 0,
  setQuietWhenBusy: 0,
  chooseProvider: 0,
  choosePackage: 0,
  setCustomAmount: 0,
  placeOrder: 0,
};

/**
 * The cards' operations for one controller. A call runs at once when their code is in,
 * so a click's download still starts inside the click; one that comes before runs
 * when it arrives, unless the agent has stopped by then.
 */
export function lateCardOperations(ctx: FollowUpContext, ids: IdSource): CardOperations {
  let operations: CardOperations | null = null;
  const call = (name: keyof CardOperations, args: unknown[]) => (module: CardOperationsModule) => {
    if (ctx.isStopped()) return;
    operations ??= module.createCardOperations(ctx, ids);
    (operations[name] as (...values: unknown[]) => void)(...args);
  };
  const forward = {} as Record<keyof CardOperations, (...args: unknown[]) => void>;
  for (const name of Object.keys(operationNames) as (keyof CardOperations)[]) {
    forward[name] = (...args) => {
      if (loaded) call(name, args)(loaded);
      else loadCardOperations().then(call(name, args), () => {});
    };
  }
  return forward as CardOperations;
}
