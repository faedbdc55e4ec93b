/** The menu-bar panel's texts: what it shows and what it says to screen readers, in full sentences. */
export const menuBarTexts = {
  title: "Uso & limites",
  refresh: "Reler as cotas agora",
  refreshing: "Relendo as cotas.",
  nothingRead: "Nenhuma leitura ainda.",
  allReadWithin: (duration: string) => `Tudo na tela foi lido há no máximo ${duration}.`,
  noView: "Nenhuma leitura de cota ainda. O primeiro ciclo publica assim que os providers responderem.",
  headlineHeading: "Chega primeiro",
  resetsHeading: "Resets próximos",
  noResets: "Nenhum provider publicou quando a janela repõe.",
  silentHeading: "Sem leitura",
  resetPart: (label: string) => ` · reset ${label}`,
  paceLine: (pace: string) => `bate o teto em ~${pace}`,
  versionSpoken: (label: string) => `versão instalada ${label}`,
  refreshMark: "⟳ ",

  severity: {
    alertMark: "▲",
    alertWord: "crítico",
    warningMark: "△",
    warningWord: "atenção",
    emptyWord: "sem consumo",
  },
  noProportion: "sem proporção publicada",
  percentUsed: (rounded: number) => `${rounded} por cento usado`,
  resetsIn: (spoken: string) => `repõe em ${spoken}`,
  paceSpoken: (pace: string) => `no ritmo atual bate o teto em ${pace}`,
  accountSpoken: (name: string) => `Conta ${name}`,
  planSpoken: (plan: string) => `plano ${plan}`,
  headlineSpoken: (provider: string, window: string, percent: string) =>
    `Chega primeiro: ${provider}, ${window}, ${percent}`,
  silentSpoken: (name: string, detail: string) => `${name} sem leitura. ${detail}`,

  actions: {
    retrospective: "Retrospecto",
    retrospectiveHint: "Ctrl+R",
    retrospectiveReason: "indisponível: o retrospecto mora na janela de trabalho e este painel não navega até ele",
    providers: "Providers",
    openApp: "Abrir o Oxlen",
    startWithSystem: "Iniciar com o sistema",
    startWithSystemReason:
      "indisponível neste build: iniciar com o sistema exige uma entrada no autostart da área de trabalho, que este empacotamento ainda não cria",
    update: "Atualizar",
    updateHint: "sem canal",
    updateReason: "indisponível neste build: não há canal de atualização para consultar",
  },

  fitFailed: "[menu-bar] a janela não pôde ser ajustada ao conteúdo:",
  hideFailed: "[menu-bar] o painel não pôde ser fechado:",
  refreshFailed: "[menu-bar] a releitura pedida pelo painel falhou:",
  openFailed: "[menu-bar] o app não pôde ser trazido para a frente:",
} as const;
