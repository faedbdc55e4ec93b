import type { ReactNode } from "react";

/**
 * A link to a page outside the application. The window host never opens another web view: a web link the
 * user follows is handed to the system's browser. In a plain browser it opens in a new tab without the
 * referrer.
 */
export function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a className="settings-link" href={href} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  );
}
