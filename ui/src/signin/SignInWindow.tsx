import { BrandLockup } from "../app/BrandLockup";

/** The sign-in window's root view. Its screen (the sign-in flow and the logo frame) is built on top of this. */
export function SignInWindow() {
  return (
    <main className="placeholder-window" data-screen="sign-in">
      <BrandLockup size="display" />
    </main>
  );
}
