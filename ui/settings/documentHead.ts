import type { Plugin } from "vite";
import type { BuildSettings } from "./buildSettings";

function escapeAttribute(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** Writes the site's home address into the document head (canonical link and og:url). */
export function documentHead(settings: BuildSettings): Plugin {
  return {
    name: "vessamo-document-head",
    transformIndexHtml(html) {
      return html.replaceAll("%SITE_HOME%", escapeAttribute(`${settings.siteBaseUrl}/`));
    },
  };
}
