/**
 * Guarded access to the window's web storage. Storage that is missing, refused or full behaves as empty and
 * never raises: callers fall back to their defaults and the choice lives only as long as the page.
 */

type StorageKind = "localStorage" | "sessionStorage";

function storageOf(kind: StorageKind): Storage | null {
  try {
    return typeof window === "undefined" ? null : (window[kind] ?? null);
  } catch {
    return null;
  }
}

function read(kind: StorageKind, key: string): string | null {
  try {
    return storageOf(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(kind: StorageKind, key: string, value: string): void {
  try {
    storageOf(kind)?.setItem(key, value);
  } catch {
    // A full or refused store keeps nothing; the page goes on with its own state.
  }
}

export const readLocal = (key: string) => read("localStorage", key);
export const writeLocal = (key: string, value: string) => write("localStorage", key, value);
export const readSession = (key: string) => read("sessionStorage", key);
export const writeSession = (key: string, value: string) => write("sessionStorage", key, value);
