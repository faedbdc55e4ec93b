import { useQueryClient, useSuspenseQueries } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { travik } from "../bridge/access";
import { LogoScene } from "./LogoScene";
import {
  authSnapshotOf,
  buildProfileLine,
  compactScene,
  parseAuthSnapshot,
  parsePendingLogin,
  parseSignInEnvironment,
  type PendingLogin,
} from "./model";
import { signInTexts as T } from "./texts";
import "./signin.css";

const gateKey = ["auth", "gate"] as const;
const environmentKey = ["auth", "environment"] as const;

/**
 * The sign-in window: the logo scene, what is going on, and the way in through the browser. It never switches
 * windows itself: once the core reports a signed-in state the shell replaces this window by the work window.
 */
export function SignInWindow() {
  const queryClient = useQueryClient();
  const [{ data: snapshot }, { data: environment }] = useSuspenseQueries({
    queries: [
      {
        queryKey: gateKey,
        queryFn: async () => parseAuthSnapshot(await travik().getAuthStatus()),
        staleTime: Infinity,
      },
      {
        queryKey: environmentKey,
        queryFn: async () => parseSignInEnvironment(await travik().getSignInEnvironment()),
        staleTime: Infinity,
      },
    ],
  });
  const [pending, setPending] = useState<PendingLogin | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(
    () =>
      travik().onAuthChanged((payload) => {
        const next = authSnapshotOf(payload);
        if (next !== null) queryClient.setQueryData(gateKey, next);
      }),
    [queryClient],
  );

  const start = (intent: "sign-in" | "sign-up") => {
    setBusy(true);
    travik()
      .startAuthLogin({ method: "otp", intent })
      .then((answer) => setPending(parsePendingLogin(answer)))
      .catch(() => undefined)
      .finally(() => setBusy(false));
  };

  const cancel = () => {
    setBusy(true);
    travik()
      .cancelAuthLogin()
      .then((answer) => {
        setPending(null);
        const next = authSnapshotOf(answer);
        if (next !== null) queryClient.setQueryData(gateKey, next);
      })
      .catch(() => undefined)
      .finally(() => setBusy(false));
  };

  const signingIn = snapshot.state === "signing-in";
  const address = signingIn ? (pending?.authorizationUrl ?? null) : null;
  const browserOpened = pending?.browserOpened ?? true;
  const profileLine = buildProfileLine(environment);
  const unconfigured = environment.mode === "unconfigured";

  return (
    <main className="signin" data-screen="sign-in">
      <LogoScene compact={compactScene(snapshot)} />
      {profileLine !== null && <p className="signin-profile">{profileLine}</p>}
      {environment.mode === "double" && (
        <section className="signin-notice" aria-labelledby="signin-double-title">
          <h2 id="signin-double-title" className="signin-notice-title">
            {T.doubleTitle}
          </h2>
          <p>{T.doubleDetail}</p>
        </section>
      )}
      {unconfigured && (
        <section className="signin-notice" aria-labelledby="signin-unconfigured-title">
          <h2 id="signin-unconfigured-title" className="signin-notice-title">
            {T.unconfiguredTitle}
          </h2>
          <p>{T.unconfiguredDetail}</p>
          <p id="api-configuration-label" className="signin-label">
            {T.unconfiguredFileLabel}
          </p>
          <code className="signin-code" aria-labelledby="api-configuration-label">
            {environment.configurationFilePath}
          </code>
          <code className="signin-code">{T.unconfiguredExample}</code>
        </section>
      )}
      {snapshot.failure !== null && (
        <p className="signin-failure" role="alert">
          <strong>{T.failurePrefix}</strong>
          {snapshot.failure.message}
        </p>
      )}
      {snapshot.state === "signed-out" && !unconfigured && (
        <section className="signin-entry" aria-label={T.entryLabel}>
          <p>{T.entryLine}</p>
          <div className="signin-buttons">
            <button type="button" className="button button-primary" disabled={busy} onClick={() => start("sign-in")}>
              {T.signIn}
            </button>
            <button type="button" className="button button-secondary" disabled={busy} onClick={() => start("sign-up")}>
              {T.signUp}
            </button>
          </div>
          <p className="signin-note">{T.entryNote}</p>
        </section>
      )}
      {signingIn && (
        <section className="signin-pending" aria-live="polite" aria-labelledby="signin-pending-title">
          <h2 id="signin-pending-title" className="signin-pending-title">
            {T.pendingHeading}
          </h2>
          <p>{browserOpened ? T.pendingOpened : T.pendingNotOpened}</p>
          {address !== null && (
            <>
              <p id="authorization-url-label" className="signin-label">
                {T.addressLabel}
              </p>
              <code className="signin-code" aria-labelledby="authorization-url-label">
                {address}
              </code>
            </>
          )}
          <button type="button" className="button button-ghost" disabled={busy} onClick={cancel}>
            {T.cancel}
          </button>
        </section>
      )}
    </main>
  );
}
