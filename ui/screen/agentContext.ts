import { createContext } from "preact";
import { useContext, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { AgentController } from "../agent/controller";
import type { AgentView } from "../agent/agentView";

export const AgentContext = createContext<AgentController | null>(null);

export function useController(): AgentController {
  const controller = useContext(AgentContext);
  if (!controller) throw new Error("the dashboard needs an agent controller");
  return controller;
}

/** Equal when both are the same, or records whose members are each the same. */
export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const aKeys = Object.keys(a);
  if (aKeys.length !== Object.keys(b).length) return false;
  return aKeys.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

/**
 * A slice of the agent's view. The component redraws only when its slice
 * changes, so the once-a-second countdown redraws the timer and nothing else.
 * With `whilePainting`, the slice holds still while nothing on screen can be
 * seen and catches up at once when the page is painted again.
 */
export function useAgentView<T>(select: (view: AgentView) => T, options?: { whilePainting?: boolean }): T {
  const controller = useController();
  const selectRef = useRef(select);
  selectRef.current = select;
  const whilePainting = options?.whilePainting ?? false;
  const [value, setValue] = useState(() => select(controller.getView()));
  // Subscribed right after the first render, before the browser paints, so no change slips through.
  useLayoutEffect(() => {
    const update = () => {
      const view = controller.getView();
      if (whilePainting && !view.painting) return;
      const next = selectRef.current(view);
      setValue((previous) => (shallowEqual(previous, next) ? previous : next));
    };
    update();
    return controller.subscribe(update);
  }, [controller, whilePainting]);
  return value;
}
