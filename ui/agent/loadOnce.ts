/**
 * Starts `load` on the first call and gives every caller the same promise; a failed
 * load is forgotten, so the next call tries again (code fetched late can fail on a
 * flaky connection and succeed a moment later).
 */
export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () =>
    (pending ??= load().catch((error: unknown) => {
      pending = null;
      throw error;
    }));
}

export type Method<T> = { [K in keyof T]: T[K] extends (...args: never[]) => unknown ? K : never }[keyof T];
export type Answer<T, K extends Method<T>> = T[K] extends (...args: never[]) => infer R ? Awaited<R> : never;

/**
 * `name` of the object `ready` loads, callable before it is in: the call waits for it,
 * and answers `none` if it cannot load.
 */
export function forwardWhenLoaded<T, K extends Method<T>>(ready: () => Promise<T>, name: K, none: Answer<T, K>): T[K] {
  return ((...args: unknown[]) =>
    ready().then(
      (real) => (real[name] as (...values: unknown[]) => unknown)(...args),
      () => none,
    )) as T[K];
}
