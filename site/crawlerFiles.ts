// The crawler files name absolute addresses, so they are generated from the
// site's address when the site is built rather than kept as static files.

import { escapeMarkup } from "./escapeMarkup.ts";

/** Paths listed in the sitemap, in the order crawlers should see them. */
export const sitemapPaths = ["/", "/privacy.html", "/terms.html", "/support.html", "/billing.html"] as const;

/** `siteBaseUrl` is the site's address without a trailing slash. */
export function robotsTxt(siteBaseUrl: string): string {
  return ["User-agent: *", "Allow: /", "", `Sitemap: ${siteBaseUrl}/sitemap.xml`, ""].join("\n");
}

export function sitemapXml(siteBaseUrl: string): string {
  const entries = sitemapPaths.map((path) => `  <url>\n    <loc>${escapeMarkup(siteBaseUrl + path)}</loc>\n  </url>\n`);
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n' +
    entries.join("") +
    "</urlset>\n"
  );
}
