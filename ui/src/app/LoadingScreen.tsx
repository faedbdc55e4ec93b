import { useEffect, useState } from "react";
import { BrandLockup } from "./BrandLockup";
import { appTexts } from "./texts";

const REVEAL_AFTER_MS = 250;

/** Shown while a root view loads; it appears only after a short delay, so a quick load shows nothing. */
export function LoadingScreen() {
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setRevealed(true), REVEAL_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="loading-screen" data-revealed={revealed ? "true" : "false"}>
      <BrandLockup size="display" />
      <p className="loading-status" role="status" aria-live="polite">
        {appTexts.loading}
      </p>
      <div className="loading-bar" aria-hidden="true">
        <div className="loading-bar-segment" />
      </div>
    </div>
  );
}
