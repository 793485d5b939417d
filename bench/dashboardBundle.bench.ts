// Prints the size of what the dashboard loads at start (the main script and
// stylesheet of dist/), raw and Brotli-compressed at quality 11, and of the
// chunks that load only on demand. Run after `make build`.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { it } from "vitest";

const brotli = (data: Buffer) => brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

it("bundle sizes", () => {
  const html = readFileSync("dist/index.html", "utf8");
  const loadedAtStart = new Set([...html.matchAll(/(?:src|href)="\/assets\/([^"]+)"/g)].map((match) => match[1]!));
  let rawTotal = 0;
  let brotliTotal = 0;
  const lines: string[] = [];
  for (const name of readdirSync("dist/assets").sort()) {
    const data = readFileSync(join("dist/assets", name));
    const compressed = brotli(data);
    const atStart = loadedAtStart.has(name);
    if (atStart) {
      rawTotal += data.length;
      brotliTotal += compressed;
    }
    lines.push(`  ${atStart ? "main     " : "on demand"} ${name.padEnd(44)} ${String(data.length).padStart(9)} B raw ${String(compressed).padStart(8)} B brotli`);
  }
  console.log(
    ["dashboard bundle (dist/assets):", ...lines, `  main script + stylesheet: ${rawTotal} B raw, ${brotliTotal} B brotli (${(brotliTotal / 1024).toFixed(1)} KiB)`].join("\n"),
  );
});
