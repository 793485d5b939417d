import type { AgentEnvironment, PagePort } from "./agent/environment";
import { forwardWhenLoaded, loadOnce } from "./agent/loadOnce";
import { openDocumentStore } from "./agent/localStore";
import { createNativeBridge } from "./host/nativeBridge";
import { pageIsInsideHost, type HostWindow } from "./host/hostWindow";
import type { ServiceClient } from "./agent/ports/serviceClient";
import { buildSettings } from "./settings";

/** The event the desktop host dispatches on the window when its window is hidden or shown again. */
export const hostVisibilityEvent = "vessamo-host-visibility";

/** A page port over a real document: visibility and the input events of its window. */
export function documentPage(win: Window): PagePort {
  return {
    isVisible: () => win.document.visibilityState !== "hidden",
    listen(target, type, handler, options) {
      const eventTarget: EventTarget = target === "window" ? win : win.document;
      eventTarget.addEventListener(type, handler, options?.passive ? { passive: true } : undefined);
      return () => eventTarget.removeEventListener(type, handler);
    },
    listenHostVisibility(handler) {
      const onEvent = (event: Event) => {
        const visible = (event as CustomEvent<unknown>).detail as { visible?: unknown } | null | undefined;
        // Anything but a clear yes or no is not the host's word and is ignored.
        if (typeof visible?.visible === "boolean") handler(visible.visible);
      };
      win.addEventListener(hostVisibilityEvent, onEvent);
      return () => win.removeEventListener(hostVisibilityEvent, onEvent);
    },
  };
}

/** Offers generated content to the user as a downloaded file. */
export function downloadThroughLink(win: Window, file: { fileName: string; mediaType: string; content: string }): void {
  const url = URL.createObjectURL(new Blob([file.content], { type: `${file.mediaType};charset=utf-8` }));
  const link = win.document.createElement("a");
  link.href = url;
  link.download = file.fileName;
  link.rel = "noopener";
  link.style.display = "none";
  win.document.body.append(link);
  link.click();
  link.remove();
  // Give the browser time to start the download before the address goes away.
  win.setTimeout(() => URL.revokeObjectURL(url), 30_000);
}

/**
 * The service client of this build, over the document's own fetch. Its code loads
 * with the first request, which comes after the first paint; a client that cannot
 * load answers none, as the service being away would.
 *
 * The desktop host's own origin holds no API, so a page inside it that was built
 * without a service address has no service: every call answers none at once,
 * without asking the host for a path it would answer with the interface document.
 */
export function browserServiceClient(
  win: Window,
  load: () => Promise<typeof import("./service/serviceClient")> = () => import("./service/serviceClient"),
  baseUrl: string = buildSettings.serviceBaseUrl,
): ServiceClient {
  const noService = baseUrl === "" && pageIsInsideHost(win);
  // A client that never loads answers none to every call.
  const ready = loadOnce(() =>
    noService
      ? Promise.reject(new Error("no service address inside the desktop host"))
      : load().then(({ createServiceClient }) => createServiceClient({ baseUrl, fetch: win.fetch.bind(win), now: () => Date.now() })),
  );
  return {
    requestDecision: forwardWhenLoaded(ready, "requestDecision", null),
    fetchPaymentReadiness: forwardWhenLoaded(ready, "fetchPaymentReadiness", null),
    fetchPointBalance: forwardWhenLoaded(ready, "fetchPointBalance", null),
    fetchLatestRelease: forwardWhenLoaded(ready, "fetchLatestRelease", null),
    createPaymentOrder: forwardWhenLoaded(ready, "createPaymentOrder", null),
    reportEvent: forwardWhenLoaded(ready, "reportEvent", false),
    requestServerExport: forwardWhenLoaded(ready, "requestServerExport", null),
    requestServerDelete: forwardWhenLoaded(ready, "requestServerDelete", null),
    fetchPaymentOrder: forwardWhenLoaded(ready, "fetchPaymentOrder", null),
    fetchPaymentOrderStatus: forwardWhenLoaded(ready, "fetchPaymentOrderStatus", null),
  };
}

/** The agent's environment in a real document: the one place that touches globals. */
export function browserEnvironment(win: Window): AgentEnvironment {
  const crypto = win.crypto as Crypto | undefined;
  return {
    clock: { now: () => Date.now() },
    timers: {
      setInterval: (callback, ms) => win.setInterval(callback, ms),
      clearInterval: (handle) => win.clearInterval(handle as number),
    },
    store: openDocumentStore(win),
    page: documentPage(win),
    bridge: createNativeBridge(win as unknown as HostWindow),
    service: browserServiceClient(win),
    ids: {
      randomUUID: typeof crypto?.randomUUID === "function" ? () => crypto.randomUUID() : null,
      random: () => Math.random(),
    },
    download: (file) => downloadThroughLink(win, file),
  };
}
