import { defineConfig } from "vite";
import { readBuildSettings } from "./ui/settings/buildSettings";

const settings = readBuildSettings(process.env);

export default defineConfig({
  define: {
    __VESSAMO_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
  },
});
