/** The interface's persistent map of text keys to text values. */
export interface LocalStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  keys(): string[];
}

/**
 * A store over a Web Storage area. Storage can refuse (quota, privacy modes,
 * a sandboxed frame): reads then give nothing and writes are dropped, so the
 * agent goes on with its in-memory values.
 */
export function webStorageStore(storage: Storage): LocalStore {
  return {
    getItem(key) {
      try {
        return storage.getItem(key);
      } catch {
        return null;
      }
    },
    setItem(key, value) {
      try {
        storage.setItem(key, value);
      } catch {
        // A refused write keeps the in-memory value in force.
      }
    },
    removeItem(key) {
      try {
        storage.removeItem(key);
      } catch {
        // Nothing to undo.
      }
    },
    keys() {
      try {
        const keys: string[] = [];
        for (let i = 0; i < storage.length; i += 1) {
          const key = storage.key(i);
          if (key !== null) keys.push(key);
        }
        return keys;
      } catch {
        return [];
      }
    },
  };
}

/** An in-memory store, for tests and for documents without Web Storage. */
export function memoryStore(initial: Record<string, string> = {}): LocalStore & { entries(): Record<string, string> } {
  const map = new Map<string, string>(Object.entries(initial));
  return {
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => {
      map.set(key, String(value));
    },
    removeItem: (key) => {
      map.delete(key);
    },
    keys: () => [...map.keys()],
    entries: () => Object.fromEntries(map),
  };
}

/** The document's local storage, or none where the environment has none or refuses it. */
export function openDocumentStore(scope: { localStorage?: Storage } | undefined): LocalStore | null {
  try {
    const storage = scope?.localStorage;
    return storage ? webStorageStore(storage) : null;
  } catch {
    return null;
  }
}
