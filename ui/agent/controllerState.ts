import type { NativeSensingSnapshot } from "../host/nativeSnapshot";
import type { ReleaseInfo } from "../service/records";
import type { WalletState } from "../service/wallet";
import type { AgentDecision } from "./decision";
import type { ReminderIntensity } from "./intensity";
import type { RoutinePlayer } from "./routinePlayer";
import type { SensingState } from "./sensing";
import type { WorkHours } from "./workHours";

/** Today's five counters, as the daily statistics keep them. */
export interface Counters {
  completed: number;
  snoozed: number;
  totalActiveMinutes: number;
  longestActiveSessionMinutes: number;
  standBreaksCompleted: number;
}

export const zeroCounters: Counters = {
  completed: 0,
  snoozed: 0,
  totalActiveMinutes: 0,
  longestActiveSessionMinutes: 0,
  standBreaksCompleted: 0,
};

/** Every piece of the agent's in-memory state. Replaced, never mutated, on each change. */
export interface AgentState {
  sensing: SensingState;
  pageVisible: boolean;
  nativeSnapshot: NativeSensingSnapshot | null;
  sensingClock: number;
  counters: Counters;
  player: RoutinePlayer;
  reminderIntensity: ReminderIntensity;
  pauseUntil: number | null;
  lowMotion: boolean;
  workHours: WorkHours;
  wallet: WalletState;
  deviceId: string;
  eventSyncEnabled: boolean;
  notificationMessage: string;
  autostartEnabled: boolean | null;
  autostartMessage: string;
  release: ReleaseInfo | null;
  dataMessage: string;
  lastNotificationKey: string;
  currentDecision: AgentDecision;
}

export const panelMessages = {
  notificationInitial: "桌面通知在安装版中可用。",
  notificationGranted: "桌面通知已启用。",
  notificationDenied: "系统未授予通知权限。",
  notificationUnavailable: "请在桌面安装版中启用通知。",
  autostartInitial: "开机启动在安装版中可用。",
  autostartOn: "开机启动已启用。",
  autostartOff: "开机启动未启用。",
  autostartTurnedOff: "开机启动已关闭。",
  autostartUnavailable: "请在桌面安装版中设置开机启动。",
} as const;

export const dataMessages = {
  initial: "本地数据可以导出或清除。",
  exportedLocal: "本地数据已导出为 JSON 文件。",
  cleared: "本地数据已清除，并已生成新的本机匿名 ID。",
  idReset: "本机匿名 ID 已重置。",
  exportingServer: "正在导出服务端健康数据...",
  serverExportFailed: "服务端健康数据暂时无法导出，请稍后重试。",
  serverExported: "服务端健康数据已导出。支付订单和积分流水会按订单履约要求保留。",
  deletingServer: "正在删除服务端健康数据...",
  serverDeleteFailed: "服务端健康数据暂时无法删除，请稍后重试。",
  serverDeletedPrefix: "服务端健康数据已删除 ",
  serverDeletedSuffix: " 条。支付订单和积分流水会按订单履约要求保留。",
  // The service always sends a map of counts; an answer without one cannot say what was removed.
  serverDeleteUnconfirmed: "服务端已处理删除请求，但未返回删除数量，请稍后导出核对。",
} as const;
