import { holdMessage } from "../agent/desktop/desktopMessages";
import { useAgentView, useController } from "../screen/agentContext";
import { Download, Trash2 } from "../screen/cardIcons";
import { ShieldCheck } from "../screen/icons";
import "../screen/lowerCards.css";
import "./PrivacyCard.css";

export function PrivacyCard() {
  const controller = useController();
  const view = useAgentView((v) => ({
    deviceId: v.deviceId,
    sync: v.eventSyncEnabled,
    lowMotion: v.lowMotion,
    dataMessage: v.dataMessage,
    notificationMessage: v.notificationMessage,
    quietWhenBusy: v.quietWhenBusy,
    hold: holdMessage(v.notificationHold),
    autostartEnabled: v.autostartEnabled,
    autostartMessage: v.autostartMessage,
  }));
  return (
    <section class="privacy-card">
      <div class="wallet-header">
        <ShieldCheck size={18} aria-hidden="true" />
        <div>
          <p class="eyebrow">隐私</p>
          <h3>本机 ID</h3>
        </div>
      </div>
      <code>{view.deviceId}</code>
      <label class="toggle-row">
        <input type="checkbox" checked={view.sync} onChange={(event) => controller.setEventSync(event.currentTarget.checked)} />
        <span>同步完成/稍后事件</span>
      </label>
      <label class="toggle-row">
        <input type="checkbox" checked={view.lowMotion} onChange={(event) => controller.setLowMotion(event.currentTarget.checked)} />
        <span>低动画模式</span>
      </label>
      <button type="button" class="secondary-button" onClick={() => controller.resetDeviceId()}>
        重置本机 ID
      </button>
      <div class="privacy-actions">
        <button type="button" class="secondary-button" onClick={() => controller.exportLocalData()}>
          <Download size={16} aria-hidden="true" />
          导出本地数据
        </button>
        <button type="button" class="secondary-button danger" onClick={() => controller.clearLocalData()}>
          <Trash2 size={16} aria-hidden="true" />
          清除本地数据
        </button>
      </div>
      <div class="privacy-actions">
        <button type="button" class="secondary-button" onClick={() => controller.exportServerData()}>
          <Download size={16} aria-hidden="true" />
          导出服务端健康数据
        </button>
        <button type="button" class="secondary-button danger" onClick={() => controller.deleteServerData()}>
          <Trash2 size={16} aria-hidden="true" />
          删除服务端健康数据
        </button>
      </div>
      <p class="desktop-message">{view.dataMessage}</p>
      <button type="button" class="secondary-button" onClick={() => controller.requestNotificationPermission()}>
        启用桌面通知
      </button>
      <p class="desktop-message">{view.notificationMessage}</p>
      {view.hold && (
        <p class="desktop-message notification-hold" role="status">
          {view.hold}
        </p>
      )}
      <label class="toggle-row">
        <input type="checkbox" checked={view.quietWhenBusy} onChange={(event) => controller.setQuietWhenBusy(event.currentTarget.checked)} />
        <span>会议、全屏和勿扰时不弹出通知</span>
      </label>
      <button type="button" class="secondary-button" onClick={() => controller.toggleStartAtLogOn()}>
        {view.autostartEnabled === true ? "关闭开机启动" : "启用开机启动"}
      </button>
      <p class="desktop-message">{view.autostartMessage}</p>
    </section>
  );
}
