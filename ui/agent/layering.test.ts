import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/*
 * The agent core is plain logic over its environment: the service client, the
 * host bridge and the screens depend on it, never the other way round. The
 * rule covers every shipped source under ui/agent. Tests and the test support
 * in `testing/` are left out on purpose: they wire the core to the real service
 * client over a fake fetch, so that tests drive real parts rather than mocks.
 */

const agentRoot = dirname(fileURLToPath(import.meta.url));
const uiRoot = resolve(agentRoot, "..");
const repoRoot = resolve(uiRoot, "..");
const forbiddenFolders = ["service", "screen", "host"].map((folder) => join(uiRoot, folder));

const specifierPatterns = [
  // import x from "…", import type { X } from "…", export { x } from "…", export * from "…"; lists may span lines.
  /\b(?:import|export)\s[^'"`;]*?\bfrom\s*(["'])([^"']+)\1/g,
  // import "…" for its side effects.
  /\bimport\s*(["'])([^"']+)\1/g,
  // import("…"), in code or in a type position.
  /\bimport\s*\(\s*(["'`])([^"'`]+)\1\s*\)/g,
];

/** Every module specifier a source text names. */
function moduleSpecifiers(source: string): string[] {
  return specifierPatterns.flatMap((pattern) => [...source.matchAll(pattern)].map((match) => match[2]!));
}

/** The specifiers of a file at `file` that lead into ui/service, ui/screen or ui/host. */
function forbiddenImports(file: string, source: string): string[] {
  return moduleSpecifiers(source).filter((specifier) => {
    // Bare package names cannot reach the interface's folders; "/…" is the project root for the bundler.
    if (!specifier.startsWith(".") && !specifier.startsWith("/")) return false;
    const target = specifier.startsWith("/") ? join(repoRoot, specifier) : resolve(dirname(file), specifier);
    return forbiddenFolders.some((folder) => target === folder || target.startsWith(folder + sep));
  });
}

function isShippedSource(path: string): boolean {
  return /\.tsx?$/.test(path) && !/\.test\.tsx?$/.test(path);
}

function shippedSources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === "testing" ? [] : shippedSources(path);
    return isShippedSource(path) ? [path] : [];
  });
}

const sources = shippedSources(agentRoot).map((path) => relative(agentRoot, path).split(sep).join("/"));

describe("the agent core's imports", () => {
  it("finds the sources it checks, in nested folders too", () => {
    expect(sources).toEqual(expect.arrayContaining(["controller.ts", "followUps.ts", "wallet/walletDomain.ts", "ports/serviceClient.ts"]));
    expect(sources.filter((path) => path.startsWith("testing/") || /\.test\.tsx?$/.test(path))).toEqual([]);
  });

  it.each(sources)("%s imports nothing from ui/service, ui/screen or ui/host", (path) => {
    const file = join(agentRoot, path);
    expect(forbiddenImports(file, readFileSync(file, "utf8"))).toEqual([]);
  });
});

describe("the import detector", () => {
  // As if written in ui/agent/wallet/example.ts.
  const fixtureFile = join(agentRoot, "wallet", "example.ts");

  it.each([
    ["a static import", 'import { createServiceClient } from "../../service/serviceClient";', ["../../service/serviceClient"]],
    ["a type import over several lines", 'import type {\n  HostWindow,\n} from "../../host/hostWindow";', ["../../host/hostWindow"]],
    ["a re-export", "export { WalletCard } from '../../service/WalletCard';", ["../../service/WalletCard"]],
    ["a re-export of everything", 'export * from "../../screen/displayRules";', ["../../screen/displayRules"]],
    ["a side-effect import", 'import "../../screen/dashboard.css";', ["../../screen/dashboard.css"]],
    ["a dynamic import", 'const page = await import("../../service/PaymentReturnPage");', ["../../service/PaymentReturnPage"]],
    ["an import type in a type position", 'type Core = typeof import("../../host/modules/core");', ["../../host/modules/core"]],
    ["the folder itself", 'import * as host from "../../host";', ["../../host"]],
    ["a path from the project root", 'import { release } from "/ui/service/release";', ["/ui/service/release"]],
    ["a folder of the core that only looks alike", 'import type { ServiceClient } from "../ports/serviceClient";', []],
    ["a sibling whose name starts alike", 'import { x } from "../../services/x";\nimport { y } from "../../hosting";', []],
    ["content and packages", 'import { routines } from "../../content/routines";\nimport { h } from "preact";', []],
  ])("%s", (_label, source, expected) => {
    expect(forbiddenImports(fixtureFile, source)).toEqual(expected);
  });
});
