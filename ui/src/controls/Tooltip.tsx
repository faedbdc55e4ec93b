import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { placePopup, type Orientation, type Placement } from "./placement";

export interface TooltipDetail {
  label: string;
  value: string;
}

export interface TooltipProps {
  description: string;
  details?: readonly TooltipDetail[];
  descriptionId?: string;
  onReveal?: () => void;
  className?: string;
  /** The wrapped control takes the focus itself; the trigger is then not focusable. */
  childHoldsFocus?: boolean;
  orientation?: Orientation;
  gap?: number;
  /** Asked on every reveal; answering false keeps the bubble hidden. */
  shouldReveal?: (trigger: HTMLElement) => boolean;
  children?: ReactNode;
}

/**
 * A bubble shown next to its trigger while the pointer is over it or it holds the keyboard focus. The bubble
 * is always in the document but invisible and inert until shown and placed.
 */
export function Tooltip({
  description,
  details = [],
  descriptionId,
  onReveal,
  className,
  childHoldsFocus = false,
  orientation = "vertical",
  gap = 6,
  shouldReveal,
  children,
}: TooltipProps) {
  const triggerRef = useRef<HTMLSpanElement>(null);
  const bubbleRef = useRef<HTMLSpanElement>(null);
  const [shown, setShown] = useState(false);
  const [placement, setPlacement] = useState<Placement | null>(null);

  const reveal = useCallback(() => {
    const trigger = triggerRef.current;
    if (trigger === null) return;
    if (shouldReveal !== undefined && !shouldReveal(trigger)) return;
    setShown(true);
    onReveal?.();
  }, [shouldReveal, onReveal]);

  const conceal = useCallback(() => {
    setShown(false);
    setPlacement(null);
  }, []);

  const place = useCallback(() => {
    const trigger = triggerRef.current;
    const bubble = bubbleRef.current;
    if (trigger === null || bubble === null) return;
    const rect = trigger.getBoundingClientRect();
    setPlacement(
      placePopup({
        trigger: rect,
        bubble: { width: bubble.offsetWidth, height: bubble.offsetHeight },
        viewport: { width: window.innerWidth, height: window.innerHeight },
        orientation,
        gap,
      }),
    );
  }, [orientation, gap]);

  const detailsKey = details.map((d) => `${d.label}\u0000${d.value}`).join("\u0001");
  useLayoutEffect(() => {
    if (shown) place();
  }, [shown, place, description, detailsKey]);

  useEffect(() => {
    if (!shown) return;
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, { capture: true, passive: true });
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, { capture: true });
    };
  }, [shown, place]);

  const visible = shown && placement !== null;
  return (
    <span
      ref={triggerRef}
      className={className === undefined ? "tooltip" : `tooltip ${className}`}
      tabIndex={childHoldsFocus ? undefined : 0}
      aria-describedby={descriptionId}
      onPointerEnter={reveal}
      onPointerLeave={conceal}
      onFocus={(event) => {
        // Only a focus that shows a focus ring (the keyboard's) reveals the bubble.
        if (event.target instanceof Element && event.target.matches(":focus-visible")) reveal();
      }}
      onBlur={(event) => {
        const next = event.relatedTarget instanceof Node ? event.relatedTarget : null;
        if (!event.currentTarget.contains(next)) conceal();
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape" && shown) {
          event.stopPropagation();
          conceal();
        }
      }}
    >
      {children}
      <span
        ref={bubbleRef}
        className="tooltip-bubble"
        role={descriptionId === undefined ? undefined : "tooltip"}
        id={descriptionId}
        aria-hidden={descriptionId === undefined ? true : undefined}
        data-visible={visible ? "true" : "false"}
        data-side={placement?.side}
        data-alignment={placement?.alignment}
        style={placement === null ? undefined : { left: placement.left, top: placement.top }}
      >
        <span className="tooltip-description">{description}</span>
        {details.map((detail) => (
          <span key={detail.label} className="tooltip-detail">
            <span className="tooltip-detail-label">{detail.label}</span>
            <span className="tooltip-detail-value">{detail.value}</span>
          </span>
        ))}
      </span>
    </span>
  );
}
