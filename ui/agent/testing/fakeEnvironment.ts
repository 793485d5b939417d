import type { AgentEnvironment, DownloadFile, PagePort } from "../environment";
import { memoryStore } from "../localStore";
import type { NativeBridge, NotificationHold, NotificationOptions, NotificationResult, PermissionResult } from "../ports/hostBridge";
import type { NativeSensingSnapshot } from "../ports/nativeSnapshot";
import { createServiceClient } from "../../service/serviceClient";

/** A request the fake fetch has seen, with the means to answer it later. */
export interface SeenRequest {
  method: string;
  path: string;
  body: unknown;
  cache: string | undefined;
  reply(status: number, body: unknown): void;
  answered: boolean;
}

export type Route = (request: SeenRequest) => { status: number; body: unknown } | "defer";

/** Lets every pending promise chain run (fetch answers, JSON reading, follow-ups). */
export async function flush(): Promise<void> {
  for (let i = 0; i < 8; i += 1) await new Promise<void>((resolve) => setImmediate(resolve));
}

/**
 * A fake environment for driving the controller tick by tick: a clock that
 * moves only when told, interval timers run in time order, an in-memory
 * store, a page whose visibility the test sets, a bridge that records
 * notifications, and a fetch answered by routes or by hand.
 */
export function createFakeEnvironment(options: {
  start: number;
  store?: Record<string, string>;
  visible?: boolean;
  insideHost?: boolean;
  notificationPermission?: boolean;
  nativeSnapshot?: NativeSensingSnapshot | null;
  route?: Route;
}) {
  let now = options.start;
  let nextId = 1;
  const intervals = new Map<number, { callback: () => void; ms: number; due: number }>();
  const store = memoryStore(options.store ?? {});
  let visible = options.visible ?? true;
  const listeners = new Map<string, Set<() => void>>();
  const hostVisibilityListeners = new Set<(visible: boolean) => void>();
  const notifications: { title: string; body: string }[] = [];
  const notificationOptions: (NotificationOptions | undefined)[] = [];
  // What the stand-in host reports about the desktop: a reason to hold, or none.
  let busy: NotificationHold | null = null;
  const calls: string[] = [];
  const requests: SeenRequest[] = [];
  const downloads: DownloadFile[] = [];
  let route: Route = options.route ?? (() => ({ status: 404, body: "" }));
  let permission = options.notificationPermission ?? false;
  let nativeSnapshot = options.nativeSnapshot ?? null;
  let autostart: boolean | null = options.insideHost ? false : null;

  const page: PagePort = {
    isVisible: () => visible,
    listen(target, type, handler) {
      const key = `${target}:${type}`;
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key)!.add(handler);
      return () => listeners.get(key)!.delete(handler);
    },
    listenHostVisibility(handler) {
      hostVisibilityListeners.add(handler);
      return () => hostVisibilityListeners.delete(handler);
    },
  };

  const inside = options.insideHost ?? false;
  const bridge: NativeBridge = {
    isInsideHost: () => inside,
    async requestNativeSnapshot() {
      calls.push("host:snapshot");
      return inside ? nativeSnapshot : null;
    },
    async requestNotificationPermission(): Promise<PermissionResult> {
      calls.push("host:permission");
      if (!inside) return "unavailable";
      permission = true;
      return "granted";
    },
    async sendDesktopNotification(title, body, options): Promise<NotificationResult> {
      calls.push("host:notify");
      if (!inside) return "unavailable";
      if (!permission) return "permission_missing";
      notificationOptions.push(options);
      // The host's default holds, as for a page that sends no setting.
      if (busy && options?.quietWhenBusy !== false) return `held_${busy}`;
      notifications.push({ title, body });
      return "sent";
    },
    async getStartAtLogOn() {
      calls.push("host:autostart");
      return autostart;
    },
    async setStartAtLogOn(enabled) {
      calls.push("host:set-autostart");
      if (!inside) return null;
      autostart = enabled;
      return autostart;
    },
  };

  const fakeFetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = String(input);
    calls.push(`service:${path.split("?")[0]}`);
    return new Promise<Response>((resolve) => {
      const request: SeenRequest = {
        method: init?.method ?? "GET",
        path,
        body: typeof init?.body === "string" ? JSON.parse(init.body) : undefined,
        cache: init?.cache,
        answered: false,
        reply(status, body) {
          if (request.answered) return;
          request.answered = true;
          const text = typeof body === "string" ? body : JSON.stringify(body);
          resolve(new Response(text, { status, headers: { "Content-Type": "application/json" } }));
        },
      };
      requests.push(request);
      const answer = route(request);
      if (answer !== "defer") request.reply(answer.status, answer.body);
    });
  }) as typeof fetch;

  const env: AgentEnvironment = {
    clock: { now: () => now },
    timers: {
      setInterval(callback, ms) {
        const id = nextId++;
        intervals.set(id, { callback, ms, due: now + ms });
        return id;
      },
      clearInterval(handle) {
        intervals.delete(handle as number);
      },
    },
    store,
    page,
    bridge,
    // The service's own time limit is not under test here: its timer never fires.
    service: createServiceClient({
      baseUrl: "",
      fetch: fakeFetch,
      now: () => now,
      timers: { setTimeout: () => 0, clearTimeout: () => undefined },
    }),
    ids: { randomUUID: () => `${(nextId++).toString(16).padStart(8, "0")}-aaaa-bbbb-cccc-dddddddddddd`, random: () => 0.5 },
    download: (file) => downloads.push(file),
  };

  return {
    env,
    store,
    notifications,
    notificationOptions,
    calls,
    requests,
    downloads,
    get now() {
      return now;
    },
    get activeTimers() {
      return intervals.size;
    },
    setRoute(next: Route) {
      route = next;
    },
    setNativeSnapshot(snapshot: NativeSensingSnapshot | null) {
      nativeSnapshot = snapshot;
    },
    setAutostart(value: boolean | null) {
      autostart = value;
    },
    /** A call, a full-screen program or Do Not Disturb on the stand-in host's desktop, or none. */
    setBusy(reason: NotificationHold | null) {
      busy = reason;
    },
    listenerCount() {
      return [...listeners.values()].reduce((sum, set) => sum + set.size, hostVisibilityListeners.size);
    },
    /** Fires a page event as the browser would. */
    async fire(target: "window" | "document", type: string) {
      for (const handler of [...(listeners.get(`${target}:${type}`) ?? [])]) handler();
      await flush();
    },
    async setVisible(next: boolean) {
      visible = next;
      for (const handler of [...(listeners.get("document:visibilitychange") ?? [])]) handler();
      await flush();
    },
    /** The host says its window became visible or not (minimised or covered). */
    async setHostVisible(next: boolean) {
      for (const handler of [...hostVisibilityListeners]) handler(next);
      await flush();
    },
    /**
     * Moves the clock forward as a machine that sleeps does: nothing runs
     * meanwhile, then each interval that fell due runs once on waking.
     */
    async jump(ms: number) {
      now += ms;
      for (const [id] of [...intervals].sort((a, b) => a[1].due - b[1].due)) {
        const timer = intervals.get(id);
        if (!timer || timer.due > now) continue;
        timer.due = now + timer.ms;
        timer.callback();
        await flush();
      }
      await flush();
    },
    /** Moves the clock forward, running every interval that falls due, in time order. */
    async advance(ms: number) {
      const target = now + ms;
      for (;;) {
        let earliest: { id: number; due: number } | null = null;
        for (const [id, timer] of intervals) {
          if (timer.due <= target && (!earliest || timer.due < earliest.due)) earliest = { id, due: timer.due };
        }
        if (!earliest) break;
        const timer = intervals.get(earliest.id)!;
        now = timer.due;
        timer.due += timer.ms;
        timer.callback();
        await flush();
      }
      now = target;
      await flush();
    },
    /** The requests to a path, in the order sent. */
    sent(pathPrefix: string) {
      return requests.filter((r) => r.path.startsWith(pathPrefix));
    },
  };
}
