import type { HostWindow } from "../hostWindow";
import { invoke } from "./core";

export async function isEnabled(win: HostWindow): Promise<unknown> {
  return invoke(win, "plugin:autostart|is_enabled");
}

export async function enable(win: HostWindow): Promise<void> {
  await invoke(win, "plugin:autostart|enable");
}

export async function disable(win: HostWindow): Promise<void> {
  await invoke(win, "plugin:autostart|disable");
}
