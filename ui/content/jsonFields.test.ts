import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { jsonFields } from "./jsonFields";

const folder = mkdtempSync(join(tmpdir(), "json-fields-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const table = join(folder, "table.json");
writeFileSync(
  table,
  JSON.stringify([
    { id: "a", title: "A", steps: ["one", "two", "three"], extra: true },
    { id: "b", title: "B", steps: [], extra: false },
  ]),
);
const notArray = join(folder, "object.json");
writeFileSync(notArray, JSON.stringify({ id: "a" }));

/** What the build step makes of an import address: the module's rows, or its error. */
function load(id: string): unknown {
  const plugin = jsonFields();
  const hook = plugin.load as (this: { addWatchFile(file: string): void }, id: string) => string | null;
  const code = hook.call({ addWatchFile: () => {} }, id);
  if (code === null) return null;
  // The module is one default export of an expression: run it as a function's result.
  return new Function(code.replace(/^export default /, "return "))() as unknown;
}

describe("the JSON field picker", () => {
  it.each([
    ["only the named members, in the order named", "title,id", [{ title: "A", id: "a" }, { title: "B", id: "b" }]],
    ["the first items of an array member", "id,steps:1", [{ id: "a", steps: ["one"] }, { id: "b", steps: [] }]],
    ["more items asked than there are", "steps:5", [{ steps: ["one", "two", "three"] }, { steps: [] }]],
  ])("keeps %s", (_label, fields, rows) => {
    expect(load(`${table}?fields=${fields}`)).toEqual(rows);
  });

  it.each([
    ["a member no row has", `${table}?fields=id,missing`, 'a row has no "missing"'],
    ["a count on a member that is not an array", `${table}?fields=title:1`, '"title" is not an array'],
    ["a count that is not a whole number", `${table}?fields=steps:x`, '"steps:x" is not a member or member:count'],
    ["a file that is not an array of rows", `${notArray}?fields=id`, "?fields needs an array of objects"],
  ])("refuses %s", (_label, id, message) => {
    expect(() => load(id)).toThrow(message);
  });

  it("leaves other imports to the rest of the build", () => {
    expect(load(table)).toBeNull();
  });
});
