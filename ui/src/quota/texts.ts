/** The live quota views' texts: the title-bar meter, its popover, and the forms both views share. */
export const quotaTexts = {
  coverage: (read: number, total: number) => `${read} de ${total} providers`,
  noReadingAge: "sem leitura ainda",
  allUpdatedAgo: (age: string) => `tudo atualizado há ${age}`,
  dataAgo: (age: string) => `dado há ${age}`,
  refreshFailed: (detail: string) => `não atualizou: ${detail}`,
  noAccount: "sem leitura",
  accounts: (n: number) => (n === 1 ? "1 conta" : `${n} contas`),

  long: {
    underMinute: "menos de um minuto",
    days: (d: number) => (d === 1 ? "1 dia" : `${d} dias`),
    hours: (h: number) => (h === 1 ? "1 hora" : `${h} horas`),
    minutes: (m: number) => (m === 1 ? "1 minuto" : `${m} minutos`),
    and: " e ",
  },
  ageUnderMinute: "menos de 1 min",
  countdownUnderMinute: "<1m",

  // The meter and its popover.
  popoverTitle: "Uso & limites",
  openPopover: "Abrir uso e limites",
  refresh: "Reler as cotas agora",
  refreshCooling: (remaining: string) => `Reler as cotas agora · disponível em ${remaining}`,
  refreshShort: "reler",
  refreshing: "Relendo as cotas.",
  noView: "Nenhuma leitura de cota ainda. O primeiro ciclo publica assim que os providers responderem.",
  headlineHeading: "Chega primeiro",
  resetsHeading: "Resets próximos",
  noResets: "Nenhum provider publicou quando a janela repõe.",
  paceLine: (pace: string) => `no ritmo atual bate o teto em ~${pace}`,
  resetSuffix: (label: string) => ` · reset ${label}`,
  resetSpoken: (label: string) => `reset ${label}`,
  resetColumn: "reset",
  noWindowWithData: "nenhuma janela com dado nesta leitura",
  today: "hoje",
  manageProviders: "gerenciar providers",
  retrospective: "retrospecto",
  noFigure: "—",

  readFailed: "[quota] o estado corrente da cota não pôde ser lido:",
  refreshRequestFailed: "[quota] a releitura pedida pela tela falhou:",
} as const;
