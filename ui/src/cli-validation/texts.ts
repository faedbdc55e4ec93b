/** Texts of the CLI validation state, the availability diagnosis and the searched-folders disclosure. */
export const cliValidationTexts = {
  validationFailed: "Falha ao validar os CLIs configurados.",
  defaultSaveFailed: "Falha ao salvar o CLI padrão.",

  recheck: "Verificar novamente",
  rechecking: "Verificando...",
  chooseDefault: "Escolher CLI padrão",

  detectionFailedHeadline: "Não foi possível verificar os CLIs instalados.",
  noneInstalledHeadline: "Nenhum CLI de IA foi encontrado nesta máquina.",
  noneInstalledDetail: (minimum: number, names: string) =>
    `É preciso ter pelo menos ${minimum} CLI instalado para criar uma workstation. Procuramos pelos binários ${names} nos diretórios listados abaixo. ` +
    `Instale um deles, ou ajuste o PATH do seu shell, e use "Verificar novamente".`,
  defaultNotValidatedHeadline: (displayName: string) => `${displayName} não está validado para uso.`,
  defaultMissingHeadline: (displayName: string) => `O binário do CLI padrão (${displayName}) não foi encontrado.`,
  defaultMissingDetail: (names: string) =>
    `Procuramos por ${names} nos diretórios listados abaixo. ` +
    `Escolha outro CLI padrão em Settings › CLI config, ou ajuste o PATH do seu shell, e use "Verificar novamente".`,
  noDefaultHeadline: "Nenhum CLI padrão foi escolhido ainda.",
  noDefaultDetail:
    "O CLI padrão é o que abre o orquestrador de cada workstation. Escolha um entre os instalados para criar a primeira.",

  diagnosticsMissing: "O app não conseguiu informar em quais diretórios procurou.",
  fallbackPath:
    "Não foi possível ler o ambiente do seu shell de login. O app está usando o PATH mínimo que a sessão gráfica entrega a um aplicativo aberto pela área de trabalho, então um CLI instalado no seu terminal pode não aparecer aqui. " +
    `Confira se o binário roda no terminal e use "Verificar novamente".`,
  searchedToggle: (count: number) => `Onde o app procurou (${count})`,
  searchedNone: "Nenhum diretório foi pesquisado: o PATH chegou vazio ao app.",
} as const;
