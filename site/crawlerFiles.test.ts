import { describe, expect, it } from "vitest";
import { robotsTxt, sitemapXml } from "./crawlerFiles";

describe("crawler files", () => {
  it("name the site below a path when the address has one", () => {
    expect(robotsTxt("https://host.example/vessamo")).toBe(
      "User-agent: *\nAllow: /\n\nSitemap: https://host.example/vessamo/sitemap.xml\n",
    );
    expect(sitemapXml("https://host.example/vessamo")).toContain("<loc>https://host.example/vessamo/</loc>");
  });

  it("escape characters of the address that XML reserves", () => {
    const xml = sitemapXml("https://host.example/a&b");
    expect(xml).toContain("<loc>https://host.example/a&amp;b/privacy.html</loc>");
    expect(xml).not.toMatch(/&(?!amp;)/);
  });
});
