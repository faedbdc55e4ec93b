export const homeTexts = {
  title: "Bem-vindo ao travik-oru",
  intro:
    "Uma workstation abre o orquestrador e os subagentes em terminais lado a lado. Retome uma sessão anterior ou crie uma nova abaixo; os CLIs, os modelos e o roteamento por leaderboard ficam em Settings.",
  create: "Criar workstation",
} as const;
