/** The global object through which the desktop host answers commands. */
export interface HostBridgeObject {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** The name the desktop host installs its bridge object under, before the page's scripts run. */
export const hostBridgeName = "__VESSAMO_HOST__";

/** The parts of a document window the bridge modules use. */
export interface HostWindow {
  [hostBridgeName]?: HostBridgeObject;
  Notification?: {
    permission?: string;
    requestPermission?: () => Promise<string>;
    new (title: string, options?: Record<string, unknown>): unknown;
  };
}

/** Whether the page runs inside the desktop host, which installs its bridge first. */
export function pageIsInsideHost(win: object): boolean {
  const bridge = (win as HostWindow)[hostBridgeName];
  return bridge !== undefined && bridge !== null;
}
