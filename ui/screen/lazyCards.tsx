// Cards that load beside the first paint: the first screen needs the coach, the
// timer and the agent's state, not the wallet, privacy, download and posture cards.
// Until a card's code is in, an empty frame of the card's usual height holds its
// place, so nothing around it moves and nothing flashes when it arrives.

import type { ComponentType, JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import { loadCardOperations } from "../agent/cardOperationsLoader";
import { loadOnce } from "../agent/loadOnce";
import type { PostureCamera } from "./posture/postureCamera";
import "./lazyCards.css";

type Loader<P> = () => Promise<ComponentType<P>>;

/**
 * Runs `work` once the first frame is on screen. A card's code arrives with its
 * stylesheet, and a stylesheet added while the first frame is pending holds that
 * frame back until it has loaded; a timer queued from an animation frame runs after
 * that frame has painted. Pages in the background get no animation frames, so the
 * timer alone starts the work there.
 */
export function afterFirstPaint(work: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    work();
  };
  // The paint entry is the browser's own word that the first frame is up; the frame and
  // timer below stand in where it is missing (or a test holds the page's clock).
  if (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes?.includes("paint")) {
    const observer = new PerformanceObserver(() => {
      observer.disconnect();
      once();
    });
    observer.observe({ type: "paint", buffered: true });
  }
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(once, 0));
  setTimeout(once, backgroundStartMs);
}

/** When a page that never paints (hidden from the start) loads its cards anyway. */
const backgroundStartMs = 1_000;

/**
 * A component that renders `frameClass`'s empty frame until `load` resolves, then the
 * card. Loading starts once the first frame has painted, so it never holds that frame up; all
 * instances share one load, and a failed load can be tried again from the frame.
 */
export function lazyCard<P extends object>(load: Loader<P>, frameClass: string): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  const fetchCard = loadOnce(() => load().then((card) => (loaded = card)));

  function LazyCard(props: P): JSX.Element {
    const [card, setCard] = useState<{ Card: ComponentType<P> | null; failed: boolean }>(() => ({
      Card: loaded,
      failed: false,
    }));
    const requested = useRef(false);
    const request = () => {
      requested.current = true;
      fetchCard().then(
        (Card) => setCard({ Card, failed: false }),
        () => setCard({ Card: null, failed: true }),
      );
    };
    if (!card.Card && !requested.current) {
      requested.current = true;
      afterFirstPaint(request);
    }
    const { Card } = card;
    if (Card) return <Card {...props} />;
    return (
      <section class={`${frameClass} card-frame`} aria-busy={card.failed ? undefined : "true"}>
        {card.failed && (
          <p class="card-frame-error" role="alert">
            这张卡片没有加载成功。
            <button
              type="button"
              class="secondary-button"
              onClick={() => {
                setCard({ Card: null, failed: false });
                request();
              }}
            >
              重试
            </button>
          </p>
        )}
      </section>
    );
  }
  return LazyCard;
}

export const LazyDownloadCard = lazyCard(() => import("../service/DownloadCard").then((m) => m.DownloadCard), "download-card");
// These two cards show once the agent's operations they call are in as well, so a
// click on them runs its operation at once (and a download starts inside the click).
export const LazyWalletCard = lazyCard(
  () => Promise.all([import("../service/WalletCard"), loadCardOperations()]).then(([m]) => m.WalletCard),
  "wallet-card",
);
export const LazyPrivacyCard = lazyCard(
  () => Promise.all([import("../service/PrivacyCard"), loadCardOperations()]).then(([m]) => m.PrivacyCard),
  "privacy-card",
);

/**
 * The posture camera, made when its code arrives. The agent only ever stops it, which
 * before then has nothing to release.
 */
export interface DeferredPostureCamera {
  stop(): void;
  load(): Promise<PostureCamera>;
}

export function deferredPostureCamera(
  create: () => Promise<PostureCamera> = () => import("./posture/postureCamera").then((m) => m.createPostureCamera()),
): DeferredPostureCamera {
  let camera: PostureCamera | null = null;
  return {
    stop: () => camera?.stop(),
    load: loadOnce(() => create().then((made) => (camera = made))),
  };
}

/** The posture card with the camera it controls, both loaded after the first paint. */
export function lazyPostureCard(camera: DeferredPostureCamera): ComponentType<object> {
  return lazyCard(
    () =>
      Promise.all([import("./posture/PostureCard"), camera.load()]).then(([{ PostureCard }, made]) => {
        const Bound = () => <PostureCard camera={made} />;
        return Bound;
      }),
    "posture-card",
  );
}
