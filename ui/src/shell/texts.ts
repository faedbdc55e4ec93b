export const shellTexts = {
  homeLabel: "Início",
  draftLabel: "Nova workstation",
  officeLabel: "Escritório",
  settingsLabel: "Configurações",
  pulse: {
    playing: "tocando",
    waiting: "precisa de você",
    ready: "pronto",
    silent: "em silêncio",
  },

  sidebarRegion: "Navegação de workstations",
  sidebarHeading: "Workstations",
  createWorkstation: "Nova workstation",
  draftBadge: "Rascunho",
  activePanels: (n: number) => (n === 1 ? "1 painel ativo" : `${n} painéis ativos`),
  closeDraft: "Fechar a workstation nova, que ainda não escolheu uma pasta",
  closeWorkstation: (name: string) => `Fechar a workstation ${name} e escolher se a sessão será salva ou descartada`,
  contextMenuLabel: "Ações da workstation",
  contextMenuClose: "Fechar workstation",
  officeButton: "Escritório",
  officeDescription: "Abre a sala onde o maestro é o Boss e cada painel aberto é um funcionário na sua mesa.",

  costCardLabel: "Custo de hoje",
  costLoading: "Somando o dia…",
  costConsoleFailure: "Erro ao somar o custo de hoje:",
  costFailed: "Não deu para somar o dia.",
  costRetry: "Tentar de novo",
  costToday: "Hoje",
  costSpoken: (cost: string) => `custo de hoje ${cost}`,
  costSpokenNone: "custo de hoje sem leitura",
  costChart: (costs: string) => `Gasto das últimas rodadas de hoje: ${costs}`,
  costNoReading: "sem leitura hoje",
  costTokens: (compact: string) => `${compact} tokens`,
  activeAgents: (n: number) => (n === 1 ? "1 agente ativo" : `${n} agentes ativos`),
  unpriced: (n: number) => `${n} sem preço`,
  costNote: "Sessões em standby continuam preservadas e podem ser reinvocadas pelo maestro sem ocupar a grade.",

  collapseSidebar: (hint: string) => `Recolher barra lateral (${hint})`,
  expandSidebar: (hint: string) => `Expandir barra lateral (${hint})`,

  titleBar: "Barra da janela",
  workspacePill: "Workspace ativo",
  buildTestTitle: (environment: string) =>
    `Build de teste (${environment}); dados e credenciais separados do app de produção`,
  buildProductionTitle: "Build de produção",
  avatar: "Sua conta",
  avatarUnknown: "?",

  settingsMenu: "Configurações",
  settingsMenuOpenPage: (label: string) => `Configurações: ${label}`,
  openSettings: "Abrir Configurações",
  signOut: "Sair da conta",
  signOutConsole: "[auth] the sign-out did not complete cleanly:",

  accountTitle: "Sua conta",
  accountIntro: "O que o Oxlen sabe sobre este cadastro, e a saída para trocar de conta.",
  accountLoading: "Lendo seu cadastro…",
  accountFailed: "Não foi possível ler seu cadastro agora. A saída abaixo continua funcionando.",
  accountNobody: "Não há ninguém conectado neste computador.",
  accountIdentity: "Cadastro",
  accountName: "Nome",
  accountNameUnavailable: "Não foi possível ler agora",
  accountNameMissing: "Não informado no cadastro",
  accountEmail: "E-mail",
  accountPhone: "Telefone",
  accountPhoneMissing: "Não informado",
  accountSignOutHeading: "Sair da conta",
  accountSignOutHelp:
    "Encerra a sessão neste computador e no servidor, e o Oxlen volta a pedir login. Se o servidor não responder, a saída acontece aqui do mesmo jeito.",
  accountSignOutButton: "Sair da conta",
} as const;

/** The close-workstation confirmation. */
export const closeTexts = {
  title: "Encerrar workstation",
  message: (name: string, plainFolder: boolean) =>
    `Encerrar a workstation "${name}"` +
    (plainFolder
      ? "? Salvar fecha o maestro e os subterminais e permite retomar a sessão depois. Descartar mantém o journal apenas como log. A pasta escolhida e seus arquivos nunca são removidos."
      : "? Salvar fecha o maestro e os subterminais, mas preserva toda a worktree para retomar depois. Descartar mantém o journal apenas como log e remove a worktree limpa; alterações sem commit bloqueiam o descarte."),
  save: "Salvar sessão",
  discard: "Descartar",
  cancel: "Cancelar",
  progress: "Encerrando a workstation…",
  failure: (detail: string) =>
    `${detail} Escolha novamente para tentar de novo ou cancele para continuar usando a workstation.`,
  failureFallback: "Não foi possível encerrar a workstation. Tente novamente.",
  dismissError: "Fechar a mensagem de erro",
} as const;
