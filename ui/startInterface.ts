import { createAgentController, type AgentController } from "./agent/controller";
import type { AgentEnvironment } from "./agent/environment";

/** Where a payment provider sends the payer back; compared exactly. */
export const paymentReturnPath = "/payment/success";

export type StartedInterface = { kind: "payment" } | { kind: "dashboard"; controller: AgentController };

/**
 * Chooses the screen before anything else: the payment return page creates
 * no agent state, so its environment is never even built.
 */
export function startInterface(path: string, makeEnvironment: () => AgentEnvironment): StartedInterface {
  if (path === paymentReturnPath) return { kind: "payment" };
  return { kind: "dashboard", controller: createAgentController(makeEnvironment()) };
}
