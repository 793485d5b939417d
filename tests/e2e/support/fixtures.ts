// The test and expect that every browser spec imports. Each test gets:
// - an offline browser: requests to anything but this machine are aborted and
//   fail the test (a test that fakes an outside site routes it itself; its
//   route is consulted first);
// - a check that no page threw an uncaught error or logged a console error,
//   except those a test file allows with test.use({ allowedConsoleErrors: [...] }).

import { test as base, expect, type BrowserContext, type Page } from "@playwright/test";

const loopbackHosts = new Set(["127.0.0.1", "localhost", "[::1]"]);

function isOutside(url: string): boolean {
  const { protocol, hostname } = new URL(url);
  if (protocol !== "http:" && protocol !== "https:" && protocol !== "ws:" && protocol !== "wss:") return false;
  return !loopbackHosts.has(hostname);
}

interface GuardOptions {
  allowedConsoleErrors: RegExp[];
}

interface Guards {
  pageGuards: void;
}

function watchPage(page: Page, problems: string[], allowed: RegExp[]): void {
  page.on("pageerror", (error) => problems.push(`uncaught error on ${page.url()}: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    const text = message.text();
    if (!allowed.some((pattern) => pattern.test(text))) problems.push(`console error on ${page.url()}: ${text}`);
  });
}

async function guardContext(context: BrowserContext, problems: string[], allowed: RegExp[]): Promise<void> {
  await context.route(
    (url) => isOutside(url.href),
    async (route) => {
      problems.push(`request to an outside address: ${route.request().url()}`);
      await route.abort("blockedbyclient");
    },
  );
  for (const page of context.pages()) watchPage(page, problems, allowed);
  context.on("page", (page) => watchPage(page, problems, allowed));
}

export const test = base.extend<GuardOptions & Guards>({
  allowedConsoleErrors: [[], { option: true }],
  pageGuards: [
    async ({ context, allowedConsoleErrors }, use) => {
      const problems: string[] = [];
      await guardContext(context, problems, allowedConsoleErrors);
      await use();
      expect(problems, "pages stayed offline and error-free").toEqual([]);
    },
    { auto: true },
  ],
});

export { expect };
