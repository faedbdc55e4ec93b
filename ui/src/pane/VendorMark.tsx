import type { ReactNode } from "react";
import type { Vendor } from "../catalogue/model-identity";

const stroke = { fill: "none", stroke: "currentColor", strokeWidth: 2, strokeLinecap: "round", strokeLinejoin: "round" } as const;

/**
 * One monochrome mark per vendor, drawn on 24 by 24 units in the current text colour. They are our own
 * simple drawings that tell vendors apart at 1rem, not the vendors' logos.
 */
const MARKS: Readonly<Record<Vendor, ReactNode>> = {
  anthropic: <path {...stroke} d="M12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4" />,
  openai: <path {...stroke} d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z M12 8v8M8.5 10l7 4M15.5 10l-7 4" />,
  xai: <path {...stroke} d="M5 4l14 16M19 4 5 20" />,
  moonshot: <path fill="currentColor" d="M15 3a9 9 0 1 0 6 15.7A8 8 0 0 1 15 3z" />,
  "z-ai": <path {...stroke} d="M5 5h14L5 19h14" />,
  alibaba: <path {...stroke} d="M4 9a8 8 0 0 1 16 0v6a8 8 0 0 1-16 0zM8 14q4 3 8 0" />,
  deepseek: <path {...stroke} d="M3 13c3-4 7-5 11-3s5 5 7 2M6 17c2 1 6 1 9-1" />,
  google: <path fill="currentColor" d="M12 2c.8 5.2 4.8 9.2 10 10-5.2.8-9.2 4.8-10 10-.8-5.2-4.8-9.2-10-10 5.2-.8 9.2-4.8 10-10z" />,
  meta: <path {...stroke} d="M3 12c0-4 2-6 4-6 4 0 6 12 10 12 2 0 4-2 4-6s-2-6-4-6c-4 0-6 12-10 12-2 0-4-2-4-6z" />,
  mistral: <path fill="currentColor" d="M3 4h4v4H3zM17 4h4v4h-4zM3 10h18v4H3zM3 16h4v4H3zM10 16h4v4h-4zM17 16h4v4h-4z" />,
  nvidia: <path {...stroke} d="M2 12s4-6 10-6 10 6 10 6-4 6-10 6S2 12 2 12zM12 9a3 3 0 1 1 0 6" />,
  microsoft: <path fill="currentColor" d="M3 3h8.5v8.5H3zM12.5 3H21v8.5h-8.5zM3 12.5h8.5V21H3zM12.5 12.5H21V21h-8.5z" />,
  minimax: <path {...stroke} d="M4 10v4M8 6v12M12 3v18M16 7v10M20 10v4" />,
  cohere: (
    <>
      <circle cx="8" cy="9" r="4" fill="currentColor" />
      <circle cx="16.5" cy="9" r="3" fill="currentColor" />
      <circle cx="12" cy="17" r="3.5" fill="currentColor" />
    </>
  ),
  perplexity: <path {...stroke} d="M12 2v20M4 6l8 5 8-5M4 18l8-5 8 5M4 6v12M20 6v12" />,
  amazon: <path {...stroke} d="M3 13q9 6 18 0M17 11l4 2-1 4" />,
  baidu: (
    <>
      <circle cx="7" cy="8" r="2" fill="currentColor" />
      <circle cx="12" cy="5.5" r="2" fill="currentColor" />
      <circle cx="17" cy="8" r="2" fill="currentColor" />
      <path fill="currentColor" d="M12 11c3 0 6 4 6 7 0 2-2 3-6 3s-6-1-6-3c0-3 3-7 6-7z" />
    </>
  ),
  bytedance: <path fill="currentColor" d="M3 9h3v11H3zM8 4h3v16H8zM13 7h3v13h-3zM18 3h3v17h-3z" />,
  xiaomi: <path {...stroke} d="M5 4h9a5 5 0 0 1 5 5v11M5 4v16M10 10v10M15 10v10" />,
  cursor: <path {...stroke} d="M12 2 21 7v10l-9 5-9-5V7zM3 7l9 5 9-5M12 12v10" />,
  opencode: <path {...stroke} d="M8 6l-5 6 5 6M16 6l5 6-5 6M14 4l-4 16" />,
  antigravity: <path {...stroke} d="M12 3 4 21M12 3l8 18M7 14h10M12 3v6" />,
  openrouter: <path {...stroke} d="M3 12h6l4-6h8M9 12l4 6h8M18 3l3 3-3 3M18 15l3 3-3 3" />,
  unknown: (
    <>
      <circle {...stroke} cx="12" cy="12" r="9.5" />
      <circle cx="7.5" cy="12" r="1.6" fill="currentColor" />
      <circle cx="12" cy="12" r="1.6" fill="currentColor" />
      <circle cx="16.5" cy="12" r="1.6" fill="currentColor" />
    </>
  ),
};

/** The vendor's mark, 1rem square in the header; hidden from assistive technology (the label is around it). */
export function VendorMark({ vendor }: { vendor: Vendor }) {
  return (
    <svg className="vendor-mark" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      {MARKS[vendor] ?? MARKS.unknown}
    </svg>
  );
}
