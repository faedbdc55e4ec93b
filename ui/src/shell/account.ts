import { useQuery } from "@tanstack/react-query";
import { z } from "zod";
import { travik } from "../bridge/access";
import { readAnswer } from "../state/holder";
import { shellTexts } from "./texts";

/** The answer of `auth_account_profile`, with the keys the title bar and the account page read. */
const accountProfileSchema = z.object({
  name: z.string().nullable(),
  nameSource: z.string().optional(),
  customer: z.object({ email: z.string(), phone: z.string().nullable() }).nullable(),
});

export type AccountProfile = z.infer<typeof accountProfileSchema>;

export const accountProfileKey = ["auth", "account-profile"] as const;
export const readAccountProfile = async (): Promise<AccountProfile> =>
  readAnswer(accountProfileSchema, await travik().getAccountProfile(), "auth_account_profile");

/** The account's name for the title bar: fresh for a minute, never retried, null while unknown. */
export function useAccountName(): string | null {
  const { data } = useQuery({ queryKey: accountProfileKey, queryFn: readAccountProfile, staleTime: 60_000, retry: false });
  return typeof data?.name === "string" ? data.name : null;
}

/** The avatar letter: the first character of the trimmed name in upper case, or "?" without a name. */
export function avatarLetter(name: string | null): string {
  const first = Array.from((name ?? "").trim())[0];
  return first === undefined ? shellTexts.avatarUnknown : first.toLocaleUpperCase("pt-BR");
}

/**
 * Signs out and leaves the rest to the core, which has the shell replace the work window by the sign-in
 * window. A failure is only written to the console.
 */
export function signOut(): void {
  travik()
    .signOut()
    .catch((error: unknown) => console.error(shellTexts.signOutConsole, error));
}
