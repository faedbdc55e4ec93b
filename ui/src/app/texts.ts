export const appTexts = {
  missingRoot: "Elemento #root ausente no index.html",
  failureHeading: "A interface encontrou um erro e não pôde continuar.",
  failureUnknown: "Erro desconhecido durante a renderização.",
  failureHint: "Recarregue para voltar ao app. Os terminais já abertos continuam vivos no processo principal.",
  reload: "Recarregar",
  failureConsole: "Erro de renderização capturado na raiz do app:",
  loading: "loading data...",
  brandName: "Oxlen",
  bridgeConsoleTag: "[travik-bridge]",
} as const;
