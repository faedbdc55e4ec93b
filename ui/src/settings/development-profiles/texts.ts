/** Texts of the development-profile sections of the model leaderboard page. */
export const developmentProfileTexts = {
  defaultTitle: "Perfil de desenvolvimento padrão",
  defaultHelp:
    "Esta escolha é o padrão global: toda workstation criada a partir de agora nasce com ela. Uma workstation já aberta mantém o perfil dela, que é trocado no cabeçalho da própria workstation.",
  defaultLegend: "Perfil que uma workstation nova herda",
  customTitle: "Modelos do perfil Custom",
  customHelp:
    "Uma seleção só, global: toda workstation com o perfil Custom roteia por esta lista, inclusive as já abertas. Este é o único lugar que edita os modelos.",
  emptySelection:
    "Perfil Custom sem nenhuma configuração selecionada: o app usa o fallback do CLI padrão para não bloquear a abertura. Marque modelos e esforços para limitar o roteamento à sua seleção.",
  triggers: "CLI cuja lista de modelos você quer abrir",
  configurations: (n: number) => (n === 1 ? "1 configuração" : `${n} configurações`),
  disabled: "desabilitado",
  triggerName: (displayName: string, count: string) => `${displayName}: ${count} — abrir a lista de modelos`,
  dialogTitle: (displayName: string) => `Modelos de ${displayName}`,
  enableCli: "Habilitar este CLI para o roteamento",
  disabledStatus:
    "Enquanto estiver desabilitado, o roteamento nunca abre painel neste CLI e ele não aparece no brief — então não há modelo nem effort para marcar aqui.",
  pickerHint:
    "Marque as configurações permitidas neste perfil, por CLI: no Claude Code e no Codex cada esforço é uma linha, com o custo daquela combinação, e você marca só as que quer deixar disponíveis. Nos outros CLIs marque o modelo, que sobe no esforço da captura. O roteamento nunca sai desta seleção; quando ela não cobre a categoria, o painel abre no melhor candidato dentre os selecionados.",
  listingFailed: "Falha ao listar os modelos deste CLI.",
  effortsLegend: "Configurações disponíveis",
  cliDefaultEffort: "padrão do CLI",
  noEffortLevels: "Este modelo não tem níveis de esforço; sobe no padrão do CLI.",
  captureEffort: "Esforço da captura",
  noPrice: "sem preço na captura",
  pricePerTask: (amount: string) => `US$ ${amount} por tarefa`,
} as const;
