/** The update notice's texts: the band, the gate, the release notes and the notifications bell. */
export const updateTexts = {
  availableHeadline: "Atualização disponível",
  requiredHeadline: "Atualização obrigatória",
  detail: (available: string, installed: string) => `Versão ${available} disponível. Você está na ${installed}.`,
  nextStartSuffix:
    " Ela será exigida na próxima vez que você abrir o Oxlen — seus painéis continuam abertos até lá.",
  bandLabel: "Aviso de atualização",
  bandMark: "↑",
  showNotes: "Ver o que mudou",
  download: "Baixar a atualização",
  later: "Depois",

  notesDialogTitle: "Novidades desta versão",
  notesTitle: (version: string) => `O que mudou na versão ${version}`,
  publishedOn: (date: string) => `Publicada em ${date}`,
  notesMissing: "As notas desta versão não foram publicadas. A página da release traz o que mudou.",

  gateTitle: "Atualize o Oxlen para continuar",
  gateReason: (available: string, installed: string) =>
    `A versão ${available} é obrigatória e a instalada aqui, a ${installed}, não recebe mais correções. Atualize para voltar a trabalhar.`,
  gateNoAddress:
    "O endereço da nova versão não veio no aviso. Procure a release mais recente no repositório do Oxlen.",
  checkAgain: "Verificar de novo",
  checking: "Verificando…",

  bell: "Notificações",
  checkFailedTitle: "Não deu para verificar atualizações",
  checkFailedTail: " O app continua funcionando normalmente.",
  noNotifications: "Nenhuma notificação por enquanto.",
} as const;
