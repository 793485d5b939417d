// @vitest-environment jsdom
// Builds the whole interface with a site address and filing numbers set, the
// way a release is built, and reads the documents from the output folder.

import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const siteAddress = "https://www.sitecheck.example";
const outDir = mkdtempSync(join(tmpdir(), "vessamo-site-"));

function read(fileName: string): string {
  return readFileSync(join(outDir, fileName), "utf8");
}

function parse(fileName: string, type: DOMParserSupportedType): Document {
  const doc = new DOMParser().parseFromString(read(fileName), type);
  expect(doc.getElementsByTagName("parsererror"), `${fileName} is well-formed`).toHaveLength(0);
  return doc;
}

beforeAll(async () => {
  await promisify(execFile)(join(root, "node_modules/.bin/vite"), ["build", "--outDir", outDir, "--logLevel", "error"], {
    cwd: root,
    env: {
      ...process.env,
      // A trailing slash as an operator might type it; the build must not double it.
      VESSAMO_SITE_BASE_URL: siteAddress + "/",
      VESSAMO_ICP_FILING_TEXT: "京ICP备00000000号-1",
      VESSAMO_SECURITY_FILING_TEXT: "京公网安备00000000000000号",
    },
  });
}, 180_000);

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

describe("built site", () => {
  // The interface document's head is written with the dashboard; this check
  // turns on once that head carries the canonical link and og:url.
  it("points the canonical link and og:url at the site root, as the sitemap's first entry", () => {
    const index = parse("index.html", "text/html");
    expect(index.querySelector('link[rel="canonical"]')?.getAttribute("href")).toBe(siteAddress + "/");
    expect(index.querySelector('meta[property="og:url"]')?.getAttribute("content")).toBe(siteAddress + "/");
    expect(parse("sitemap.xml", "application/xml").getElementsByTagName("loc")[0]?.textContent).toBe(siteAddress + "/");
  });

  it("names the sitemap on the robots file's last line", () => {
    const lines = read("robots.txt").split("\n");
    expect(lines).toEqual(["User-agent: *", "Allow: /", "", `Sitemap: ${siteAddress}/sitemap.xml`, ""]);
    expect(lines.filter((line) => line !== "").at(-1)).toBe(`Sitemap: ${siteAddress}/sitemap.xml`);
  });

  it("lists exactly the five locations in order in a Sitemaps 0.9 document", () => {
    const text = read("sitemap.xml");
    expect(text.startsWith('<?xml version="1.0" encoding="UTF-8"?>')).toBe(true);
    const urlset = parse("sitemap.xml", "application/xml").documentElement;
    expect(urlset.localName).toBe("urlset");
    expect(urlset.namespaceURI).toBe("http://www.sitemaps.org/schemas/sitemap/0.9");
    const urls = [...urlset.children];
    expect(urls.map((url) => url.localName)).toEqual(["url", "url", "url", "url", "url"]);
    // A location only: no date, change frequency or priority.
    expect(urls.map((url) => [...url.children].map((child) => child.localName))).toEqual(Array(5).fill(["loc"]));
    expect(urls.map((url) => url.textContent?.trim())).toEqual([
      `${siteAddress}/`,
      `${siteAddress}/privacy.html`,
      `${siteAddress}/terms.html`,
      `${siteAddress}/support.html`,
      `${siteAddress}/billing.html`,
    ]);
  });

  it("has a manifest with its members in order", () => {
    const manifest = JSON.parse(read("site.webmanifest"));
    expect(Object.keys(manifest)).toEqual([
      "name",
      "short_name",
      "description",
      "start_url",
      "scope",
      "display",
      "background_color",
      "theme_color",
      "icons",
    ]);
    expect(manifest).toEqual({
      name: "Vessamo",
      short_name: "Vessamo",
      description: "本地优先的久坐健康助手",
      start_url: "/",
      scope: "/",
      display: "standalone",
      background_color: "#f5f7f8",
      theme_color: "#1fb6a6",
      icons: [{ src: "/favicon.svg", sizes: "64x64", type: "image/svg+xml", purpose: "any" }],
    });
    expect(Object.keys(manifest.icons[0])).toEqual(["src", "sizes", "type", "purpose"]);
  });

  it("has a favicon that is SVG with the accessible name", () => {
    const svg = parse("favicon.svg", "image/svg+xml").documentElement;
    expect(svg.namespaceURI).toBe("http://www.w3.org/2000/svg");
    expect(svg.localName).toBe("svg");
    expect(svg.getAttribute("viewBox")).toBe("0 0 64 64");
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("aria-label")).toBe("Vessamo");
  });

  it.each(["privacy.html", "terms.html", "billing.html", "support.html"])(
    "writes %s with the configured filing numbers in its footer",
    (fileName) => {
      const footer = parse(fileName, "text/html").querySelector("footer")!;
      const filings = [...footer.querySelectorAll('a[target="_blank"]')];
      expect(filings.map((link) => [link.textContent, link.getAttribute("href"), link.getAttribute("rel")])).toEqual([
        ["京ICP备00000000号-1", "https://beian.miit.gov.cn/", "noreferrer"],
        ["京公网安备00000000000000号", "https://beian.mps.gov.cn/", "noreferrer"],
      ]);
    },
  );
});
