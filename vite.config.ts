import { defineConfig } from "vite";
import { readBuildSettings } from "./ui/settings/buildSettings.ts";
import { siteDocuments } from "./site/vitePlugin.ts";
import { documentHead } from "./ui/settings/documentHead.ts";
import { jsonFields } from "./ui/content/jsonFields.ts";
import { stylesheetPreload } from "./ui/settings/stylesheetPreload.ts";
import { jsxThroughH } from "./ui/settings/jsxThroughH.ts";

const settings = readBuildSettings(process.env);

export default defineConfig({
  plugins: [stylesheetPreload(), jsonFields(), documentHead(settings), siteDocuments(settings)],
  oxc: jsxThroughH,
  define: {
    __VESSAMO_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Every engine we ship to loads module chunks on its own; the preload
    // helper and its polyfill would only add weight to the main script.
    modulePreload: false,
    // The coach column's shadow image is only decoration: a file of its own keeps
    // it out of the stylesheet the first screen waits for.
    assetsInlineLimit: (file) => (file.endsWith("/cardShadow.png") ? false : undefined),
    // The offline face detector is one large chunk by design: it loads only
    // when the user switches the posture camera on.
    chunkSizeWarningLimit: 1_500,
  },
});
