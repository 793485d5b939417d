import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

const query = /\.json\?fields=([\w,]+)$/;

/**
 * `import rows from "./table.json?fields=a,b"`: the JSON array with only those
 * members of each row, in that order. Content that the first screen needs only
 * part of ships only that part in the first screen's script.
 */
export function jsonFields(): Plugin {
  return {
    name: "vessamo-json-fields",
    enforce: "pre",
    load(id) {
      const match = query.exec(id);
      if (!match) return null;
      const file = id.slice(0, id.indexOf("?"));
      this.addWatchFile(file);
      const rows: unknown = JSON.parse(readFileSync(file, "utf8"));
      if (!Array.isArray(rows)) throw new Error(`${file}: ?fields needs an array of objects`);
      const fields = match[1]!.split(",");
      const picked = rows.map((row: Record<string, unknown>) => {
        const out: Record<string, unknown> = {};
        for (const field of fields) {
          if (!(field in row)) throw new Error(`${file}: a row has no "${field}"`);
          out[field] = row[field];
        }
        return out;
      });
      return `export default ${JSON.stringify(picked)};\n`;
    },
  };
}
