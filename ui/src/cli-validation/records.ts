import { z } from "zod";

/** One step of a CLI's validation, as the core answers it. */
export const validationStepSchema = z.object({
  id: z.string(),
  state: z.string(),
  detail: z.string().catch(""),
  action: z.string().nullable().catch(null),
});

/** Whether a CLI's program was found, and its version. */
export const cliStatusSchema = z.object({
  id: z.string(),
  installed: z.boolean(),
  version: z.string().nullable().catch(null),
});

/** The core's validation of one CLI: usable only after its three steps passed. */
export const cliValidationSchema = z.object({
  cliId: z.string(),
  usable: z.boolean(),
  steps: z.array(validationStepSchema),
  status: cliStatusSchema,
});

/** Where the core searched for the programs, and whether it could read the login shell's PATH. */
export const environmentDiagnosticsSchema = z.object({
  pathSource: z.string(),
  searchedDirectories: z.array(z.string()),
});

export const cliValidationListSchema = z.array(cliValidationSchema);
export const defaultCliSchema = z.string().nullable();

export type ValidationStep = z.infer<typeof validationStepSchema>;
export type CliStatus = z.infer<typeof cliStatusSchema>;
export type CliValidation = z.infer<typeof cliValidationSchema>;
export type EnvironmentDiagnostics = z.infer<typeof environmentDiagnosticsSchema>;
