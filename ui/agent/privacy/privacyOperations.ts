import type { FollowUpContext } from "../followUps";
import { zeroCounters } from "../controllerState";
import { hasStorePrefix } from "../storeKeys";
import { walletForNewDevice } from "../wallet/walletRules";
import { defaultWorkHours } from "../workHours";
import { getDeviceId, type IdSource } from "./deviceIdentity";
import { resetDeviceId as createNewDeviceId, setEventSyncEnabled } from "./deviceIdentityChanges";
import { buildLocalDataExport, deletedCount, exportFileName } from "./localDataExport";
import { privacyMessages } from "./privacyMessages";

export interface PrivacyOperations {
  setEventSync(enabled: boolean): void;
  resetDeviceId(): void;
  exportLocalData(): void;
  clearLocalData(): void;
  exportServerData(): void;
  deleteServerData(): void;
}

/**
 * The user's data and identity: event sync, the anonymous device id, and export or
 * deletion, local and on the service. Only the privacy card calls these; the balance
 * that follows a new id is the wallet's follow-up.
 */
export function createPrivacyOperations(ctx: FollowUpContext, ids: IdSource): PrivacyOperations {
  const { env } = ctx;
  const { store, clock } = env;

  return {
    setEventSync(enabled) {
      ctx.change(() => {
        setEventSyncEnabled(store, enabled);
        ctx.set({ eventSyncEnabled: enabled });
      });
    },
    resetDeviceId() {
      ctx.change(() => {
        ctx.set({ deviceId: createNewDeviceId(store, ids), dataMessage: privacyMessages.idReset });
        ctx.setWallet(walletForNewDevice("reset"));
      });
    },
    exportLocalData() {
      ctx.change(() => {
        const now = clock.now();
        const document = buildLocalDataExport(ctx.view(), store, now);
        env.download({
          fileName: exportFileName("local", now),
          mediaType: "application/json",
          content: JSON.stringify(document, null, 2),
        });
        ctx.set({ dataMessage: privacyMessages.exportedLocal });
      });
    },
    clearLocalData() {
      ctx.change(() => {
        env.camera?.stop();
        if (store) for (const key of store.keys().filter(hasStorePrefix)) store.removeItem(key);
        const deviceId = getDeviceId(store, ids);
        setEventSyncEnabled(store, true);
        const now = clock.now();
        ctx.set({
          deviceId,
          eventSyncEnabled: true,
          reminderIntensity: "standard",
          pauseUntil: null,
          lowMotion: false,
          quietWhenBusy: true,
          notificationHold: null,
          workHours: { ...defaultWorkHours },
          counters: { ...zeroCounters },
          activeMsToday: 0,
        });
        ctx.setWallet(walletForNewDevice("cleared"));
        ctx.resetLocalSensing(now);
        ctx.set({ dataMessage: privacyMessages.cleared });
      });
    },
    exportServerData() {
      ctx.change(() => ctx.set({ dataMessage: privacyMessages.exportingServer }));
      ctx.whenAnswered(env.service.requestServerExport(ctx.state().deviceId), (data) => {
        if (!data) {
          ctx.set({ dataMessage: privacyMessages.serverExportFailed });
          return;
        }
        env.download({
          fileName: exportFileName("server", clock.now()),
          mediaType: "application/json",
          content: JSON.stringify(data, null, 2),
        });
        ctx.set({ dataMessage: privacyMessages.serverExported });
      });
    },
    deleteServerData() {
      ctx.change(() => ctx.set({ dataMessage: privacyMessages.deletingServer }));
      ctx.whenAnswered(env.service.requestServerDelete(ctx.state().deviceId), (result) => {
        if (!result) ctx.set({ dataMessage: privacyMessages.serverDeleteFailed });
        else if (typeof result.deleted !== "object" || result.deleted === null) {
          ctx.set({ dataMessage: privacyMessages.serverDeleteUnconfirmed });
        } else {
          const count = deletedCount(result.deleted);
          ctx.set({ dataMessage: `${privacyMessages.serverDeletedPrefix}${count}${privacyMessages.serverDeletedSuffix}` });
        }
      });
    },
  };
}
