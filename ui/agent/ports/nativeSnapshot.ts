/** The foreground application as the desktop host reports it. */
export interface ActiveWindowInfo {
  appName: string;
  category: "meeting" | "browser" | "development" | "office" | "communication" | "other" | string;
  titleLength: number;
}

/** The desktop host's answer to `get_native_sensing_snapshot`; used as received, unchecked. */
export interface NativeSensingSnapshot {
  adapter: string;
  os: string;
  arch: string;
  idleMs: number | null;
  activeWindow: ActiveWindowInfo | null;
  processId: number;
}
