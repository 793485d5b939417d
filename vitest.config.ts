import { defineConfig } from "vitest/config";
import { jsonFields } from "./ui/content/jsonFields.ts";
import { readBuildSettings } from "./ui/settings/buildSettings.ts";
import { jsxThroughH } from "./ui/settings/jsxThroughH.ts";

export default defineConfig({
  plugins: [jsonFields()],
  oxc: jsxThroughH,
  define: {
    __VESSAMO_SETTINGS__: JSON.stringify(readBuildSettings({})),
  },
  test: {
    include: ["ui/**/*.test.ts", "ui/**/*.test.tsx", "site/**/*.test.ts", "tests/unit/**/*.test.ts"],
    environment: "node",
  },
});
