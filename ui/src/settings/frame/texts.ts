/** Texts of the settings frame and of the blocks every section shares. */
export const frameTexts = {
  navTitle: "Configurações",
  retry: "Tentar novamente",
  remove: "Remover",
  cancel: "Cancelar",
  tagsOf: (name: string) => `Tags de ${name}`,
  copy: "Copiar",
} as const;
