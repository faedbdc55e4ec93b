import { useEffect, useState } from "react";
import { travik } from "../bridge/access";
import { acceptSnapshot, type LiveQuotaSnapshot } from "./snapshot";
import { quotaTexts as T } from "./texts";

/**
 * The live snapshot keeper both quota views use: subscribes to "quota:live-update" and reads the current state
 * once; every value that passes the shape test replaces the kept one unless the kept one is as new or newer.
 * Events and the first read may arrive in any order. Unmounting ends the subscription and drops late answers.
 */
export function useLiveQuota(): LiveQuotaSnapshot | null {
  const [snapshot, setSnapshot] = useState<LiveQuotaSnapshot | null>(null);
  useEffect(() => {
    let live = true;
    const offer = (value: unknown) => {
      if (live) setSnapshot((kept) => acceptSnapshot(kept, value));
    };
    let unsubscribe = () => {};
    try {
      const bridge = travik();
      unsubscribe = bridge.onQuotaLiveUpdate(offer);
      bridge.getQuotaLive().then(offer, (error: unknown) => {
        if (live) console.error(T.readFailed, error);
      });
    } catch (error) {
      // Outside the application's windows there is no bridge: the views keep their empty sentences.
      console.error(T.readFailed, error);
    }
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);
  return snapshot;
}

/** The current time in milliseconds, renewed every `intervalMs`. */
export function useClock(intervalMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

/** The views' clock: the view model is built anew when the snapshot changes and every 30 seconds. */
export const VIEW_CLOCK_MS = 30_000;
