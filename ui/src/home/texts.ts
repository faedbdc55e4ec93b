/** Texts of the home view: greeting, CLI availability, previous sessions. */
export const homeTexts = {
  title: "Bem-vindo ao travik-oru",
  intro:
    "Uma workstation abre o orquestrador e os subagentes em terminais lado a lado. Retome uma sessão anterior ou crie uma nova abaixo; os CLIs, os modelos e o roteamento por leaderboard ficam em Settings.",
  create: "Criar workstation",
  detecting: "Verificando os CLIs instalados...",

  sessionsTitle: "Sessões anteriores",
  sessionsLoading: "Procurando sessões anteriores…",
  sessionsFound: (n: number) => (n === 1 ? "1 sessão encontrada." : `${n} sessões encontradas.`),
  noticeTitle: "O que a retomada recupera",
  noticeRecovers:
    "O app recupera a pasta de trabalho, os painéis, as tarefas e os reports registrados. A conversa anterior dos CLIs não volta.",
  noticeCost: "Retomar inicia novos processos de CLI e pode consumir tokens. Nada é retomado automaticamente.",
  retry: "Tentar novamente",
  noSessions: "Nenhuma sessão restaurável encontrada.",
  sessionsFailed: "Não foi possível carregar as sessões anteriores.",
  resumeFailed: "Não foi possível retomar a workstation.",

  restorableBadge: "Sessão restaurável",
  folderState: "Estado da pasta",
  worktreeState: "Estado da worktree",
  folderAvailable: "Pasta disponível",
  folderMissing: "Pasta ausente",
  worktreeAvailable: "Worktree disponível",
  worktreeMissing: "Worktree ausente",
  worktreeInvalid: "Worktree inválida",
  folder: "Pasta",
  worktree: "Worktree",
  branch: "Branch",
  notRecorded: "Não registrada",
  lastActivity: "Última atividade",
  noActivity: "Sem atividade registrada",
  panels: (n: number) => (n === 1 ? "1 painel" : `${n} painéis`),
  unread: (n: number) => (n === 0 ? "Nenhum report não lido" : n === 1 ? "1 report não lido" : `${n} reports não lidos`),
  journalIssues: (n: number) =>
    n === 1 ? "Histórico incompleto: 1 registro ilegível" : `Histórico incompleto: ${n} registros ilegíveis`,
  reasons: {
    discarded: "Esta sessão foi descartada. O journal foi preservado como log, mas a worktree foi removida.",
    "journal-blocked":
      "O histórico desta sessão tem registros que este app não consegue ler com segurança. Reabri-la sobrescreveria o que restou, então ela não pode ser retomada.",
    "folder-missing": "A pasta desta sessão não foi encontrada. O journal continua preservado como log.",
    "worktree-invalid": "A worktree registrada não corresponde ao checkout esperado.",
    other: "A worktree gerenciada desta sessão não foi encontrada.",
  },
  recordedIssue: (issue: string) => ` Motivo registrado: ${issue}.`,
  cannotResume: " Esta sessão não pode ser retomada.",
  resume: "Retomar e iniciar CLIs",
  resuming: "Retomando…",
  resumeLabel: (name: string) => `Retomar workstation ${name} e iniciar os CLIs`,
} as const;
