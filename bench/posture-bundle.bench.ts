// Prints how much the posture camera adds to what the dashboard loads at
// start: the interface is built twice with the production settings, once as
// it is and once with the posture card and camera replaced by empty stand-ins,
// and the main script and stylesheet of both are compared, raw and Brotli at
// quality 11. Also prints the on-demand detector chunk and its model file.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { build, type Plugin } from "vite";
import { it } from "vitest";

const brotli = (data: Buffer) => brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

const postureDir = resolve("ui/screen/posture");

/** Replaces the posture card and camera modules with ones that do nothing. */
function withoutPosture(): Plugin {
  const standIn = "\0posture-stand-in";
  return {
    name: "posture-stand-in",
    enforce: "pre",
    async resolveId(source, importer, options) {
      if (!/posture\/(PostureCard|postureCamera)$/.test(source)) return null;
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved && resolved.id.startsWith(postureDir) ? standIn : null;
    },
    load(id) {
      if (id !== standIn) return null;
      return [
        "export function PostureCard() { return null; }",
        "export function createPostureCamera() {",
        "  return { start: async () => {}, stop() {}, getSnapshot: () => null, subscribe: () => () => {}, attachPreview() {} };",
        "}",
      ].join("\n");
    },
  };
}

interface Built {
  main: { raw: number; brotli: number };
  onDemand: { name: string; raw: number; brotli: number }[];
}

async function buildInterface(extra: Plugin[]): Promise<Built> {
  const outDir = mkdtempSync(join(tmpdir(), "vessamo-posture-bundle-"));
  try {
    await build({ configFile: resolve("vite.config.ts"), logLevel: "silent", plugins: extra, build: { outDir, emptyOutDir: true } });
    const html = readFileSync(join(outDir, "index.html"), "utf8");
    const atStart = new Set([...html.matchAll(/(?:src|href)="\/assets\/([^"]+)"/g)].map((match) => match[1]!));
    const result: Built = { main: { raw: 0, brotli: 0 }, onDemand: [] };
    for (const name of readdirSync(join(outDir, "assets")).sort()) {
      const data = readFileSync(join(outDir, "assets", name));
      const size = { raw: data.length, brotli: brotli(data) };
      if (atStart.has(name)) {
        result.main.raw += size.raw;
        result.main.brotli += size.brotli;
      } else {
        result.onDemand.push({ name, ...size });
      }
    }
    return result;
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

it("posture camera bundle growth", async () => {
  const withCamera = await buildInterface([]);
  const without = await buildInterface([withoutPosture()]);
  const growth = { raw: withCamera.main.raw - without.main.raw, brotli: withCamera.main.brotli - without.main.brotli };
  // Hashes differ between the two builds; a file is known by its name without them.
  const stem = (name: string) => name.replace(/-[\w-]{8}(\.\w+)$/, "$1");
  const added = withCamera.onDemand.filter((file) => !without.onDemand.some((other) => stem(other.name) === stem(file.name)));
  console.log(
    [
      "posture camera, main bundle (script + stylesheet loaded at start):",
      `  with the camera    ${String(withCamera.main.raw).padStart(8)} B raw ${String(withCamera.main.brotli).padStart(7)} B brotli`,
      `  without it         ${String(without.main.raw).padStart(8)} B raw ${String(without.main.brotli).padStart(7)} B brotli`,
      `  growth             ${String(growth.raw).padStart(8)} B raw ${String(growth.brotli).padStart(7)} B brotli (${(growth.brotli / 1024).toFixed(2)} KiB; target 3 KiB)`,
      "posture camera, loaded only when the user switches local detection on:",
      ...added.map((file) => `  ${file.name.padEnd(44)} ${String(file.raw).padStart(9)} B raw ${String(file.brotli).padStart(8)} B brotli`),
    ].join("\n"),
  );
});
