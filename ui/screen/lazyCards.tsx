// Cards that load beside the first paint: the first screen needs the coach, the
// timer and the agent's state, not the wallet, privacy, download and posture cards.
// Until a card's code is in, an empty frame of the card's usual height holds its
// place, so nothing around it moves and nothing flashes when it arrives.

import type { ComponentType, JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import type { PostureCamera } from "./posture/postureCamera";
import "./lazyCards.css";

type Loader<P> = () => Promise<ComponentType<P>>;

/**
 * A component that renders `frameClass`'s empty frame until `load` resolves, then the
 * card. Loading starts with the first render and never holds up the first paint; all
 * instances share one load, and a failed load can be tried again from the frame.
 */
export function lazyCard<P extends object>(load: Loader<P>, frameClass: string): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetchCard = () =>
    (pending ??= load().then(
      (card) => (loaded = card),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));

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
    if (!card.Card && !requested.current) request();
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
export const LazyWalletCard = lazyCard(() => import("../service/WalletCard").then((m) => m.WalletCard), "wallet-card");
export const LazyPrivacyCard = lazyCard(() => import("../service/PrivacyCard").then((m) => m.PrivacyCard), "privacy-card");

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
  let pending: Promise<PostureCamera> | null = null;
  return {
    stop: () => camera?.stop(),
    load: () =>
      (pending ??= create().then(
        (made) => (camera = made),
        (error: unknown) => {
          pending = null;
          throw error;
        },
      )),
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
