import type { NativeBridge } from "./ports/hostBridge";
import type { ServiceClient } from "./ports/serviceClient";
import type { LocalStore } from "./localStore";

export interface Clock {
  now(): number;
}

export type TimerHandle = unknown;

export interface Timers {
  setInterval(callback: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

/** What the agent observes of its document: visibility and the events that count as input. */
export interface PagePort {
  isVisible(): boolean;
  /** Registers a listener and returns the function that removes it again. */
  listen(
    target: "window" | "document",
    type: string,
    handler: () => void,
    options?: { passive?: boolean },
  ): () => void;
  /**
   * Registers a listener for the desktop host's word that its window became
   * visible or not (minimised, or fully covered); returns its remover. Before
   * the first word the window counts as visible.
   */
  listenHostVisibility(handler: (visible: boolean) => void): () => void;
}

export interface DownloadFile {
  fileName: string;
  mediaType: string;
  content: string;
}

/** Everything the agent core needs from outside; tests pass fakes. */
export interface AgentEnvironment {
  clock: Clock;
  timers: Timers;
  store: LocalStore | null;
  /** None where no document exists: the page then counts as visible. */
  page: PagePort | null;
  bridge: NativeBridge;
  service: ServiceClient;
  ids: { randomUUID?: (() => string) | null; random(): number };
  download(file: DownloadFile): void;
  /** The posture camera, released first of all when local data is cleared and when the agent stops. */
  camera?: { stop(): void } | null;
}
