import { createViewDeriver, type AgentView } from "./agentView";
import type { AgentState, Counters } from "./controllerState";
import { addActiveTime, loadDailyStats, todayKey, type DailyStats } from "./dailyStats";
import type { CardOperations } from "./cardOperations";
import { lateCardPart } from "./cardOperationsLoader";
import { createDesktopDomain } from "./desktop/desktopDomain";
import type { AgentEnvironment, TimerHandle } from "./environment";
import { joinFollowUps, type FollowUpContext, type FollowUpName } from "./followUps";
import { loadReminderIntensity, saveReminderIntensity, type ReminderIntensity } from "./intensity";
import { loadLowMotion, saveLowMotion } from "./lowMotion";
import { loadQuietWhenBusy } from "./notificationQuiet";
import { clearPauseUntil, loadPauseUntil, pauseEnd, savePauseUntil } from "./pause";
import { getDeviceId, isEventSyncEnabled, type IdSource } from "./privacy/deviceIdentity";
import { createReminderFollowUps } from "./reminderFollowUps";
import * as player from "./routinePlayer";
import type { RoutinePlayer } from "./routinePlayer";
import { sameValue } from "./sameValue";
import {
  freshSensingState,
  isNaturalBreak,
  loadSensingState,
  minuteMs,
  naturalBreakMinutes,
  noteInput,
  saveSensingState,
  sensingClockPeriodMs,
  snapshotWaitMs,
  withManualWorkState,
  withNaturalBreak,
  withRoutineCompleted,
  type SensingState,
} from "./sensing";
import { startMessages } from "./startMessages";
import { createWalletDomain } from "./wallet/walletDomain";
import { initialWalletState, type WalletState } from "./wallet/walletState";
import { loadWorkHours, saveWorkHours, type WorkHours } from "./workHours";
import type { ManualWorkState, WorkState } from "./workState";
import type { NativeSensingSnapshot } from "./ports/nativeSnapshot";
import { standBreakRoutineId } from "../content/routines";

/** The reminder core's operations: work state, preferences and the routine player. */
export interface ReminderOperations {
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
}

/** The agent's root: its state for the dashboard, and every operation the dashboard calls. */
export interface AgentController extends ReminderOperations, CardOperations {
  getView(): AgentView;
  subscribe(listener: () => void): () => void;
  stop(): void;
}

const notYetRun = Symbol("not yet run");

/** The service client and the host bridge promise never to fail; should one fail all the same, its answer is dropped as if it never came. */
function ignoreRefusal(): void {}

function countersOf(daily: DailyStats): Counters {
  return {
    completed: daily.completed,
    snoozed: daily.snoozed,
    totalActiveMinutes: daily.totalActiveMinutes,
    longestActiveSessionMinutes: daily.longestActiveSessionMinutes,
    standBreaksCompleted: daily.standBreaksCompleted,
  };
}

export function createAgentController(env: AgentEnvironment): AgentController {
  const { store, clock, timers } = env;
  const idSource: IdSource = { randomUUID: env.ids.randomUUID ?? null, now: () => clock.now(), random: () => env.ids.random() };
  const startedAt = clock.now();

  // Start-up step 1: the state, in its order of creation.
  const daily = loadDailyStats(store, startedAt);
  let state: AgentState = {
    sensing: loadSensingState(store, startedAt),
    pageVisible: env.page ? env.page.isVisible() : true,
    hostVisible: true,
    nativeSnapshot: null,
    sensingClock: startedAt,
    counters: countersOf(daily),
    countersDay: daily.date,
    activeMsToday: daily.totalActiveMinutes * minuteMs,
    absenceUnderway: false,
    player: player.initialPlayer(),
    reminderIntensity: loadReminderIntensity(store),
    pauseUntil: loadPauseUntil(store, startedAt),
    lowMotion: loadLowMotion(store),
    workHours: loadWorkHours(store),
    wallet: initialWalletState(),
    deviceId: getDeviceId(store, idSource),
    eventSyncEnabled: isEventSyncEnabled(store),
    notificationMessage: startMessages.notificationInitial,
    quietWhenBusy: loadQuietWhenBusy(store),
    notificationHold: null,
    autostartEnabled: null,
    autostartMessage: startMessages.autostartInitial,
    release: null,
    dataMessage: startMessages.dataInitial,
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
  let stopped = false;
  let settling = false;
  let tickTimer: TimerHandle | null = null;
  // While the countdown runs unseen: when it was last moved.
  let unseenSince: number | null = null;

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
          followUp.run(view, value);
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
    followUtcDay(clock.now());
    catchUpUnseenTicks();
    mutate();
    settle();
  }

  function whenAnswered<T>(answer: Promise<T>, apply: (answer: T) => void, stillWanted: () => boolean = () => true): void {
    answer.then((result) => {
      if (stopped || !stillWanted()) return;
      change(() => apply(result));
    }, ignoreRefusal);
  }

  const context: FollowUpContext = {
    env,
    state: () => state,
    view: currentView,
    set,
    setPlayer,
    setWallet,
    change,
    isStopped: () => stopped,
    whenAnswered,
    whenCurrent(name, value, answer, apply) {
      whenAnswered(answer, apply, () => sameValue(triggers.get(name), value));
    },
    resetLocalSensing,
    receiveNativeSnapshot,
    restartTick(running, painting) {
      if (tickTimer !== null) timers.clearInterval(tickTimer);
      tickTimer = null;
      unseenSince = running && !painting ? clock.now() : null;
      if (!running) return;
      if (painting) {
        tickTimer = timers.setInterval(onTick, player.playerTickMs);
        return;
      }
      // Unseen, the countdown wakes once per action instead of every second and
      // catches up on every change of state in between.
      const scheduled = { routineId: state.player.selectedRoutineId, actionIndex: state.player.actionIndex };
      tickTimer = timers.setInterval(
        () => change(() => {
          const { selectedRoutineId, actionIndex, remainingSeconds } = state.player;
          // A timer that fires a little early still ends the action it was set for.
          if (selectedRoutineId === scheduled.routineId && actionIndex === scheduled.actionIndex) {
            advancePlayer(remainingSeconds);
          }
        }),
        Math.max(1, state.player.remainingSeconds) * player.playerTickMs,
      );
    },
  };

  const desktop = createDesktopDomain(context);
  // Only the cards below the first screen call these operations or show what the
  // wallet's follow-ups fetch: their code loads after the first paint.
  const cardPart = lateCardPart(context, idSource);
  const wallet = createWalletDomain(cardPart.run);
  const followUps = joinFollowUps(createReminderFollowUps(context), desktop.followUps, wallet.followUps);

  function onTick(): void {
    change(() => advancePlayer(1));
  }

  /** Moves an unseen countdown by the whole seconds that passed since it was last moved. */
  function catchUpUnseenTicks(): void {
    if (unseenSince === null) return;
    const seconds = Math.floor((clock.now() - unseenSince) / player.playerTickMs);
    if (seconds <= 0) return;
    unseenSince += seconds * player.playerTickMs;
    advancePlayer(seconds);
  }

  function advancePlayer(seconds: number): void {
    const { player: next, ranOut } = player.advance(state.player, seconds);
    state = { ...state, player: next };
    if (ranOut) setCounters({ completed: state.counters.completed + 1 });
  }

  /** When the UTC day has changed, the counters start from the new day's stored record. */
  function followUtcDay(now: number): void {
    const day = todayKey(now);
    if (day === state.countersDay) return;
    const next = loadDailyStats(store, now);
    set({ countersDay: next.date, counters: countersOf(next), activeMsToday: next.totalActiveMinutes * minuteMs });
  }

  // Sensing.
  /**
   * Moves the sensing clock to `now`. The time since the last refresh counts as
   * active when the user was present throughout. Inside the host, a gap long
   * enough for a break means the machine slept or the process stood still:
   * that absence was a break and a stand, and activity resumes now.
   */
  function refreshSensingClock(now: number): void {
    const from = state.sensingClock;
    const gap = now - from;
    if (state.nativeSnapshot && isNaturalBreak(gap)) {
      setSensing(withNaturalBreak(state.sensing, now));
      set({ absenceUnderway: false });
    } else if (gap > 0 && !isNaturalBreak(gap)) {
      const { snapshot } = currentView();
      if (snapshot.workState !== "away" && snapshot.idleMinutes < naturalBreakMinutes) {
        set({ activeMsToday: addActiveTime(state.activeMsToday, from, now) });
      }
    }
    set({ sensingClock: now });
  }

  function noteInputNow(): void {
    const now = clock.now();
    refreshSensingClock(now);
    if (state.absenceUnderway) {
      set({ absenceUnderway: false });
      setSensing(withNaturalBreak(state.sensing, now));
    }
    setSensing(noteInput(state.sensing, now));
  }

  /**
   * A long system idle time inside the host begins an absence; the first
   * answer that shows activity again ends it, as a break taken until the
   * moment the user came back.
   */
  function receiveNativeSnapshot(snapshot: NativeSensingSnapshot | null): void {
    set({ nativeSnapshot: snapshot });
    const idleMs = snapshot?.idleMs;
    if (typeof idleMs !== "number" || !Number.isFinite(idleMs)) return;
    if (isNaturalBreak(idleMs)) {
      if (!state.absenceUnderway) set({ absenceUnderway: true });
    } else if (state.absenceUnderway) {
      set({ absenceUnderway: false });
      setSensing(withNaturalBreak(state.sensing, clock.now() - Math.max(0, idleMs)));
    }
  }

  function recordInput(): void {
    change(noteInputNow);
  }

  /** An explicit completion is a break (and for the stand break a stand); the user is working again. */
  function recordRoutineCompleted(routineId: string, now: number): void {
    refreshSensingClock(now);
    setSensing(withRoutineCompleted(state.sensing, now, routineId));
  }

  /** Sensing starts afresh after a clear of local data. */
  function resetLocalSensing(now: number): void {
    set({ sensingClock: now, pageVisible: env.page ? env.page.isVisible() : true, nativeSnapshot: null, absenceUnderway: false });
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

  function reportEvent(eventType: "routine_completed" | "routine_snoozed", workState: WorkState, payload: Record<string, unknown>): void {
    const view = currentView();
    void env.service.reportEvent({
      anonymousDeviceId: view.deviceId,
      eventType,
      workState,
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
      page.listenHostVisibility((visible) => change(() => set({ hostVisible: visible }))),
    );
  }
  // The sensing clock and the native poll share one period and so one timer: the
  // page wakes once every 30 seconds, not twice. The clock's refresh waits for
  // the host's answer so that both land in one change, one render instead of
  // two; an answer slower than snapshotWaitMs, or none, does not hold it longer.
  let snapshotWait: TimerHandle | null = null;
  function endSnapshotWait(): void {
    if (snapshotWait !== null) timers.clearInterval(snapshotWait);
    snapshotWait = null;
  }
  const clockTimer = timers.setInterval(() => {
    endSnapshotWait();
    let refreshed = false;
    const refresh = () => {
      endSnapshotWait();
      if (refreshed) return;
      refreshed = true;
      refreshSensingClock(clock.now());
    };
    snapshotWait = timers.setInterval(() => change(refresh), snapshotWaitMs);
    desktop.poll(refresh);
  }, sensingClockPeriodMs);
  desktop.start();

  // Step 4: every follow-up once, in order.
  settle();

  const reminders: ReminderOperations = {
    setManualWorkState(workState) {
      change(() => {
        const now = clock.now();
        refreshSensingClock(now);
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
        // The report tells the state the user was in when they pressed, not the one completing brings.
        const { playerView, effectiveWorkState } = currentView();
        const routineId = playerView.routine.id;
        const now = clock.now();
        setPlayer({ running: false });
        setCounters({
          completed: state.counters.completed + 1,
          standBreaksCompleted: state.counters.standBreaksCompleted + (routineId === standBreakRoutineId ? 1 : 0),
        });
        recordRoutineCompleted(routineId, now);
        if (state.eventSyncEnabled) {
          const view = currentView();
          reportEvent("routine_completed", effectiveWorkState, { actionIndex: view.playerView.currentIndex, totalActions: view.playerView.actions.length });
        }
      });
    },
    snoozeRoutine() {
      change(() => {
        setPlayer({ running: false });
        setCounters({ snoozed: state.counters.snoozed + 1 });
        if (state.eventSyncEnabled) reportEvent("routine_snoozed", currentView().effectiveWorkState, { remainingSeconds: state.player.remainingSeconds });
      });
    },
  };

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
      endSnapshotWait();
      if (tickTimer !== null) timers.clearInterval(tickTimer);
      cardPart.stop();
      listeners.clear();
    },
    ...reminders,
    ...cardPart.operations,
  };
}
