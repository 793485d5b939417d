import { defineConfig } from "vite";
import { readBuildSettings } from "./ui/settings/buildSettings.ts";
import { siteDocuments } from "./site/vitePlugin.ts";

const settings = readBuildSettings(process.env);

export default defineConfig({
  plugins: [siteDocuments(settings)],
  define: {
    __VESSAMO_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
  },
});
