import type { CardOperations, CardPart } from "./cardOperations";
import type { FollowUp, FollowUpContext } from "./followUps";
import { loadOnce } from "./loadOnce";
import type { IdSource } from "./privacy/deviceIdentity";
import type { WalletRunName } from "./wallet/walletDomain";

type CardOperationsModule = typeof import("./cardOperations");

let loaded: CardOperationsModule | null = null;
/** What waits for the code, in the order it came; kept across a failed load for the next one. */
const waiting: ((module: CardOperationsModule) => void)[] = [];

/**
 * Loads the cards' code once; a failed load can be tried again. The cards that need it
 * wait for this too, so by the time one shows, its operations are in.
 */
export const loadCardOperations: () => Promise<CardOperationsModule> = loadOnce(() =>
  import("./cardOperations").then((module) => {
    loaded = module;
    for (const use of waiting.splice(0)) use(module);
    return module;
  }),
);

function whenLoaded(use: (module: CardOperationsModule) => void): void {
  if (loaded) use(loaded);
  else waiting.push(use);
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
 * One controller's share of the cards' code, usable before it is in. A call runs at
 * once when the code is in, so a click's download still starts inside the click; one
 * that comes before runs when it arrives (an operation asks for it at once, a follow-up
 * waits for the cards to load it after the first paint), unless the agent has stopped.
 */
export function lateCardPart(
  ctx: FollowUpContext,
  ids: IdSource,
): { operations: CardOperations; run(name: WalletRunName): FollowUp["run"]; stop(): void } {
  let part: CardPart | null = null;
  const withPart = (use: (part: CardPart) => void) =>
    whenLoaded((module) => {
      if (ctx.isStopped()) return;
      part ??= module.createCardPart(ctx, ids);
      use(part);
    });
  const operations = {} as Record<keyof CardOperations, (...args: unknown[]) => void>;
  for (const name of Object.keys(operationNames) as (keyof CardOperations)[]) {
    operations[name] = (...args) => {
      withPart((loadedPart) => (loadedPart.operations[name] as (...values: unknown[]) => void)(...args));
      if (!loaded) loadCardOperations().catch(() => {});
    };
  }
  return {
    operations: operations as CardOperations,
    run: (name) => (view, value) => withPart((loadedPart) => loadedPart.runs[name](view, value)),
    stop: () => part?.stop(),
  };
}
