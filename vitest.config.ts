import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["ui/**/*.test.ts", "ui/**/*.test.tsx", "site/**/*.test.ts", "tests/unit/**/*.test.ts"],
    environment: "node",
  },
});
