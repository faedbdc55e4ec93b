/** Texts of the new-workstation form. */
export const creationTexts = {
  title: "Nova workstation",
  intro:
    "Escolha qualquer pasta. Em um projeto Git, o app cria uma worktree isolada para o maestro e os subagentes e o checkout original nunca recebe trabalho; em uma pasta sem Git, a equipe trabalha direto nela.",
  chooseFolder: "Escolher pasta do projeto…",
  closeDraft: "Fechar workstation",
  closeDraftLabel: "Fechar esta workstation sem escolher uma pasta de projeto",
  chosenFolder: "Pasta escolhida",
  workstationName: "Nome da workstation",
  howUsed: "Como esta pasta será usada",
  modes: {
    "git-worktree": {
      title: "Projeto Git: worktree isolada",
      detail:
        "O app cria uma worktree própria em uma branch travik/… para o maestro e os subagentes. O checkout original não recebe trabalho, e no fim o maestro leva os commits para a main.",
    },
    "plain-folder": {
      title: "Pasta sem Git: trabalho direto na pasta",
      detail:
        "O maestro e os subagentes trabalham na própria pasta escolhida. Não há worktree, branch nem integração na main para esta workstation.",
    },
  },
  baseBranch: "Branch de origem",
  baseBranchHelp: "A worktree parte desta branch local. O destino final continua sendo main.",
  create: "Criar workstation",
  creating: "Criando…",
  changeFolder: "Trocar pasta…",
  cancel: "Cancelar",
  creatingStatus: "Criando workstation, aguarde…",

  folderFailed: "Não foi possível abrir a pasta escolhida. Escolha outra pasta e tente novamente.",
  createFailed: "Não foi possível criar a workstation. Verifique o CLI default e tente novamente.",
  createTimeout:
    "A criação não respondeu em 130 segundos. O processo principal pode estar sem resposta — tente novamente.",
} as const;
