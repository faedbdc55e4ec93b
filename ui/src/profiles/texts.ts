/** The efficiency profile's threshold, shown to the user as a whole percentage. */
const EFFICIENCY_THRESHOLD = 0.35;

const SETTINGS_PLACE = "Settings › Model leaderboard";

/** Texts of the development profiles, their holders, the title-bar selector and the creation form's field. */
export const profileTexts = {
  labels: { best: "The Best", efficiency: "Eficiência", custom: "Custom" },
  descriptions: {
    best: "Usa o modelo mais bem colocado de cada categoria, sem olhar o preço.",
    efficiency: `Entre os modelos que ficam no topo da categoria — a até ${Math.round(EFFICIENCY_THRESHOLD * 100)}% da distância entre o primeiro e o último colocado —, escolhe o mais barato por tarefa.`,
    custom:
      "Usa somente as configurações de modelo e esforço selecionadas; quando a categoria não contém nenhuma, abre no melhor candidato dentre os selecionados.",
  },

  unrecognisedProfile:
    "O app respondeu com um perfil de desenvolvimento que não reconhece; a tela mostra o perfil padrão até isso ser corrigido.",
  profileLoadFailed: "Falha ao carregar o perfil de desenvolvimento.",
  profileSaveFailed: "Falha ao salvar o perfil de desenvolvimento.",
  unrecognisedSelection:
    "O app respondeu com uma seleção de modelos que não reconhece; a tela mostra a seleção vazia até isso ser corrigido.",
  selectionLoadFailed: "Falha ao carregar os modelos do perfil Custom.",
  selectionSaveFailed: "Falha ao salvar os modelos do perfil Custom.",

  selectorCaption: "Perfil",
  selectorName: "Perfil desta workstation",
  selectorIntro: `Vale só para esta workstation e decide como o app lê o leaderboard ao abrir um subagente. O padrão de novas workstations fica em ${SETTINGS_PLACE}.`,
  selectorCustomShort: "Modelos pré-selecionados pelo usuário.",
  selectorNotChanged: "perfil não trocado",
  customEmptyButton: "Custom sem modelos",
  customCount: (n: number) => (n === 1 ? "1 modelo" : `${n} modelos`),
  customEmptyTitle: `Perfil Custom sem configuração selecionada: esta workstation usa o fallback do CLI padrão até você marcar modelos e esforços em ${SETTINGS_PLACE}.`,
  customCountTitle: (n: number) => (n === 1 ? "1 modelo selecionado globalmente" : `${n} modelos selecionados globalmente`),
  customAction: `Escolher modelos em ${SETTINGS_PLACE}`,

  fieldLabel: "Perfil desta workstation",
  fieldHelp: `A workstation nasce com este perfil e ele vale só para ela. O campo começa no padrão global de ${SETTINGS_PLACE}; trocá-lo aqui não muda esse padrão, e depois de criada o perfil ainda é trocado na barra do topo.`,
} as const;
