import { defineConfig } from "vitest/config";
import { jsonFields } from "./ui/content/jsonFields.ts";
import { readBuildSettings } from "./ui/settings/buildSettings.ts";
import { jsxThroughH } from "./ui/settings/jsxThroughH.ts";

// Benchmarks print figures; they assert nothing about time.
export default defineConfig({
  plugins: [jsonFields()],
  oxc: jsxThroughH,
  define: {
    __VESSAMO_SETTINGS__: JSON.stringify(readBuildSettings({})),
  },
  test: {
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 600_000,
  },
});
