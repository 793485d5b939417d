import type { UserConfig } from "vite";

/**
 * JSX compiles to calls of Preact's `h` instead of the automatic runtime's `jsx`:
 * the runtime module stays out of the first screen's script, and an element's
 * children go as arguments, not as a `children` member written out at every
 * element. `h` and `Fragment` come in under names that no source file uses, so a
 * file may still import them itself. The build, the unit tests and the benchmarks
 * share this, so tests and benchmarks run the elements as shipped.
 */
export const jsxThroughH: NonNullable<UserConfig["oxc"]> = {
  jsx: { runtime: "classic", pragma: "__h", pragmaFrag: "__Fragment" },
  jsxInject: `import { h as __h, Fragment as __Fragment } from "preact"`,
};
