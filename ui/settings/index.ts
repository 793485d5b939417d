import type { BuildSettings } from "./buildSettings";

declare const __VESSAMO_SETTINGS__: BuildSettings;

/** The settings this build was made with (see README, "Build settings"). */
export const buildSettings: BuildSettings = __VESSAMO_SETTINGS__;
