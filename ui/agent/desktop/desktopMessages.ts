import type { NotificationHold } from "../ports/hostBridge";
import { startMessages } from "../startMessages";

/** The lines under the notification and start-at-log-on switches. */
export const desktopMessages = {
  notificationInitial: startMessages.notificationInitial,
  notificationGranted: "桌面通知已启用。",
  notificationDenied: "系统未授予通知权限。",
  notificationUnavailable: "请在桌面安装版中启用通知。",
  autostartInitial: startMessages.autostartInitial,
  autostartOn: startMessages.autostartOn,
  autostartOff: startMessages.autostartOff,
  autostartTurnedOff: "开机启动已关闭。",
  autostartUnavailable: "请在桌面安装版中设置开机启动。",
  // Why the host holds notifications back, shown under the notification line.
  heldMeeting: "会议中，暂不弹出通知",
  heldFullScreen: "全屏演示中，暂不弹出通知",
  heldDoNotDisturb: "勿扰模式已开启",
} as const;

/** The line for a hold, or none while notifications are shown. */
export function holdMessage(hold: NotificationHold | null): string | null {
  switch (hold) {
    case "meeting":
      return desktopMessages.heldMeeting;
    case "full_screen":
      return desktopMessages.heldFullScreen;
    case "do_not_disturb":
      return desktopMessages.heldDoNotDisturb;
    default:
      return null;
  }
}
