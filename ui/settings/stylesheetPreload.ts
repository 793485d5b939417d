import type { Plugin } from "vite";

/** The module through which the build routes every `import()` of the interface. */
const helperId = "\0vite/preload-helper.js";

/**
 * A smaller stand-in for the bundler's own dynamic-import helper. The build adds no
 * script preloads (`modulePreload: false`), so all that helper does here is add a lazy
 * chunk's stylesheets before its code runs; its general form weighs about 2 KB in
 * the script the first screen waits for. This one adds each stylesheet once, waits for
 * it, and on a failure forgets it and fails the import, so that trying again fetches it anew.
 */
export function stylesheetPreload(): Plugin {
  let base = "/";
  // A relative base names a stylesheet from the importing chunk's address, as the build does.
  let relative = false;
  const code = () => `const loads = {};
export const __vitePreload = (load, deps, importerUrl) =>
  Promise.all((deps || []).map((dep) => (loads[dep] ??= new Promise((resolve, reject) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = ${relative ? "new URL(dep, importerUrl).href" : `${JSON.stringify(base)} + dep`};
    link.onload = resolve;
    link.onerror = () => {
      delete loads[dep];
      link.remove();
      reject(new Error("stylesheet " + dep + " did not load"));
    };
    document.head.append(link);
  })))).then(() => load());
`;
  return {
    name: "vessamo:stylesheet-preload",
    enforce: "pre",
    apply: "build",
    configResolved(config) {
      base = config.base;
      relative = base === "" || base === "./";
    },
    load: {
      filter: { id: /^\0vite\/preload-helper\.js$/ },
      handler: (id) => (id === helperId ? code() : undefined),
    },
  };
}
