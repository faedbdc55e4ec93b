import { useSuspenseQuery } from "@tanstack/react-query";
import { Suspense } from "react";
import { FailureBoundary } from "../app/FailureBoundary";
import { accountProfileKey, readAccountProfile, signOut } from "./account";
import { shellTexts as T } from "./texts";

/** "Sua conta": what the product knows of the signed-in account, and the way out. */
export function AccountPage() {
  return (
    <section className="account-page" aria-labelledby="account-page-title">
      <header className="account-header">
        <h2 id="account-page-title" className="account-title">
          {T.accountTitle}
        </h2>
        <p className="help">{T.accountIntro}</p>
      </header>
      <FailureBoundary
        fallback={() => (
          <p className="account-failure" role="alert">
            {T.accountFailed}
          </p>
        )}
      >
        <Suspense
          fallback={
            <p role="status" aria-live="polite">
              {T.accountLoading}
            </p>
          }
        >
          <AccountIdentity />
        </Suspense>
      </FailureBoundary>
      <section className="account-sign-out" aria-labelledby="account-sign-out-title">
        <h3 id="account-sign-out-title" className="account-subtitle">
          {T.accountSignOutHeading}
        </h3>
        <p className="help">{T.accountSignOutHelp}</p>
        <button type="button" className="button button-danger" data-account-action="sign-out" onClick={signOut}>
          {T.accountSignOutButton}
        </button>
      </section>
    </section>
  );
}

function AccountIdentity() {
  const { data: profile } = useSuspenseQuery({ queryKey: accountProfileKey, queryFn: readAccountProfile, staleTime: 0 });
  if (profile.customer === null) return <p className="account-nobody">{T.accountNobody}</p>;
  const name =
    profile.name !== null ? profile.name : profile.nameSource === "unavailable" ? T.accountNameUnavailable : T.accountNameMissing;
  return (
    <section className="account-identity" aria-labelledby="account-identity-title">
      <h3 id="account-identity-title" className="account-subtitle">
        {T.accountIdentity}
      </h3>
      <dl className="account-facts">
        <div>
          <dt className="label">{T.accountName}</dt>
          <dd>{name}</dd>
        </div>
        <div>
          <dt className="label">{T.accountEmail}</dt>
          <dd>{profile.customer.email}</dd>
        </div>
        <div>
          <dt className="label">{T.accountPhone}</dt>
          <dd>{profile.customer.phone ?? T.accountPhoneMissing}</dd>
        </div>
      </dl>
    </section>
  );
}
