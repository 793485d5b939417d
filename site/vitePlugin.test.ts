// The development server answers the site's documents as the built site does.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultBuildSettings } from "../ui/settings/buildSettings";
import { siteDocuments } from "./vitePlugin";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
let server: ViteDevServer;
let base = "";

beforeAll(async () => {
  server = await createServer({
    root,
    configFile: false,
    logLevel: "silent",
    plugins: [siteDocuments({ ...defaultBuildSettings, siteBaseUrl: "https://dev.vessamo.example" })],
    server: { host: "127.0.0.1", port: 0, strictPort: false, ws: false },
  });
  await server.listen();
  const address = server.httpServer!.address();
  if (address === null || typeof address === "string") throw new Error("the development server has no port");
  base = `http://127.0.0.1:${address.port}`;
}, 60_000);

afterAll(async () => {
  await server?.close();
});

describe("development server", () => {
  it.each([
    ["/robots.txt", "text/plain; charset=utf-8", "Sitemap: https://dev.vessamo.example/sitemap.xml"],
    ["/sitemap.xml", "application/xml; charset=utf-8", "<loc>https://dev.vessamo.example/billing.html</loc>"],
    ["/privacy.html?from=footer", "text/html; charset=utf-8", "<title>隐私政策 - Vessamo</title>"],
    ["/favicon.svg", "image/svg+xml", 'aria-label="Vessamo"'],
    ["/site.webmanifest", "application/manifest+json; charset=utf-8", '"theme_color": "#1fb6a6"'],
  ])("answers %s", async (path, contentType, excerpt) => {
    const response = await fetch(base + path);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toBe(contentType);
    expect(await response.text()).toContain(excerpt);
  });

  it("answers HEAD without a body and leaves other methods to the server", async () => {
    const head = await fetch(base + "/robots.txt", { method: "HEAD" });
    expect(head.status).toBe(200);
    expect(await head.text()).toBe("");
    const post = await fetch(base + "/robots.txt", { method: "POST" });
    expect(await post.text()).not.toContain("User-agent");
  });
});
