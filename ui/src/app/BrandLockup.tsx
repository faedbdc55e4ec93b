import darkLockup from "../assets/oxlen-lockup-dark-2048.png";
import lightLockup from "../assets/oxlen-lockup-light-2048.png";
import { appTexts } from "./texts";

/** The brand: the mark and the product name. The theme decides which of its two images shows. */
export function BrandLockup({ size = "compact" }: { size?: "compact" | "display" }) {
  return (
    <span className="brand-lockup" data-size={size} role="img" aria-label={appTexts.brandName}>
      <img className="brand-lockup-dark" src={darkLockup} alt="" width={2048} height={576} draggable={false} />
      <img className="brand-lockup-light" src={lightLockup} alt="" width={2048} height={576} draggable={false} />
    </span>
  );
}
