import type { NativeSensingSnapshot } from "../host/nativeSnapshot";
import type { PaymentOrder, PaymentProvider } from "../service/records";
import {
  getDeviceId,
  isEventSyncEnabled,
  resetDeviceId as createNewDeviceId,
  setEventSyncEnabled,
} from "../service/deviceIdentity";
import { buildLocalDataExport, deletedCount, exportFileName } from "../service/localDataExport";
import {
  channelStatusFor,
  initialWalletState,
  messageForNewOrder,
  orderPollPeriodMs,
  walletMessages,
  type PackageChoice,
  type WalletState,
} from "../service/wallet";
import { createViewDeriver, type AgentView } from "./agentView";
import { type AgentState, type Counters, dataMessages, panelMessages, zeroCounters } from "./controllerState";
import { loadDailyStats } from "./dailyStats";
import type { AgentEnvironment, TimerHandle } from "./environment";
import { followUps, type FollowUpContext, type FollowUpName } from "./followUps";
import { loadReminderIntensity, saveReminderIntensity, type ReminderIntensity } from "./intensity";
import { loadLowMotion, saveLowMotion } from "./lowMotion";
import { clearPauseUntil, loadPauseUntil, pauseEnd, savePauseUntil } from "./pause";
import * as player from "./routinePlayer";
import type { RoutinePlayer } from "./routinePlayer";
import { sameValue } from "./sameValue";
import {
  freshSensingState,
  loadSensingState,
  nativePollPeriodMs,
  noteInput,
  saveSensingState,
  sensingClockPeriodMs,
  withManualWorkState,
  withRoutineCompleted,
  type SensingState,
} from "./sensing";
import { hasStorePrefix } from "./storeKeys";
import { defaultWorkHours, loadWorkHours, saveWorkHours, type WorkHours } from "./workHours";
import type { ManualWorkState } from "./workState";
import { standBreakRoutineId } from "../content/routines";

/** The agent's root: its state for the dashboard, and every operation the dashboard calls. */
export interface AgentController {
  getView(): AgentView;
  subscribe(listener: () => void): () => void;
  stop(): void;

  setManualWorkState(workState: ManualWorkState): void;
  chooseIntensity(intensity: ReminderIntensity): void;
  choosePause(minutes: number | null): void;
  resumeReminders(): void;
  editWorkHours(workHours: WorkHours): void;
  setLowMotion(enabled: boolean): void;

  selectRoutine(routineId: string): void;
  togglePlaying(): void;
  restartRoutine(): void;
  nextAction(): void;
  completeRoutine(): void;
  snoozeRoutine(): void;

  setEventSync(enabled: boolean): void;
  resetDeviceId(): void;
  exportLocalData(): void;
  clearLocalData(): void;
  exportServerData(): void;
  deleteServerData(): void;

  requestNotificationPermission(): void;
  toggleStartAtLogOn(): void;

  chooseProvider(provider: PaymentProvider): void;
  choosePackage(choice: PackageChoice): void;
  setCustomAmount(amount: number): void;
  placeOrder(): void;
}

const notYetRun = Symbol("not yet run");

export function createAgentController(env: AgentEnvironment): AgentController {
  const { store, clock, timers } = env;
  const idSource = { randomUUID: env.ids.randomUUID ?? null, now: () => clock.now(), random: () => env.ids.random() };
  const startedAt = clock.now();

  // Start-up step 1: the state, in its order of creation.
  const daily = loadDailyStats(store, startedAt);
  const initialCounters: Counters = {
    completed: daily.completed,
    snoozed: daily.snoozed,
    totalActiveMinutes: daily.totalActiveMinutes,
    longestActiveSessionMinutes: daily.longestActiveSessionMinutes,
    standBreaksCompleted: daily.standBreaksCompleted,
  };
  let state: AgentState = {
    sensing: loadSensingState(store, startedAt),
    pageVisible: env.page ? env.page.isVisible() : true,
    nativeSnapshot: null,
    sensingClock: startedAt,
    counters: initialCounters,
    player: player.initialPlayer(),
    reminderIntensity: loadReminderIntensity(store),
    pauseUntil: loadPauseUntil(store, startedAt),
    lowMotion: loadLowMotion(store),
    workHours: loadWorkHours(store),
    wallet: initialWalletState(),
    deviceId: getDeviceId(store, idSource),
    eventSyncEnabled: isEventSyncEnabled(store),
    notificationMessage: panelMessages.notificationInitial,
    autostartEnabled: null,
    autostartMessage: panelMessages.autostartInitial,
    release: null,
    dataMessage: dataMessages.initial,
    lastNotificationKey: "",
    // Replaced by the local decision below, before anyone can see it.
    currentDecision: { interruptPolicy: "pause", recommendedRoutineId: null, headline: "", reason: "", tone: "paused", nextStandMinutes: 0 },
  };

  const derive = createViewDeriver();
  // One recomputation sees one moment; the view is derived again only when the state changed.
  let settleMoment: number | null = null;
  let cached: { state: AgentState; now: number; view: AgentView } | null = null;
  const currentView = (): AgentView => {
    const now = settleMoment ?? clock.now();
    if (cached && cached.state === state && cached.now === now) return cached.view;
    const view = derive(state, now);
    cached = { state, now, view };
    return view;
  };
  // Step 2: the local decision for the first input is in force from the first display on.
  state = { ...state, currentDecision: currentView().localDecision };

  let published = currentView();
  const listeners = new Set<() => void>();
  const triggers = new Map<FollowUpName, unknown>();
  const removers: (() => void)[] = [];
  const paidOrders = new Set<string>();
  let stopped = false;
  let settling = false;
  let tickTimer: TimerHandle | null = null;
  let pollTimer: TimerHandle | null = null;

  function set(patch: Partial<AgentState>): void {
    state = { ...state, ...patch };
  }
  function setPlayer(patch: Partial<RoutinePlayer>): void {
    state = { ...state, player: { ...state.player, ...patch } };
  }
  function setWallet(patch: Partial<WalletState>): void {
    state = { ...state, wallet: { ...state.wallet, ...patch } };
  }
  function setCounters(patch: Partial<Counters>): void {
    state = { ...state, counters: { ...state.counters, ...patch } };
  }
  /** Every change of the sensing record is written at once. */
  function setSensing(sensing: SensingState): void {
    state = { ...state, sensing };
    saveSensingState(store, sensing);
  }

  /** Runs the follow-ups whose triggers changed, in table order, until nothing changes; then redraws. */
  function settle(): void {
    if (settling) return;
    settling = true;
    settleMoment = clock.now();
    try {
      for (let pass = 0; pass < 50; pass += 1) {
        let ran = false;
        for (const followUp of followUps) {
          const view = currentView();
          const value = followUp.trigger(view);
          const previous = triggers.has(followUp.name) ? triggers.get(followUp.name) : notYetRun;
          if (previous !== notYetRun && sameValue(previous, value)) continue;
          triggers.set(followUp.name, value);
          followUp.run(context, view, value);
          ran = true;
        }
        if (!ran) break;
      }
      published = currentView();
    } finally {
      settling = false;
      settleMoment = null;
    }
    for (const listener of [...listeners]) listener();
  }

  /** Applies a change and everything that follows from it. Nothing happens once stopped. */
  function change(mutate: () => void): void {
    if (stopped) return;
    mutate();
    settle();
  }

  const context: FollowUpContext = {
    env,
    view: currentView,
    set,
    setPlayer,
    setWallet,
    whenCurrent(name, value, answer, apply) {
      answer.then(
        (result) => {
          if (stopped || !sameValue(triggers.get(name), value)) return;
          change(() => apply(result));
        },
        () => undefined,
      );
    },
    restartTick(running) {
      if (tickTimer !== null) timers.clearInterval(tickTimer);
      tickTimer = running ? timers.setInterval(onTick, player.playerTickMs) : null;
    },
    restartOrderPoll(payable) {
      if (pollTimer !== null) timers.clearInterval(pollTimer);
      pollTimer = payable ? timers.setInterval(pollOrder, orderPollPeriodMs) : null;
    },
  };

  function onTick(): void {
    change(() => {
      const { player: next, ranOut } = player.tick(state.player);
      state = { ...state, player: next };
      if (ranOut) setCounters({ completed: state.counters.completed + 1 });
    });
  }

  function pollOrder(): void {
    const order = state.wallet.currentOrder;
    if (!order || stopped) return;
    const sentFor = triggers.get("pollOrder");
    context.whenCurrent("pollOrder", sentFor, env.service.fetchPaymentOrder(order.id ?? ""), (answer) => {
      if (!answer) return;
      setWallet({ currentOrder: answer });
      if (answer.status === "paid") creditPaidOrder(answer);
    });
  }

  /** The paid outcome is applied once per order, however many poll answers say "paid". */
  function creditPaidOrder(order: PaymentOrder): void {
    const key = String(order.id ?? order.outTradeNo ?? "");
    if (paidOrders.has(key)) return;
    paidOrders.add(key);
    setWallet({ paymentMessage: walletMessages.paid });
    const deviceId = state.deviceId;
    env.service.fetchPointBalance(deviceId).then((balance) => {
      if (stopped || state.deviceId !== deviceId) return;
      change(() => {
        if (balance) setWallet({ pointBalance: balance.points, balanceMessage: walletMessages.balanceSynced });
        else {
          const points = typeof order.points === "number" && Number.isFinite(order.points) ? order.points : 0;
          setWallet({ pointBalance: state.wallet.pointBalance + points, balanceMessage: walletMessages.balanceProvisional });
        }
      });
    }, () => undefined);
  }

  // Sensing.
  function noteInputNow(): void {
    const now = clock.now();
    set({ sensingClock: now });
    setSensing(noteInput(state.sensing, now));
  }

  function recordInput(): void {
    change(noteInputNow);
  }

  /** An explicit completion is a break (and for the stand break a stand); the user is working again. */
  function recordRoutineCompleted(routineId: string, now: number): void {
    set({ sensingClock: now });
    setSensing(withRoutineCompleted(state.sensing, now, routineId));
  }

  /** Sensing starts afresh after a clear of local data. */
  function resetLocalSensing(now: number): void {
    set({ sensingClock: now, pageVisible: env.page ? env.page.isVisible() : true, nativeSnapshot: null });
    setSensing(freshSensingState(now));
  }

  /** A page that becomes visible counts as input, in the same change. */
  function onVisibilityChange(): void {
    const visible = env.page ? env.page.isVisible() : true;
    change(() => {
      set({ pageVisible: visible });
      if (visible) noteInputNow();
    });
  }

  function requestNativeSnapshot(): void {
    env.bridge.requestNativeSnapshot().then(
      (snapshot: NativeSensingSnapshot | null) => {
        if (stopped) return;
        change(() => set({ nativeSnapshot: snapshot }));
      },
      () => undefined,
    );
  }

  function reportEvent(eventType: "routine_completed" | "routine_snoozed", payload: Record<string, unknown>): void {
    const view = currentView();
    void env.service.reportEvent({
      anonymousDeviceId: view.deviceId,
      eventType,
      workState: view.effectiveWorkState,
      routineId: view.playerView.routine.id,
      actionId: view.playerView.currentAction.id,
      durationSeconds: player.secondsSpent(view.player),
      payload,
    });
  }

  // Start-up step 3: sensing's start.
  saveSensingState(store, state.sensing);
  if (env.page) {
    const page = env.page;
    removers.push(
      page.listen("window", "pointerdown", recordInput, { passive: true }),
      page.listen("window", "keydown", recordInput),
      page.listen("window", "scroll", recordInput, { passive: true }),
      page.listen("window", "focus", recordInput),
      page.listen("document", "visibilitychange", onVisibilityChange),
    );
  }
  const clockTimer = timers.setInterval(() => change(() => set({ sensingClock: clock.now() })), sensingClockPeriodMs);
  requestNativeSnapshot();
  const nativeTimer = timers.setInterval(requestNativeSnapshot, nativePollPeriodMs);

  // Step 4: every follow-up once, in order.
  settle();

  return {
    getView: () => published,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      env.camera?.stop();
      for (const remove of removers) remove();
      timers.clearInterval(clockTimer);
      timers.clearInterval(nativeTimer);
      if (tickTimer !== null) timers.clearInterval(tickTimer);
      if (pollTimer !== null) timers.clearInterval(pollTimer);
      listeners.clear();
    },

    setManualWorkState(workState) {
      change(() => {
        const now = clock.now();
        set({ sensingClock: now });
        setSensing(withManualWorkState(state.sensing, now, workState));
      });
    },
    chooseIntensity(intensity) {
      change(() => {
        saveReminderIntensity(store, intensity);
        set({ reminderIntensity: intensity });
      });
    },
    choosePause(minutes) {
      change(() => {
        const end = pauseEnd(clock.now(), minutes);
        savePauseUntil(store, end);
        set({ pauseUntil: end });
      });
    },
    resumeReminders() {
      change(() => {
        clearPauseUntil(store);
        set({ pauseUntil: null });
      });
    },
    editWorkHours(workHours) {
      change(() => {
        saveWorkHours(store, workHours);
        set({ workHours: { ...workHours } });
      });
    },
    setLowMotion(enabled) {
      change(() => {
        saveLowMotion(store, enabled);
        set({ lowMotion: enabled });
      });
    },

    selectRoutine(routineId) {
      change(() => setPlayer({ selectedRoutineId: routineId }));
    },
    togglePlaying() {
      change(() => set({ player: player.togglePlaying(state.player) }));
    },
    restartRoutine() {
      change(() => set({ player: player.restartRoutine(state.player) }));
    },
    nextAction() {
      change(() => set({ player: player.nextAction(state.player) }));
    },
    completeRoutine() {
      change(() => {
        const routineId = currentView().playerView.routine.id;
        const now = clock.now();
        setPlayer({ running: false });
        setCounters({
          completed: state.counters.completed + 1,
          standBreaksCompleted: state.counters.standBreaksCompleted + (routineId === standBreakRoutineId ? 1 : 0),
        });
        recordRoutineCompleted(routineId, now);
        if (state.eventSyncEnabled) {
          const view = currentView();
          reportEvent("routine_completed", { actionIndex: view.playerView.currentIndex, totalActions: view.playerView.actions.length });
        }
      });
    },
    snoozeRoutine() {
      change(() => {
        setPlayer({ running: false });
        setCounters({ snoozed: state.counters.snoozed + 1 });
        if (state.eventSyncEnabled) reportEvent("routine_snoozed", { remainingSeconds: state.player.remainingSeconds });
      });
    },

    setEventSync(enabled) {
      change(() => {
        setEventSyncEnabled(store, enabled);
        set({ eventSyncEnabled: enabled });
      });
    },
    resetDeviceId() {
      change(() => {
        set({ deviceId: createNewDeviceId(store, idSource), dataMessage: dataMessages.idReset });
        setWallet({
          currentOrder: null,
          pointBalance: 0,
          paymentMessage: walletMessages.resetPayment,
          balanceMessage: walletMessages.resetBalance,
        });
      });
    },
    exportLocalData() {
      change(() => {
        const now = clock.now();
        const document = buildLocalDataExport(currentView(), store, now);
        env.download({
          fileName: exportFileName("local", now),
          mediaType: "application/json",
          content: JSON.stringify(document, null, 2),
        });
        set({ dataMessage: dataMessages.exportedLocal });
      });
    },
    clearLocalData() {
      change(() => {
        env.camera?.stop();
        if (store) for (const key of store.keys().filter(hasStorePrefix)) store.removeItem(key);
        const deviceId = getDeviceId(store, idSource);
        setEventSyncEnabled(store, true);
        const now = clock.now();
        set({
          deviceId,
          eventSyncEnabled: true,
          reminderIntensity: "standard",
          pauseUntil: null,
          lowMotion: false,
          workHours: { ...defaultWorkHours },
          counters: { ...zeroCounters },
        });
        setWallet({
          pointBalance: 0,
          currentOrder: null,
          paymentMessage: walletMessages.clearedPayment,
          balanceMessage: walletMessages.clearedBalance,
        });
        resetLocalSensing(now);
        set({ dataMessage: dataMessages.cleared });
      });
    },
    exportServerData() {
      change(() => set({ dataMessage: dataMessages.exportingServer }));
      const deviceId = state.deviceId;
      env.service.requestServerExport(deviceId).then((data) => {
        change(() => {
          if (!data) {
            set({ dataMessage: dataMessages.serverExportFailed });
            return;
          }
          env.download({
            fileName: exportFileName("server", clock.now()),
            mediaType: "application/json",
            content: JSON.stringify(data, null, 2),
          });
          set({ dataMessage: dataMessages.serverExported });
        });
      }, () => undefined);
    },
    deleteServerData() {
      change(() => set({ dataMessage: dataMessages.deletingServer }));
      env.service.requestServerDelete(state.deviceId).then((result) => {
        change(() => {
          if (!result) set({ dataMessage: dataMessages.serverDeleteFailed });
          else if (typeof result.deleted !== "object" || result.deleted === null) {
            set({ dataMessage: dataMessages.serverDeleteUnconfirmed });
          } else {
            const count = deletedCount(result.deleted);
            set({ dataMessage: `${dataMessages.serverDeletedPrefix}${count}${dataMessages.serverDeletedSuffix}` });
          }
        });
      }, () => undefined);
    },

    requestNotificationPermission() {
      env.bridge.requestNotificationPermission().then((answer) => {
        change(() =>
          set({
            notificationMessage:
              answer === "granted"
                ? panelMessages.notificationGranted
                : answer === "permission_denied"
                  ? panelMessages.notificationDenied
                  : panelMessages.notificationUnavailable,
          }),
        );
      }, () => undefined);
    },
    toggleStartAtLogOn() {
      const wanted = state.autostartEnabled !== true;
      env.bridge.setStartAtLogOn(wanted).then((answer) => {
        change(() =>
          set({
            autostartEnabled: answer,
            autostartMessage:
              answer === true
                ? panelMessages.autostartOn
                : answer === false
                  ? panelMessages.autostartTurnedOff
                  : panelMessages.autostartUnavailable,
          }),
        );
      }, () => undefined);
    },

    chooseProvider(provider) {
      change(() => setWallet({ provider }));
    },
    choosePackage(choice) {
      change(() => setWallet({ selectedPackage: choice }));
    },
    setCustomAmount(amount) {
      change(() => setWallet({ customAmount: Number.isFinite(amount) ? amount : 0 }));
    },
    placeOrder() {
      if (stopped || state.wallet.placingOrder) return;
      const wallet = state.wallet;
      const status = channelStatusFor(wallet.readiness, wallet.provider);
      if (!status.canCreateOrder) {
        change(() => setWallet({ currentOrder: null, paymentMessage: status.message }));
        return;
      }
      const deviceId = state.deviceId;
      const request =
        wallet.selectedPackage === "custom"
          ? { provider: wallet.provider, amount: wallet.customAmount, customerId: deviceId }
          : { provider: wallet.provider, packageCode: wallet.selectedPackage, customerId: deviceId };
      change(() => setWallet({ paymentMessage: walletMessages.creating, placingOrder: true }));
      env.service.createPaymentOrder(request).then((order) => {
        change(() => {
          // An order made for an id that has since been reset or cleared is not shown.
          if (state.deviceId !== deviceId) {
            setWallet({ placingOrder: false });
            return;
          }
          if (!order) setWallet({ currentOrder: null, paymentMessage: walletMessages.channelUnavailable, placingOrder: false });
          else setWallet({ currentOrder: order, paymentMessage: messageForNewOrder(order), placingOrder: false });
        });
      }, () => undefined);
    },
  };
}
