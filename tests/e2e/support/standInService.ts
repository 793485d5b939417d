// A stand-in for the Vessamo service at the HTTP boundary, for specs that run
// against the static build: every service path answers 200 with a body that
// carries no envelope (the interface then falls back to its local behaviour),
// unless a spec gives an answer of its own for a path.

import type { Page, Route } from "@playwright/test";

export type StandInAnswer = { status?: number; body: unknown } | ((route: Route) => Promise<void> | void);

export interface StandInService {
  /** Requests the page sent to the service, in order. */
  requests: { method: string; path: string; body: unknown }[];
  answer(pathPrefix: string, answer: StandInAnswer): void;
}

export async function useStandInService(page: Page): Promise<StandInService> {
  const answers: [string, StandInAnswer][] = [];
  const requests: StandInService["requests"] = [];
  const handler = async (route: Route) => {
    const request = route.request();
    const url = new URL(request.url());
    const path = url.pathname + url.search;
    const text = request.postData();
    requests.push({ method: request.method(), path, body: text ? JSON.parse(text) : undefined });
    const match = [...answers].reverse().find(([prefix]) => path.startsWith(prefix));
    if (match && typeof match[1] === "function") return match[1](route);
    const reply = match ? (match[1] as { status?: number; body: unknown }) : { body: {} };
    await route.fulfill({
      status: reply.status ?? 200,
      contentType: "application/json",
      body: typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body),
    });
  };
  await page.route("**/api/**", handler);
  await page.route("**/downloads/latest.json", handler);
  return {
    requests,
    answer(pathPrefix, answer) {
      answers.push([pathPrefix, answer]);
    },
  };
}
