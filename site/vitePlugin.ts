// Adds the site's documents (favicon, manifest, crawler files, policy pages)
// to the build output beside the interface document, and serves the same
// files from the development server.

import { extname, join } from "node:path";
import type { Plugin } from "vite";
import type { BuildSettings } from "../ui/settings/buildSettings.ts";
import { buildSiteFiles, siteContentTypes } from "./siteFiles.ts";

export function siteDocuments(settings: BuildSettings): Plugin {
  let siteDir = "";
  return {
    name: "vessamo-site-documents",
    configResolved(config) {
      siteDir = join(config.root, "site");
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? "").split(/[?#]/)[0] ?? "";
        // Generated per request so edits to the pages show on reload.
        const file = buildSiteFiles(siteDir, settings).find((candidate) => "/" + candidate.fileName === path);
        if (!file || (req.method !== "GET" && req.method !== "HEAD")) {
          next();
          return;
        }
        res.setHeader("Content-Type", siteContentTypes[extname(file.fileName)] ?? "application/octet-stream");
        res.end(req.method === "HEAD" ? undefined : file.source);
      });
    },
    buildStart() {
      for (const file of buildSiteFiles(siteDir, settings)) {
        for (const source of file.sources) this.addWatchFile(source);
      }
    },
    generateBundle() {
      for (const file of buildSiteFiles(siteDir, settings)) {
        this.emitFile({ type: "asset", fileName: file.fileName, source: file.source });
      }
    },
  };
}
