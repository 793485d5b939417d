/** The lines under the notification and start-at-log-on switches. */
export const desktopMessages = {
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
