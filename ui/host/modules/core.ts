import { hostBridgeName, type HostWindow } from "../hostWindow";

/** Sends a command by name to the desktop host. */
export function invoke(win: HostWindow, command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = win[hostBridgeName];
  if (!bridge) return Promise.reject(new Error("desktop host not present"));
  return bridge.invoke(command, args);
}
