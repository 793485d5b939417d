// @vitest-environment jsdom
import * as lucide from "lucide-preact";
import { h, render, type ComponentType } from "preact";
import { describe, expect, it } from "vitest";
import * as cardIcons from "./cardIcons";
import * as firstScreenIcons from "./icons";

/** Markup with its attributes sorted, so that only what is drawn is compared. */
function markup(component: ComponentType<Record<string, unknown>>, props: Record<string, unknown>): string {
  const root = document.createElement("div");
  render(h(component, props), root);
  const describe = (element: Element): string => {
    const attributes = [...element.attributes].map((a) => `${a.name}=${a.value}`).sort();
    return `<${element.tagName} ${attributes.join(" ")}>${[...element.children].map(describe).join("")}</${element.tagName}>`;
  };
  return describe(root.firstElementChild!);
}

const icons = { ...firstScreenIcons, ...cardIcons };
const names = Object.keys(icons).filter((name) => name !== "routineIcons" && name !== "icon") as (keyof typeof lucide & keyof typeof icons)[];

describe("the dashboard's pictograms", () => {
  it.each(names)("%s draws exactly what the library's icon of that name draws", (name) => {
    for (const props of [{ size: 18, "aria-hidden": "true" }, { size: 24, "aria-hidden": "true", class: "extra" }]) {
      const ours = icons[name] as unknown as ComponentType<Record<string, unknown>>;
      const theirs = lucide[name] as unknown as ComponentType<Record<string, unknown>>;
      expect(markup(ours, props)).toBe(markup(theirs, props));
    }
  });
});
