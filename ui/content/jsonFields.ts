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
      const picked = rows.map((row: Record<string, unknown>) =>
        fields.map(({ name, count }) => {
          if (!(name in row)) throw new Error(`${file}: a row has no "${name}"`);
          const value = row[name];
          if (count === null) return value;
          if (Array.isArray(value)) return value.slice(0, count);
          throw new Error(`${file}: "${name}" is not an array`);
        }),
      );
      // The rows ship as lists of values and become objects when the script runs:
      // each member's name is written once, not once per row.
      const members = fields.map(({ name }, i) => `${JSON.stringify(name)}: row[${i}]`).join(", ");
      return `export default ${JSON.stringify(picked)}.map((row) => ({ ${members} }));\n`;
    },
  };
}
