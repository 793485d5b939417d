import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

const query = /\.json\?fields=([\w,:]+)$/;

/**
 * `import rows from "./table.json?fields=a,b"`: the JSON array with only those
 * members of each row, in that order; `b:1` keeps only the first item of the array
 * member `b`. Content that the first screen needs only part of ships only that part
 * in the first screen's script.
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
      const fields = match[1]!.split(",").map((entry) => {
        const [name = "", count, ...rest] = entry.split(":");
        if (count !== undefined && (!/^\d+$/.test(count) || rest.length > 0)) throw new Error(`${file}: "${entry}" is not a member or member:count`);
        return { name, count: count === undefined ? null : Number(count) };
      });
      const picked = rows.map((row: Record<string, unknown>) => {
        const out: Record<string, unknown> = {};
        for (const { name, count } of fields) {
          if (!(name in row)) throw new Error(`${file}: a row has no "${name}"`);
          const value = row[name];
          if (count === null) out[name] = value;
          else if (Array.isArray(value)) out[name] = value.slice(0, count);
          else throw new Error(`${file}: "${name}" is not an array`);
        }
        return out;
      });
      return `export default ${JSON.stringify(picked)};\n`;
    },
  };
}
