// Every file the site adds beside the interface document, generated from the
// sources in site/ and the build settings.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { BuildSettings } from "../ui/settings/buildSettings.ts";
import { robotsTxt, sitemapXml } from "./crawlerFiles.ts";
import { policyPages, renderPolicyPage } from "./policyPages.ts";

export interface SiteFile {
  /** Path below the site root, without a leading "/". */
  fileName: string;
  source: string;
  /** Files read to produce it, so a watching build can follow their changes. */
  sources: string[];
}

export const siteContentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".xml": "application/xml; charset=utf-8",
};

/** `siteDir` is the folder that holds favicon.svg, site.webmanifest and pages/. */
export function buildSiteFiles(siteDir: string, settings: BuildSettings): SiteFile[] {
  const copied = ["favicon.svg", "site.webmanifest"].map((fileName) => {
    const path = join(siteDir, fileName);
    return { fileName, source: readFileSync(path, "utf8"), sources: [path] };
  });
  const pages = policyPages.map((page) => {
    const path = join(siteDir, "pages", page.fileName);
    return { fileName: page.fileName, source: renderPolicyPage(page, readFileSync(path, "utf8"), settings), sources: [path] };
  });
  return [
    ...copied,
    { fileName: "robots.txt", source: robotsTxt(settings.siteBaseUrl), sources: [] },
    { fileName: "sitemap.xml", source: sitemapXml(settings.siteBaseUrl), sources: [] },
    ...pages,
  ];
}
