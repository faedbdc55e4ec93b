/** Texts of the workstation grid. */
export const gridTexts = {
  workspaceGit: (branch: string, base: string) => `${branch} · origem ${base}`,
  workspacePlain: "pasta sem Git · trabalho direto na pasta",
  gridLabel: (name: string) => `Painéis da workstation ${name}`,

  trayLabel: "Painéis minimizados",
  trayOne: "Minimizado",
  trayMany: "Minimizados",
  restore: (name: string) => `Restaurar painel ${name}`,

  moving: (terminalId: string) => `Movendo ${terminalId}. Solte sobre outro painel para trocar.`,
  moveCancelled: "Movimentação cancelada.",
  swapped: "Painéis trocados.",
  destination: (name: string) => `Destino: ${name}. Pressione Enter para confirmar ou Escape para cancelar.`,
  noDestination: "Nenhum destino disponível.",

  columnsDivider: (a: number, b: number) => `Redimensionar colunas ${a + 1} e ${b + 1}`,
  rowsDivider: (column: number) => `Redimensionar painéis da coluna ${column + 1}`,

  forcedCleanup: (terminalId: string, reason: string) =>
    `[travik] forced terminal pane cleanup for ${terminalId}: ${reason} was received but the pane remained mounted after 750 ms`,
} as const;
