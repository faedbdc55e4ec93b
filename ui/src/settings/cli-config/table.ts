import type { CliAdapter } from "../../catalogue/cli-catalogue";
import { cliConfigTexts as T } from "./texts";

/** The table's row header: the name, " (padrão)" for a usable default, " (desabilitado)" when not enabled. */
export function tableRowHeader(adapter: CliAdapter, state: { isUsableDefault: boolean; isEnabled: boolean }): string {
  return `${adapter.displayName}${state.isUsableDefault ? T.defaultSuffix : ""}${state.isEnabled ? "" : T.disabledSuffix}`;
}

export function catalogueCell(adapter: CliAdapter): string {
  if (adapter.modelCatalog.length > 0) return adapter.modelCatalog.join(", ");
  return adapter.modelListCommand !== null ? T.dynamicCatalogue : T.noCatalogue;
}

export function effortCell(adapter: CliAdapter): string {
  if (adapter.effortValues.length > 0) return adapter.effortValues.join(", ");
  if (adapter.effortUnsupportedReason !== null) return T.effortRefused;
  return adapter.modelEffortSettings !== null ? T.effortInline : T.effortNone;
}
