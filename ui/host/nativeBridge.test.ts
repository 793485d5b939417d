import { describe, expect, it } from "vitest";
import type { HostWindow } from "./hostWindow";
import { createNativeBridge, lazyBridgeModules, type BridgeModuleLoaders } from "./nativeBridge";

/** Counts module loads, so tests can prove the website never loads them. */
function countingLoaders() {
  const loads: string[] = [];
  const loaders: BridgeModuleLoaders = {
    core: () => (loads.push("core"), lazyBridgeModules.core()),
    notification: () => (loads.push("notification"), lazyBridgeModules.notification()),
    autostart: () => (loads.push("autostart"), lazyBridgeModules.autostart()),
  };
  return { loads, loaders };
}

/**
 * A stand-in for the desktop host's bridge object and its document-start
 * notification script (the real host is exercised by the host's own suite).
 */
function standInHost(options: { autostartEntry?: boolean; refuse?: string[]; notifyAnswer?: unknown } = {}) {
  const sent: { command: string; args: unknown }[] = [];
  let entry = options.autostartEntry ?? false;
  const answers: Record<string, () => unknown> = {
    get_native_sensing_snapshot: () => ({ adapter: "desktop", os: "linux", arch: "x86_64", idleMs: 5, activeWindow: null, processId: 42 }),
    "plugin:notification|is_permission_granted": () => true,
    "plugin:notification|request_permission": () => "granted",
    "plugin:notification|notify": () => options.notifyAnswer ?? null,
    "plugin:autostart|is_enabled": () => entry,
    "plugin:autostart|enable": () => {
      entry = true;
      return null;
    },
    "plugin:autostart|disable": () => {
      if (!entry) throw new Error("no entry");
      entry = false;
      return null;
    },
  };
  const bridge = {
    async invoke(command: string, args?: Record<string, unknown>) {
      sent.push({ command, args });
      const answer = answers[command];
      if (!answer || options.refuse?.includes(command)) throw new Error(`${command} not allowed`);
      return answer();
    },
  };
  // A freshly loaded document reads "denied" until it has asked once.
  let permission = "denied";
  class HostNotification {
    static get permission() {
      return permission;
    }
    static async requestPermission() {
      const answer = (await bridge.invoke("plugin:notification|request_permission")) as string;
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      return answer;
    }
    constructor(title: string, init: Record<string, unknown> = {}) {
      void bridge.invoke("plugin:notification|notify", { options: Object.freeze({ ...init, title }) });
    }
  }
  const win: HostWindow = { __VESSAMO_HOST__: bridge, Notification: HostNotification as unknown as HostWindow["Notification"] };
  return { win, sent, commands: () => sent.map((s) => s.command) };
}

describe("outside the desktop host", () => {
  it.each([
    ["no window", null],
    ["a window without the bridge object", {} as HostWindow],
  ])("with %s every operation answers not available and loads no module", async (_label, win) => {
    const { loads, loaders } = countingLoaders();
    const bridge = createNativeBridge(win, loaders);
    expect(bridge.isInsideHost()).toBe(false);
    expect(await bridge.requestNativeSnapshot()).toBeNull();
    expect(await bridge.getStartAtLogOn()).toBeNull();
    expect(await bridge.setStartAtLogOn(true)).toBeNull();
    expect(await bridge.requestNotificationPermission()).toBe("unavailable");
    expect(await bridge.sendDesktopNotification("t", "b")).toBe("unavailable");
    expect(loads).toEqual([]);
  });
});

describe("inside a stand-in host", () => {
  it("answers the snapshot as received and none when the command fails", async () => {
    const host = standInHost();
    expect(await createNativeBridge(host.win).requestNativeSnapshot()).toMatchObject({ processId: 42, idleMs: 5 });
    const refusing = standInHost({ refuse: ["get_native_sensing_snapshot"] });
    expect(await createNativeBridge(refusing.win).requestNativeSnapshot()).toBeNull();
  });

  it("needs one permission request per document before a notification is sent", async () => {
    const host = standInHost();
    const { loads, loaders } = countingLoaders();
    const bridge = createNativeBridge(host.win, loaders);
    expect(await bridge.sendDesktopNotification("建议站起来活动", "本次久坐时长已经超过站立活动阈值。")).toBe("permission_missing");
    expect(host.commands()).toEqual([]);
    expect(await bridge.requestNotificationPermission()).toBe("granted");
    expect(await bridge.sendDesktopNotification("建议站起来活动", "本次久坐时长已经超过站立活动阈值。")).toBe("sent");
    expect(host.sent.at(-1)).toEqual({
      command: "plugin:notification|notify",
      args: { options: { title: "建议站起来活动", body: "本次久坐时长已经超过站立活动阈值。" } },
    });
    expect(new Set(loads)).toEqual(new Set(["notification"]));
  });

  it.each([
    ["an older host answering nothing", null, "sent"],
    ["a host that showed it", { shown: true }, "sent"],
    ["a host holding it during a call", { shown: false, held: "meeting" }, "held_meeting"],
    ["a host holding it for a full-screen program", { shown: false, held: "full_screen" }, "held_full_screen"],
    ["a host holding it for Do Not Disturb", { shown: false, held: "do_not_disturb" }, "held_do_not_disturb"],
    ["a host holding it for a reason unknown here", { shown: false, held: "sleeping" }, "unavailable"],
  ] as const)("sends the hold setting and reads the answer of %s", async (_label, notifyAnswer, expected) => {
    const host = standInHost({ notifyAnswer });
    const bridge = createNativeBridge(host.win);
    expect(await bridge.requestNotificationPermission()).toBe("granted");
    expect(await bridge.sendDesktopNotification("建议专注恢复", "理由", { quietWhenBusy: false })).toBe(expected);
    expect(host.sent.at(-1)).toEqual({
      command: "plugin:notification|notify",
      args: { options: { title: "建议专注恢复", body: "理由", quietWhenBusy: false } },
    });
  });

  it.each([
    ["the host grants", true, "granted", "granted", []],
    ["the document's request is denied", false, "denied", "permission_denied", ["request"]],
    ["the request fails", false, "fail", "unavailable", ["request"]],
  ] as const)("with the document state still default, %s", async (_label, hostGrants, requestAnswer, expected, requests) => {
    const made: string[] = [];
    const win: HostWindow = {
      __VESSAMO_HOST__: { invoke: async (command) => (command === "plugin:notification|is_permission_granted" ? hostGrants : null) },
      Notification: Object.assign(function () {}, {
        permission: "default",
        requestPermission: async () => {
          made.push("request");
          if (requestAnswer === "fail") throw new Error("refused");
          return requestAnswer;
        },
      }) as unknown as HostWindow["Notification"],
    };
    expect(await createNativeBridge(win).requestNotificationPermission()).toBe(expected);
    expect(made).toEqual(requests);
  });

  it("switches start at log-on and answers the state reached", async () => {
    const host = standInHost();
    const bridge = createNativeBridge(host.win);
    expect(await bridge.getStartAtLogOn()).toBe(false);
    // Removing an entry that does not exist fails: none, not false.
    expect(await bridge.setStartAtLogOn(false)).toBeNull();
    expect(await bridge.setStartAtLogOn(true)).toBe(true);
    expect(await bridge.getStartAtLogOn()).toBe(true);
    expect(host.commands().slice(-3)).toEqual([
      "plugin:autostart|enable",
      "plugin:autostart|is_enabled",
      "plugin:autostart|is_enabled",
    ]);
    expect(await bridge.setStartAtLogOn(false)).toBe(false);
  });

  it("gives none for a start-at-log-on answer that is not a boolean", async () => {
    const win: HostWindow = { __VESSAMO_HOST__: { invoke: async () => "yes" } };
    expect(await createNativeBridge(win).getStartAtLogOn()).toBeNull();
  });
});
