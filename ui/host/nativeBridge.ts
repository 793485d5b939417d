import type { NativeBridge } from "../agent/ports/hostBridge";
import { type Answer, forwardWhenLoaded, loadOnce } from "../agent/loadOnce";
import type { HostCalls } from "./hostCalls";
import { pageIsInsideHost, type HostWindow } from "./hostWindow";

/** The three wrappers, loaded on first use so that the website never fetches them. */
export interface BridgeModuleLoaders {
  core(): Promise<typeof import("./modules/core")>;
  notification(): Promise<typeof import("./modules/notification")>;
  autostart(): Promise<typeof import("./modules/autostart")>;
}

export const lazyBridgeModules: BridgeModuleLoaders = {
  core: () => import("./modules/core"),
  notification: () => import("./modules/notification"),
  autostart: () => import("./modules/autostart"),
};

/**
 * The bridge to the desktop host. Outside it every call answers "unavailable" (or none)
 * at once; inside, the calls' code loads with the first one, after the first paint.
 */
export function createNativeBridge(
  win: HostWindow | null,
  modules: BridgeModuleLoaders = lazyBridgeModules,
  loadCalls: () => Promise<typeof import("./hostCalls")> = () => import("./hostCalls"),
): NativeBridge {
  const inside = () => win !== null && pageIsInsideHost(win);
  // Called only once `inside()` has found the window.
  const calls = loadOnce(() => loadCalls().then(({ createHostCalls }) => createHostCalls(win!, modules)));
  function forward<K extends keyof HostCalls>(name: K, none: Answer<HostCalls, K>): HostCalls[K] {
    const whenLoaded = forwardWhenLoaded(calls, name, none) as (...args: unknown[]) => Promise<unknown>;
    return ((...args: unknown[]) => (inside() ? whenLoaded(...args) : Promise.resolve(none))) as HostCalls[K];
  }
  return {
    isInsideHost: inside,
    requestNativeSnapshot: forward("requestNativeSnapshot", null),
    requestNotificationPermission: forward("requestNotificationPermission", "unavailable"),
    sendDesktopNotification: forward("sendDesktopNotification", "unavailable"),
    getStartAtLogOn: forward("getStartAtLogOn", null),
    setStartAtLogOn: forward("setStartAtLogOn", null),
  };
}
