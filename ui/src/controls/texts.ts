export const controlTexts = {
  dialogClose: "Fechar",
} as const;
