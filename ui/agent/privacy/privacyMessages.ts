import { startMessages } from "../startMessages";

/** The line under the data controls: what the last export, clear, reset or delete did. */
export const privacyMessages = {
  initial: startMessages.dataInitial,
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
