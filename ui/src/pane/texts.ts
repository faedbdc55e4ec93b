// Looked up by the status the shell reports, which may be any text.
const statusDescriptions: Readonly<Record<string, string>> = {
  starting: "Iniciando: o CLI está subindo e ainda não aceita trabalho.",
  running: "Executando: o terminal está trabalhando na tarefa atual.",
  idle: "Ocioso: o relatório aguarda aceite e o processo continua vivo.",
  standby: "Em standby: a sessão completa está preservada e pode ser reinvocada pelo nome.",
  closing: "Fechando: o processo recebeu o sinal de encerramento e o painel está saindo da grade.",
  exited: "Encerrado: o processo do CLI terminou.",
};

// Looked up by the outcome the core answers, which may be any text.
const linkOutcomes: Readonly<Record<string, string>> = {
  "not-found": "Esse caminho não existe mais neste computador.",
  "outside-workstation": "Esse caminho está fora da workstation e não foi aberto.",
  unsupported: "Esse link não é de um tipo que o app abre.",
  failed: "O sistema não conseguiu abrir esse caminho.",
};

/** Texts of the terminal pane: header, states, usage, notices and the close choice. */
export const paneTexts = {
  paneStates: {
    playing: "tocando",
    starting: "iniciando",
    waiting: "esperando o aceite",
    quiet: "em silêncio",
    stopped: "encerrado",
  },
  playingFooterSuffix: "enfileirar próximo prompt…",
  activities: {
    processing: "Processando",
    starting: "Iniciando",
    waiting: "Parado",
    stopped: "Encerrado",
  },
  statusDescriptions,
  readyProven: "O CLI já provou que aceita trabalho.",
  readyNotProven: "O CLI ainda não provou que aceita trabalho.",

  paneLabelOrchestrator: (name: string) => `Terminal do maestro ${name}.`,
  paneLabelSubagent: (name: string) => `Terminal ${name}.`,
  paneLabelHint: "Pressione Enter para digitar neste terminal e F6 para sair dele.",
  moveHandle: (name: string) => `Mover painel ${name}`,
  vendor: (vendorName: string) => `Empresa do modelo: ${vendorName}`,
  maestroHidden: "Maestro. ",
  minimize: (name: string) => `Minimizar painel ${name}`,
  maximize: (name: string) => `Maximizar painel ${name}`,
  unmaximize: (name: string) => `Restaurar tamanho do painel ${name}`,
  closeOrchestrator: (name: string) => `Fechar o maestro ${name}`,
  closeSubagent: (name: string) => `Fechar o terminal ${name}`,

  headingTerminal: (name: string) => `Terminal "${name}".`,
  headingCategory: (category: string) => `Escolhido pelo ranking do leaderboard na categoria "${category}"`,
  headingRank: (rank: number) => ` (${rank}º colocado)`,

  detailDirectory: "Diretório",
  detailGit: "Git",
  detailWorktree: "Worktree",
  detailBranch: "Branch",
  gitResolving: "resolvendo worktree e branch…",
  gitNoRepository: "diretório fora de um repositório git",
  gitUnavailable: "não foi possível consultar o git",
  detachedHead: (commit: string) => `HEAD desanexado em ${commit}`,
  headUnreadable: "não foi possível ler o HEAD",

  fallbackToDefault: (reason: string) => `Motivo do fallback para o CLI padrão da workstation: ${reason}`,
  routingAdjusted: (reason: string) => `Ajuste no roteamento deste terminal: ${reason}`,

  linkOutcomes,
  linkOtherOutcome: "O app não abriu esse link.",

  noTokens: "sem leitura de tokens nesta janela",
  tokensUsed: (grouped: string) => `${grouped} tokens usados nesta janela`,
  costUnavailable: "custo em USD indisponível",
  costAccumulated: (money: string) => `custo acumulado ${money}`,

  closeTitle: "O que fazer com este subterminal?",
  closeIntroBefore: "Escolha o destino de ",
  closeStandbyText:
    "Standby tira o painel da grade, mas mantém o processo CLI vivo com toda a conversa, o histórico da tela, o modelo, o esforço e o diretório de trabalho. Você poderá retomá-lo pelo nome.",
  closeTerminateText: "Encerrar libera o processo e apaga esse contexto de forma irreversível.",
  closeStandby: "Enviar para standby",
  closeTerminate: "Encerrar definitivamente",
  closeCancel: "Cancelar",
  closeFailed: "Não foi possível fechar o terminal. Tente novamente.",
} as const;
