import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Suspense, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { installBridge } from "../bridge/bridge";
import { MenuBarPanel } from "../menubar/MenuBarPanel";
import { WorkShell } from "../shell/WorkShell";
import { installDragRegions } from "../shell/drag-region";
import { SignInWindow } from "../signin/SignInWindow";
import { applyTheme } from "../theme/theme";
import { LoadingScreen } from "./LoadingScreen";
import { RootFailureGuard } from "./RootFailureView";
import { appTexts } from "./texts";
import { windowRoleFromSearch, type WindowRole } from "./window-role";

function roleRoot(role: WindowRole): ReactNode {
  switch (role) {
    case "sign-in":
      return (
        <Suspense fallback={<LoadingScreen />}>
          <SignInWindow />
        </Suspense>
      );
    case "menu-bar":
      return <MenuBarPanel />;
    case "work":
      return (
        <Suspense fallback={<LoadingScreen />}>
          <WorkShell />
        </Suspense>
      );
  }
}

/**
 * Starts the page once per load: the bridge first, so every screen finds it; then the theme; then the role's
 * root view inside one query cache and the root failure guard.
 */
export function startPage(): void {
  installBridge({
    host: window,
    reportError: (error) => console.error(appTexts.bridgeConsoleTag, error),
  });
  applyTheme();
  const root = document.getElementById("root");
  if (root === null) throw new Error(appTexts.missingRoot);

  const queryClient = new QueryClient();
  const role = windowRoleFromSearch(window.location.search);
  document.body.setAttribute("data-window-role", role);
  installDragRegions(document);

  createRoot(root).render(
    <RootFailureGuard>
      <QueryClientProvider client={queryClient}>{roleRoot(role)}</QueryClientProvider>
    </RootFailureGuard>,
  );
}
