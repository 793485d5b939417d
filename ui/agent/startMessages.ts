// The lines the privacy card's data and desktop controls show from start on. The card's
// other lines load with the card (privacyMessages.ts, desktopMessages.ts).
export const startMessages = {
  dataInitial: "本地数据可以导出或清除。",
  notificationInitial: "桌面通知在安装版中可用。",
  autostartInitial: "开机启动在安装版中可用。",
  autostartOn: "开机启动已启用。",
  autostartOff: "开机启动未启用。",
} as const;
