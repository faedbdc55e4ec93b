import { useEffect, useRef } from "react";
import type { z } from "zod";
import { holderMessage, readAnswer } from "../../state/holder";

/**
 * How the settings sections read what the core answers: every answer is checked against the shape the
 * section relies on before it is used, and a failure is shown with its own message, else the caller's text.
 */

/** A bridge call whose answer is checked; a mismatch fails with an unreadable-answer error. */
export async function checked<T>(schema: z.ZodType<T>, call: Promise<unknown>, what = "the core"): Promise<T> {
  return readAnswer(schema, await call, what);
}

/** The text shown for a failure: an error's own message when it has one, else `fallback`. */
export const failureText = holderMessage;

/** False once the component that owns some state has gone, so that late answers change nothing. */
export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
