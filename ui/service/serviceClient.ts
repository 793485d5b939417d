import type { AgentDecision, DecisionInput } from "../agent/decision";
import type { ServiceClient } from "../agent/ports/serviceClient";
import type { ActivityEvent, PaymentOrder, PaymentOrderRequest, PaymentReadiness, PointBalance, PrivacyDeleteResult, ReleaseInfo } from "../agent/ports/serviceRecords";

export interface ServiceClientOptions {
  /** Prefix of every path; empty means the document's own origin. */
  baseUrl: string;
  fetch: typeof fetch;
  now: () => number;
  timers?: { setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  /** No caller should wait forever on a service that never answers. */
  timeoutMs?: number;
}

export const defaultServiceTimeoutMs = 15_000;

/** UTC "YYYY-MM-DD HH:MM:SS", truncated, without zone or fraction. */
export function formatOccurredAt(moment: number): string {
  return new Date(moment).toISOString().slice(0, 19).replace("T", " ");
}

/** Wire body of a decision request: snake_case, members in order. */
export function decisionRequestBody(input: DecisionInput): Record<string, unknown> {
  const intensity: unknown = (input as Partial<DecisionInput>).reminderIntensity;
  return {
    anonymous_device_id: input.anonymousDeviceId,
    work_state: input.workState,
    minutes_since_last_break: input.minutesSinceLastBreak,
    minutes_since_stand: input.minutesSinceStand,
    snoozes_today: input.snoozesToday,
    completed_today: input.completedToday,
    reminder_intensity: typeof intensity === "string" && intensity !== "" ? intensity : "standard",
    reminders_paused: (input as { remindersPaused?: unknown }).remindersPaused === true,
  };
}

/** Maps the wire decision onto the interface's record; values are copied unchecked. */
export function decisionFromWire(wire: Record<string, unknown>): AgentDecision {
  return {
    interruptPolicy: wire.interrupt_policy,
    recommendedRoutineId: wire.recommended_routine_id,
    headline: wire.headline,
    reason: wire.reason,
    tone: wire.tone,
    nextStandMinutes: wire.next_stand_minutes,
  } as AgentDecision;
}

export function eventRequestBody(event: ActivityEvent, moment: number): Record<string, unknown> {
  return {
    anonymous_device_id: event.anonymousDeviceId,
    event_type: event.eventType,
    work_state: event.workState,
    routine_id: event.routineId,
    action_id: event.actionId,
    duration_seconds: event.durationSeconds,
    occurred_at: formatOccurredAt(moment),
    payload: event.payload ?? {},
  };
}

/** Exactly one of packageCode and amount; the other is left out, not sent as null. */
export function orderRequestBody(request: PaymentOrderRequest): Record<string, unknown> {
  const body: Record<string, unknown> = { provider: request.provider };
  if (request.packageCode !== undefined) body.packageCode = request.packageCode;
  else if (request.amount !== undefined) body.amount = request.amount;
  body.customerId = request.customerId;
  return body;
}

export function createServiceClient(options: ServiceClientOptions): ServiceClient {
  const timers = options.timers ?? {
    setTimeout: (fn: () => void, ms: number) => globalThis.setTimeout(fn, ms),
    clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const timeoutMs = options.timeoutMs ?? defaultServiceTimeoutMs;

  /** The response when it arrives in time with a success status, else none. */
  async function send(path: string, init: RequestInit): Promise<Response | null> {
    const abort = typeof AbortController === "function" ? new AbortController() : null;
    let timer: unknown;
    const timeout = new Promise<null>((resolve) => {
      timer = timers.setTimeout(() => {
        abort?.abort();
        resolve(null);
      }, timeoutMs);
    });
    try {
      const request = options.fetch(`${options.baseUrl}${path}`, abort ? { ...init, signal: abort.signal } : init);
      const response = await Promise.race([request, timeout]);
      return response && response.ok ? response : null;
    } catch {
      return null;
    } finally {
      timers.clearTimeout(timer);
    }
  }

  async function readEnvelope(path: string, init: RequestInit, member: string | null): Promise<unknown> {
    const response = await send(path, init);
    if (!response) return null;
    let body: unknown;
    try {
      body = await response.json();
    } catch {
      return null;
    }
    if (typeof body !== "object" || body === null) return null;
    if (member === null) return body;
    return (body as Record<string, unknown>)[member] ?? null;
  }

  function post(body: Record<string, unknown>): RequestInit {
    return { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  }

  const get: RequestInit = { method: "GET" };
  const getNoStore: RequestInit = { method: "GET", cache: "no-store" };

  return {
    async requestDecision(input) {
      const decision = await readEnvelope("/api/decision", post(decisionRequestBody(input)), "decision");
      if (!decision || typeof decision !== "object") return null;
      return decisionFromWire(decision as Record<string, unknown>);
    },
    async fetchPaymentReadiness() {
      return (await readEnvelope("/api/payment/readiness", getNoStore, "readiness")) as PaymentReadiness | null;
    },
    async fetchPointBalance(customerId) {
      const query = new URLSearchParams({ customerId }).toString();
      return (await readEnvelope(`/api/payment/balance?${query}`, getNoStore, "balance")) as PointBalance | null;
    },
    async fetchLatestRelease() {
      return (await readEnvelope("/downloads/latest.json", getNoStore, null)) as ReleaseInfo | null;
    },
    async createPaymentOrder(request) {
      return (await readEnvelope("/api/payment/orders", post(orderRequestBody(request)), "order")) as PaymentOrder | null;
    },
    async reportEvent(event) {
      return (await send("/api/events", post(eventRequestBody(event, options.now())))) !== null;
    },
    async requestServerExport(deviceId) {
      return readEnvelope("/api/privacy/export", post({ anonymous_device_id: deviceId }), "data");
    },
    async requestServerDelete(deviceId) {
      return (await readEnvelope("/api/privacy/delete", post({ anonymous_device_id: deviceId }), "result")) as PrivacyDeleteResult | null;
    },
    // The id is encoded so that no answer can steer the look-up to another path. The
    // device id proves ownership: only then does the service name the order's customer.
    async fetchPaymentOrder(orderId, customerId) {
      const query = customerId ? `?${new URLSearchParams({ customerId }).toString()}` : "";
      return (await readEnvelope(`/api/payment/orders/${encodeURIComponent(String(orderId))}${query}`, get, "order")) as PaymentOrder | null;
    },
    async fetchPaymentOrderStatus(outTradeNo, customerId) {
      const parameters: Record<string, string> = { out_trade_no: outTradeNo };
      if (customerId) parameters.customerId = customerId;
      const query = new URLSearchParams(parameters).toString();
      return (await readEnvelope(`/api/payment/orders/status?${query}`, get, "order")) as PaymentOrder | null;
    },
  };
}
